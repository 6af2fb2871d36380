/*
 * Builds the loading screen in its constructor: the decoded picture, or a plain rectangle of the
 * same design size, lies at the bottom, and the text field is added last so that it draws above.
 */
#include "pelmo/artwork/LoadingBg.h"

#include <string_view>

#include "runtime/display/bitmap.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/platform/platform.h"

namespace resources {
extern const std::string_view loading_png;
}

namespace pelmo {

LoadingBg::LoadingBg() {
    setName(u"bg");
    if (auto picture = rt::platform().renderer().decodeImage(resources::loading_png)) {
        addChild(std::make_shared<rt::Bitmap>(picture, u"auto", true));
    } else {
        // Without an image decoder the artwork keeps its size and colours.
        graphics().beginFill(0x7EC8F2);
        graphics().drawRect(0, 0, kWidth, kHeight);
        graphics().endFill();
    }
    txt_ = std::make_shared<rt::TextField>();
    txt_->setName(u"txt");
    txt_->setDefaultTextFormat(rt::TextFieldFormat(u"Noto Sans CJK SC", 26, 0xFFFFFF, false, u"center"));
    txt_->setSelectable(false);
    txt_->setMouseEnabled(false);
    txt_->setWidth(kWidth);
    txt_->setHeight(44);
    // The field spans y 912 to 956, which leaves 4 units free beneath it.
    txt_->setY(kHeight - 48);
    addChild(txt_);
}

}  // namespace pelmo
