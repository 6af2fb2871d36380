/*
 * Keeps a field's text, its format and its box in step, and reads and writes a small HTML subset.
 * Setters that can alter layout end in changed(), which drops the cached measurement, refits the
 * box and asks for a redraw; setters of pure looks just ask for the redraw. Measuring is lazy:
 * metrics() asks the platform when a size is wanted and keeps the answer until the next changed().
 * Markup set through setHtmlText is kept beside the plain text until other text replaces it.
 */
#include "runtime/display/text_field.h"

#include <algorithm>
#include <cstdlib>

namespace rt {

TextField::TextField() { setTabEnabled(false); }

// The cache must be dropped first, because fitAutoSize() reads the text size through metrics() and
// would otherwise fit the box to the old text.
void TextField::changed() {
    metrics_.reset();
    fitAutoSize();
    invalidate();
}

void TextField::setText(String t) {
    text_ = std::move(t);
    // Forgets earlier markup, so htmlText() builds its answer from the new text.
    html_.reset();
    changed();
}

void TextField::appendText(StringView t) {
    text_.append(t);
    html_.reset();
    changed();
}

namespace {

// Only s is lowered, so word must be given in lower case. The length test comes first and keeps
// s[at + i] in range.
bool startsWithCI(StringView s, std::size_t at, std::u16string_view word) {
    if (at + word.size() > s.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (asciiLower(s[at + i]) != word[i]) return false;
    }
    return true;
}

// The value of attribute `name` in a tag's text (quoted with ' or " or bare).
std::optional<String> attribute(StringView tag, std::u16string_view name) {
    // For the tag text font color="#FF0000" and the name color, the match is at 5, the equals sign
    // at 10, and the result is #FF0000.
    for (std::size_t i = 0; i + name.size() < tag.size(); ++i) {
        if (!startsWithCI(tag, i, name)) continue;
        // Without this, color would also match the tail of bgcolor.
        if (i > 0 && tag[i - 1] != u' ' && tag[i - 1] != u'\t') continue;
        std::size_t j = i + name.size();
        while (j < tag.size() && tag[j] == u' ') ++j;
        if (j >= tag.size() || tag[j] != u'=') continue;
        ++j;
        while (j < tag.size() && tag[j] == u' ') ++j;
        // An attribute with nothing after its equals sign yields an empty string, distinct from
        // nullopt for one that is absent.
        if (j >= tag.size()) return String();
        char16_t q = tag[j];
        if (q == u'"' || q == u'\'') {
            std::size_t end = tag.find(q, j + 1);
            // With no closing quote the value runs to the end of the tag.
            return String(tag.substr(j + 1, end == StringView::npos ? StringView::npos : end - j - 1));
        }
        std::size_t end = j;
        while (end < tag.size() && tag[end] != u' ' && tag[end] != u'>') ++end;
        return String(tag.substr(j, end - j));
    }
    return std::nullopt;
}

// Writes UTF-16. 0x1F600 less 0x10000 is 0xF600, giving the pair 0xD83D 0xDE00. Values above
// 0x10FFFF append nothing.
void appendCodePoint(String& out, unsigned long cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else if (cp <= 0x10FFFF) {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

// One pass copies characters to out, turns tags into line breaks or format changes, and decodes
// entities. Format changes go on top of the current format_, and closing tags do not undo them:
// a<b>b</b> gives the text ab with bold set for the whole field.
void TextField::setHtmlText(const String& html) {
    // One format per field: the first <font>/<b>/<i> found sets it for the whole text.
    String out;
    bool sawFont = false;
    for (std::size_t i = 0; i < html.size();) {
        char16_t c = html[i];
        if (c == u'<') {
            std::size_t end = html.find(u'>', i);
            // An opening bracket that is never closed is not a tag: the rest of the input is kept
            // literally, entities included.
            if (end == String::npos) {
                out.append(html.substr(i));
                break;
            }
            StringView tag(html.data() + i + 1, end - i - 1);
            bool closing = !tag.empty() && tag[0] == u'/';
            StringView name = closing ? tag.substr(1) : tag;
            if (startsWithCI(name, 0, u"br")) {
                out.push_back(u'\n');
            } else if (startsWithCI(name, 0, u"p") &&
                       (name.size() == 1 || name[1] == u' ' || name[1] == u'>')) {
                // Paragraphs break at their end, so <p>a</p><p>b</p> becomes a, newline, b,
                // newline.
                if (closing) out.push_back(u'\n');
            } else if (!closing && startsWithCI(name, 0, u"font") && !sawFont) {
                sawFont = true;
                if (auto col = attribute(name, u"color")) {
                    String v = *col;
                    if (!v.empty() && v[0] == u'#') v.erase(0, 1);
                    // The value is read as hexadecimal with or without the leading #, and the mask
                    // keeps the low 24 bits.
                    format_.color = std::uint32_t(std::strtoul(toUtf8(v).c_str(), nullptr, 16)) & 0xFFFFFF;
                }
                if (auto sz = attribute(name, u"size")) {
                    double s = std::atof(toUtf8(*sz).c_str());
                    // atof gives 0 for text that is not a number, so such a size leaves the
                    // current one in place.
                    if (s > 0) format_.size = s;
                }
                if (auto face = attribute(name, u"face"); face && !face->empty()) format_.font = *face;
            } else if (!closing && (name == u"b" || startsWithCI(name, 0, u"b "))) {
                format_.bold = true;
            } else if (!closing && (name == u"i" || startsWithCI(name, 0, u"i "))) {
                format_.italic = true;
            } else if (!closing && (name == u"u" || startsWithCI(name, 0, u"u "))) {
                format_.underline = true;
            }
            i = end + 1;
        } else if (c == u'&') {
            std::size_t end = html.find(u';', i);
            // A semicolon more than 10 places on is taken as unrelated, and the ampersand stays a
            // plain character.
            if (end == String::npos || end - i > 10) {
                out.push_back(c);
                ++i;
                continue;
            }
            StringView ent(html.data() + i + 1, end - i - 1);
            if (ent == u"lt")
                out.push_back(u'<');
            else if (ent == u"gt")
                out.push_back(u'>');
            else if (ent == u"amp")
                out.push_back(u'&');
            else if (ent == u"quot")
                out.push_back(u'"');
            else if (ent == u"apos")
                out.push_back(u'\'');
            else if (ent == u"nbsp")
                out.push_back(u'\u00A0');
            else if (!ent.empty() && ent[0] == u'#') {
                // Both &#65; and &#x41; come out as A; a leading x selects base 16.
                std::string digits = toUtf8(ent.substr(1));
                unsigned long cp = (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X'))
                                       ? std::strtoul(digits.c_str() + 1, nullptr, 16)
                                       : std::strtoul(digits.c_str(), nullptr, 10);
                appendCodePoint(out, cp);
            } else {
                // Unknown entities are copied through whole, with their ampersand and semicolon.
                out.append(html.substr(i, end - i + 1));
            }
            i = end + 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    text_ = std::move(out);
    html_ = html;
    changed();
}

// Without stored markup, the text is escaped so that setHtmlText() would read the same text back.
// Formatting is not written out.
String TextField::htmlText() const {
    if (html_) return *html_;
    String out;
    for (char16_t c : text_) {
        switch (c) {
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'&':
                out += u"&amp;";
                break;
            case u'\n':
                out += u"<br>";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// One asterisk stands for one UTF-16 unit, so a surrogate pair shows as two.
String TextField::shownText() const { return password_ ? String(text_.size(), u'*') : text_; }

// A box 100 wide wraps at 96. The clamp to 0 keeps a box narrower than its gutters from giving a
// negative width, which would read as no wrapping.
double TextField::wrapWidth() const { return wordWrap_ ? std::max(0.0, boxW_ - 2 * GUTTER) : -1; }

// Measures the shown text, so a password field is sized by its asterisks. Empty text needs no
// platform call. The reference points into the cache and must not be kept across changed().
const TextMetrics& TextField::metrics() const {
    if (!metrics_) {
        if (text_.empty())
            metrics_ = TextMetrics{};
        else
            metrics_ = Platform::current().text().measure(shownText(), format_, wrapWidth());
    }
    return *metrics_;
}

double TextField::textWidth() const { return metrics().width; }
double TextField::textHeight() const { return metrics().height; }
// Empty text has no measured lines but still counts as one.
int TextField::numLines() const { return std::max<int>(1, int(metrics().lineWidths.size())); }

// Any autoSize value other than NONE fits the height.
void TextField::fitAutoSize() {
    if (autoSize_ == TextFieldAutoSize::NONE) return;
    boxH_ = textHeight() + 2 * GUTTER;
    // With wrapping on, the width is the limit the text was measured against, so it stays. Without
    // wrapping, the measurement does not depend on the width, so changing boxW_ below leaves the
    // cache valid.
    if (wordWrap_) return;
    double newW = textWidth() + 2 * GUTTER, oldW = boxW_;
    boxW_ = newW;
    // The side named by autoSize stays put; the box grows from it.
    double shift = (oldW - newW) * scaleX();
    if (autoSize_ == TextFieldAutoSize::CENTER)
        setX(x() + shift / 2);
    else if (autoSize_ == TextFieldAutoSize::RIGHT)
        setX(x() + shift);
}

double TextField::width() const { return DisplayObject::width(); }
double TextField::height() const { return DisplayObject::height(); }

void TextField::setWidth(double w) {
    if (!std::isfinite(w)) return;
    double s = std::abs(scaleX());
    // The box is stored unscaled: 200 at scale 2 stores 100. A zero scale cannot be divided by, so
    // w is taken directly. When autosizing without wrapping, changed() then replaces this width
    // with the text's.
    boxW_ = std::max(0.0, s > 0 ? w / s : w);
    changed();
}

void TextField::setHeight(double h) {
    if (!std::isfinite(h)) return;
    double s = std::abs(scaleY());
    // Same conversion as the width; under any autosizing the fitted height replaces it.
    boxH_ = std::max(0.0, s > 0 ? h / s : h);
    changed();
}

void TextField::setAutoSize(String a) {
    autoSize_ = std::move(a);
    changed();
}

void TextField::setMultiline(bool v) {
    multiline_ = v;
    changed();
}

void TextField::setWordWrap(bool v) {
    wordWrap_ = v;
    changed();
}

void TextField::setBackground(bool v) {
    background_ = v;
    invalidate();
}

void TextField::setBackgroundColor(std::uint32_t c) {
    backgroundColor_ = c & 0xFFFFFF;
    invalidate();
}

void TextField::setBorder(bool v) {
    border_ = v;
    invalidate();
}

void TextField::setBorderColor(std::uint32_t c) {
    borderColor_ = c & 0xFFFFFF;
    invalidate();
}

void TextField::setTextColor(std::uint32_t c) {
    format_.color = c & 0xFFFFFF;
    // Colour plays no part in measuring, so the cached metrics stay.
    invalidate();
}

void TextField::setDefaultTextFormat(const TextFieldFormat& f) {
    format_ = f;
    changed();
}

void TextField::setDisplayAsPassword(bool v) {
    password_ = v;
    // Switching changes the characters that are measured, so a redraw alone would leave stale
    // sizes.
    changed();
}

// The box alone decides, whatever the flag; text overflowing it does not enlarge the bounds.
std::optional<Rect> TextField::contentBounds(bool) const { return Rect{0, 0, boxW_, boxH_}; }

// Blank parts of the box count as hits too, not just the glyphs.
bool TextField::hitContent(Point local) const { return Rect{0, 0, boxW_, boxH_}.contains(local); }

}  // namespace rt
