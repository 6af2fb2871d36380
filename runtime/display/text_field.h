// A text field: a box that shows text in one format, measured by the platform's text measurer.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/display/interactive_object.h"
#include "runtime/platform/platform.h"

namespace rt {

// The full look of a field's text: what measurement needs (font, size, bold, italic) plus colour and
// paragraph settings.
struct TextFieldFormat : TextFormat {
    std::uint32_t color = 0x000000;
    String align = u"left";  // "left", "center", "right", "justify"
    bool underline = false;
    double leading = 0;  // extra pixels between lines
    double leftMargin = 0, rightMargin = 0, indent = 0;
    TextFieldFormat() = default;
    TextFieldFormat(String font, double size, std::uint32_t color = 0, bool bold = false,
                    String align = u"left") {
        this->font = std::move(font);
        this->size = size;
        this->color = color;
        this->bold = bold;
        this->align = std::move(align);
    }
};

namespace TextFieldAutoSize {
constexpr const char16_t* NONE = u"none";
constexpr const char16_t* LEFT = u"left";
constexpr const char16_t* CENTER = u"center";
constexpr const char16_t* RIGHT = u"right";
}  // namespace TextFieldAutoSize

namespace TextFieldType {
constexpr const char16_t* DYNAMIC = u"dynamic";
constexpr const char16_t* INPUT = u"input";
}  // namespace TextFieldType

class TextField : public InteractiveObject {
public:
    // Space between the box and the text on every side.
    static constexpr double GUTTER = 2;

    TextField();
    const char* className() const override { return "TextField"; }

    const String& text() const { return text_; }
    void setText(String t);
    void appendText(StringView t);
    // A small subset of HTML: <br>, <p>, <b>, <i>, <u>, <font color size face> and entities. Reading
    // gives what was set, or the plain text when none was.
    String htmlText() const;
    void setHtmlText(const String& html);
    int length() const { return int(text_.size()); }

    // Measured through Platform::current().text(); 0 without a platform.
    double textWidth() const;
    double textHeight() const;
    int numLines() const;

    // The box (the field's own width and height, unscaled).
    double width() const override;
    double height() const override;
    void setWidth(double w) override;
    void setHeight(double h) override;

    const String& autoSize() const { return autoSize_; }
    void setAutoSize(String a);
    bool multiline() const { return multiline_; }
    void setMultiline(bool v);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool v);
    bool background() const { return background_; }
    void setBackground(bool v);
    std::uint32_t backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::uint32_t c);
    bool border() const { return border_; }
    void setBorder(bool v);
    std::uint32_t borderColor() const { return borderColor_; }
    void setBorderColor(std::uint32_t c);
    std::uint32_t textColor() const { return format_.color; }
    void setTextColor(std::uint32_t c);
    // The format of the whole text (this field keeps one format for all its text).
    const TextFieldFormat& defaultTextFormat() const { return format_; }
    void setDefaultTextFormat(const TextFieldFormat& f);
    void setTextFormat(const TextFieldFormat& f) { setDefaultTextFormat(f); }
    bool selectable() const { return selectable_; }
    void setSelectable(bool v) { selectable_ = v; }
    const String& type() const { return type_; }
    void setType(String t) { type_ = std::move(t); }
    bool displayAsPassword() const { return password_; }
    void setDisplayAsPassword(bool v);
    int maxChars() const { return maxChars_; }
    void setMaxChars(int n) { maxChars_ = n; }
    bool embedFonts() const { return embedFonts_; }
    void setEmbedFonts(bool v) { embedFonts_ = v; }

    // The text as drawn (bullets for a password field).
    String shownText() const;
    // The width the text is wrapped at, or -1 when it is not wrapped.
    double wrapWidth() const;
    const TextMetrics& metrics() const;

    bool takesFocusOnPress() const override { return type_ == TextFieldType::INPUT || tabEnabled(); }
    std::optional<Rect> contentBounds(bool withStrokes) const override;
    bool hitContent(Point local) const override;

private:
    void changed();
    void fitAutoSize();

    String text_;
    std::optional<String> html_;
    TextFieldFormat format_;
    double boxW_ = 100, boxH_ = 100;
    String autoSize_ = TextFieldAutoSize::NONE;
    bool multiline_ = false, wordWrap_ = false;
    bool background_ = false, border_ = false;
    std::uint32_t backgroundColor_ = 0xFFFFFF, borderColor_ = 0x000000;
    bool selectable_ = true;
    String type_ = TextFieldType::DYNAMIC;
    bool password_ = false;
    int maxChars_ = 0;
    bool embedFonts_ = false;
    mutable std::optional<TextMetrics> metrics_;
};

}  // namespace rt
