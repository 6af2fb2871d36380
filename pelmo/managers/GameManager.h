// Display globals of the application, set when the root class starts.
#pragma once

#include <cstdint>

namespace rt {
class Stage;
class DisplayObjectContainer;
}  // namespace rt

namespace pelmo {

class GameManager {
public:
    // Not owned: the platform owns the stage and the display tree owns the root container.
    static rt::Stage* stage;
    static rt::DisplayObjectContainer* container;
    static constexpr std::int32_t defaultConWidth = 640;  // design size
    static constexpr std::int32_t defaultConHeight = 960;
    static std::int32_t uiConWidth;  // visible size in design units
    static std::int32_t uiConHeight;
    static bool isActivate;  // whether the application is in the foreground
};

}  // namespace pelmo
