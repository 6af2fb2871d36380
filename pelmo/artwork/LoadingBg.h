// The loading screen artwork: the picture of the design surface with its text field `txt` at the bottom.
#pragma once

#include <memory>

#include "runtime/display/sprite.h"
#include "runtime/display/text_field.h"

namespace pelmo {

class LoadingBg : public rt::Sprite {
public:
    LoadingBg();
    const char* className() const override { return "LoadingBg"; }
    const std::shared_ptr<rt::TextField>& txt() const { return txt_; }

    // The artwork's own height in design units, whatever its text shows.
    double artworkHeight() const { return kHeight; }
    static constexpr double kWidth = 640, kHeight = 960;

private:
    std::shared_ptr<rt::TextField> txt_;
};

}  // namespace pelmo
