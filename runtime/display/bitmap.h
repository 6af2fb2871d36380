// A display object that shows a BitmapData (shared: several bitmaps may show the same pixels).
#pragma once

#include "runtime/display/bitmap_data.h"
#include "runtime/display/display_object.h"

namespace rt {

// Puts shared pixels on the display list. Replacing the data or the smoothing invalidates the
// object, while bounds and hit tests ask the BitmapData for its current size each time, so
// disposing the pixels elsewhere takes effect here without notice: no bounds and no hits, the same
// as with no data.
class Bitmap : public DisplayObject {
public:
    explicit Bitmap(BitmapDataPtr data = nullptr, String pixelSnapping = u"auto", bool smoothing = false)
        : data_(std::move(data)), pixelSnapping_(std::move(pixelSnapping)), smoothing_(smoothing) {}
    const char* className() const override { return "Bitmap"; }

    const BitmapDataPtr& bitmapData() const { return data_; }
    void setBitmapData(BitmapDataPtr d) {
        data_ = std::move(d);
        invalidate();
    }
    bool smoothing() const { return smoothing_; }
    void setSmoothing(bool v) {
        smoothing_ = v;
        invalidate();
    }
    const String& pixelSnapping() const { return pixelSnapping_; }
    void setPixelSnapping(String v) { pixelSnapping_ = std::move(v); }

    std::optional<Rect> contentBounds(bool) const override {
        if (!data_ || data_->disposed()) return std::nullopt;
        return data_->rect();
    }
    // Tests the rectangle, not the alpha: a fully transparent pixel inside it still counts as a
    // hit.
    bool hitContent(Point local) const override {
        return data_ && !data_->disposed() && data_->rect().contains(local);
    }

private:
    BitmapDataPtr data_;
    String pixelSnapping_;
    bool smoothing_;
};

}  // namespace rt
