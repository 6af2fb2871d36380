#include "pelmo/artwork/LoadingBg.h"

#include <string_view>

#include "pelmo/settings/Branding.h"
#include "runtime/display/bitmap.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/platform/platform.h"

namespace resources {
extern const std::string_view loading_png;
}

namespace pelmo {

namespace {

// The package's own loading picture (PNG), drawn over the whole 640x960 artwork; none when it has none, or
// when it cannot be read or decoded (a log line says which, and the shell's own picture stands in).
std::shared_ptr<rt::BitmapData> ownPicture() {
    const auto& rel = Branding::current().loading;
    if (rel.empty()) return nullptr;
    auto& platform = rt::platform();
    const auto file = platform.files().installDir() / rel;
    auto bytes = platform.files().readBytes(file);
    if (!bytes) {
        platform.debugLog("loading screen: " + bytes.error() + "; the shell's own picture is shown");
        return nullptr;
    }
    auto picture = platform.renderer().decodeImage(*bytes);
    if (!picture || picture->width() <= 0 || picture->height() <= 0)
        platform.debugLog("loading screen: " + file.string() +
                          " is not a PNG picture; the shell's own picture is shown");
    return picture;
}

}  // namespace

LoadingBg::LoadingBg() {
    setName(u"bg");
    auto own = ownPicture();
    if (own && own->width() > 0 && own->height() > 0) {
        auto bitmap = std::make_shared<rt::Bitmap>(own, u"auto", true);
        bitmap->setScaleX(kWidth / own->width());
        bitmap->setScaleY(kHeight / own->height());
        addChild(bitmap);
    } else if (auto picture = rt::platform().renderer().decodeImage(resources::loading_png)) {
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
    txt_->setY(kHeight - 48);
    addChild(txt_);
}

}  // namespace pelmo
