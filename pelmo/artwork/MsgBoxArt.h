// The message-box artwork: a rounded card for the 640-unit design surface with the message field `text`
// (wrapping, centred) and the buttons `okBtn` ("确定"), `sureBtn` ("确定") and `cancelBtn` ("取消").
// The alert shows okBtn alone, the confirmation sureBtn and cancelBtn side by side.
#pragma once

#include <memory>

#include "runtime/display/simple_button.h"
#include "runtime/display/sprite.h"
#include "runtime/display/text_field.h"

namespace pelmo {

class MsgBoxArt : public rt::Sprite {
public:
    static constexpr double kWidth = 540, kHeight = 362;
    // The band the message is centred in.
    static constexpr double kTextX = 44, kTextTop = 92, kTextWidth = 452, kTextBottom = 238;
    static constexpr double kFontSize = 28, kMinFontSize = 16;

    MsgBoxArt();
    const char* className() const override { return "MsgBoxArt"; }

    const std::shared_ptr<rt::TextField>& text() const { return text_; }
    // Fits the message into its band after the text changed: smaller type for a long message, then
    // centred vertically.
    void fitText();

private:
    std::shared_ptr<rt::TextField> text_;
};

}  // namespace pelmo
