// Display globals of the UI kit (windows and panel layout).
#pragma once

#include <cstdint>

namespace rt {
class Stage;
class DisplayObjectContainer;
}  // namespace rt

namespace pelmo {

class UIComponent {
public:
    // Not owned: the platform owns the stage and the display tree owns the root container.
    static rt::Stage* stage;
    static rt::DisplayObjectContainer* container;
    static std::int32_t uiConWidth;
    static std::int32_t uiConHeight;
    static bool isActivate;
    static bool isShowShareBtn;
    static std::int32_t toolTipStageWidth;
};

}  // namespace pelmo
