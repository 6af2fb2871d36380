// The modal cover: a translucent dark layer that lies beneath the topmost modal window and takes the
// pointer input meant for what is under it. It is larger than any design surface (640 wide, up to six
// times as high), so it covers the whole screen both at (0, 0) and centred on the 640 x 960 surface.
#pragma once

#include "runtime/display/sprite.h"

namespace pelmo {

class ModalMask : public rt::Sprite {
public:
    static constexpr double kWidth = 1920, kHeight = 3840;
    static constexpr double kAlpha = 0.55;
    ModalMask();
    const char* className() const override { return "ModalMask"; }
};

}  // namespace pelmo
