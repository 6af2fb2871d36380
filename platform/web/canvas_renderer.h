// The display tree on a Canvas 2D context, text measured by the canvas, PNG pictures decoded in memory.
// The tree is walked by the walk every renderer shares (runtime/display/painter.h); this side draws what
// it is told, with layers (for filters, masks and group alpha) on offscreen canvases of their own.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::web {

// One laid-out line of a text field: its text and width, in pixels.
struct TextLine {
    String text;
    double width = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    double ascent = 0, lineHeight = 0, height = 0, width = 0;
};

// Lines of text in fmt: broken at line ends, and with wrapWidth >= 0 before a word (or a CJK character)
// that would pass it. Measuring and drawing share it, so that both agree.
TextLayout layoutText(StringView text, const TextFormat& fmt, double wrapWidth, double leading = 0);

class CanvasTextMeasurer final : public TextMeasurer {
public:
    TextMetrics measure(StringView text, const TextFormat& fmt, double wrapWidth = -1) const override;
};

class CanvasRenderer final : public Renderer {
public:
    void draw(BitmapData& target, const DisplayObject& source, const Matrix& m,
              bool smoothing) const override;
    std::shared_ptr<BitmapData> decodeImage(std::string_view bytes) const override;
    // The stage's background, then its tree, on the page's canvas.
    void drawStage(const Stage& stage) const;
};

}  // namespace rt::web
