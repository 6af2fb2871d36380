// The application's own artwork classes, registered with ObjectUtil under their qualified names so that
// windows find them by name (BaseWindow::getPanelClass) as they would find classes of a loaded art file.
#pragma once

#include "runtime/display/display_object.h"

namespace pelmo {

class Artwork {
public:
    static constexpr const char16_t* MSG_BOX = u"pelmo.artwork.MsgBoxArt";
    static constexpr const char16_t* MODAL_MASK = u"pelmo.artwork.ModalMask";

    // Registers every artwork class that has no factory yet (a factory registered earlier, by a test for
    // example, stays). Cheap to call again.
    static void registerAll();
    // A new item of the class, after registerAll; nullptr when the name is unknown.
    static rt::DisplayObjectPtr make(const rt::String& qualifiedName);
};

}  // namespace pelmo
