/*
 * Maps two artwork names to factories that build a fresh item on each call, and makes items by
 * name.
 */
#include "pelmo/artwork/Artwork.h"

#include "pelmo/artwork/ModalMask.h"
#include "pelmo/artwork/MsgBoxArt.h"
#include "pelmo/system/util/ObjectUtil.h"

namespace pelmo {

void Artwork::registerAll() {
    if (!ObjectUtil::getClass(MSG_BOX))
        ObjectUtil::registerClass(MSG_BOX, [] { return std::make_shared<MsgBoxArt>(); });
    if (!ObjectUtil::getClass(MODAL_MASK))
        ObjectUtil::registerClass(MODAL_MASK, [] { return std::make_shared<ModalMask>(); });
}

rt::DisplayObjectPtr Artwork::make(const rt::String& qualifiedName) {
    // Registering here lets a caller make an item without any setup call of its own.
    registerAll();
    auto factory = ObjectUtil::getClass(qualifiedName);
    return factory ? factory() : nullptr;
}

}  // namespace pelmo
