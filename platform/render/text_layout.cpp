/*
 * Turns text and a text format into Pango layouts, and measures text by laying it out the same
 * way. Every layout is built on one shared context, which is created on first use after the font
 * aliases have been loaded into fontconfig. Pango works in integer units of 1/PANGO_SCALE pixel,
 * so pixel values are multiplied on the way in and divided on the way out.
 */
#include "platform/render/text_layout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/render/renderer.h"

namespace rt::render {

namespace {

// Families that artwork and code name after other systems' fonts, sent to the CJK fonts this system
// installs, so that Chinese text and its Latin neighbours come from one face.
struct FontAlias {
    const char* family;
    // True picks the sans CJK face with sans-serif as the last resort, false the serif pair.
    bool sans;
};
// Names are pasted into XML unescaped, so an entry must not contain & or <.
constexpr FontAlias kFontAliases[] = {
    {"SimSun", false},
    {"NSimSun", false},
    {"宋体", false},
    {"新宋体", false},
    {"STSong", false},
    {"KaiTi", false},
    {"楷体", false},
    {"FangSong", false},
    {"仿宋", false},
    {"MingLiU", false},
    {"PMingLiU", false},
    {"SimHei", true},
    {"黑体", true},
    {"Microsoft YaHei", true},
    {"微软雅黑", true},
    {"STHeiti", true},
    {"PingFang SC", true},
    {"Heiti SC", true},
    {"Microsoft JhengHei", true},
};

// Builds one fontconfig document from the table and loads it into the current configuration. The
// "same" binding lets the replacement match as strongly as the family asked for. The result is not
// checked: without the aliases, fontconfig's ordinary substitution still applies.
void addFontAliases() {
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return;
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>";
    for (const auto& a : kFontAliases) {
        xml += std::string("<alias binding=\"same\"><family>") + a.family + "</family><prefer><family>" +
               (a.sans ? "Noto Sans CJK SC" : "Noto Serif CJK SC") +
               "</family><family>WenQuanYi Zen Hei</family></prefer><default><family>" +
               (a.sans ? "sans-serif" : "serif") + "</family></default></alias>";
    }
    xml += "</fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse);
}

}  // namespace

// The static initialiser runs once, and its reference is kept for the life of the process, so
// callers must not unref the result. Aliases go in before the font map exists, so that its first
// lookup already sees them.
PangoContext* sharedTextContext() {
    static PangoContext* ctx = [] {
        addFontAliases();
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* c = pango_font_map_create_context(map);
        g_object_unref(map);  // the context keeps it
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, opts);
        cairo_font_options_destroy(opts);
        pango_cairo_context_set_resolution(c, 96);
        return c;
    }();
    return ctx;
}

PangoLayout* makeLayout(StringView text, const TextFormat& fmt, const LayoutOptions& opt) {
    PangoLayout* layout = pango_layout_new(sharedTextContext());
    std::string utf8 = toUtf8(text);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));

    PangoFontDescription* desc = pango_font_description_new();
    std::string family = toUtf8(fmt.font);
    pango_font_description_set_family(desc, family.empty() ? "serif" : family.c_str());
    // An absolute size is in device units, not points: 12 becomes 12 * 1024 = 12288. Sizes below 1
    // are raised to 1.
    pango_font_description_set_absolute_size(desc, std::max(fmt.size, 1.0) * PANGO_SCALE);
    pango_font_description_set_weight(desc, fmt.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, fmt.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    // Zero still sets a width and wraps as tightly as possible; only a negative value leaves
    // Pango's unlimited default. WORD_CHAR breaks inside a word when the word alone is too wide.
    if (opt.wrapWidth >= 0) {
        pango_layout_set_width(layout, int(opt.wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    // Null and unknown values fall back to left. "justify" also aligns left and is switched on
    // separately below.
    StringView align(opt.align ? opt.align : u"left");
    pango_layout_set_alignment(layout, align == u"center"  ? PANGO_ALIGN_CENTER
                                       : align == u"right" ? PANGO_ALIGN_RIGHT
                                                           : PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout, align == u"justify");
    if (opt.leading != 0) pango_layout_set_spacing(layout, int(opt.leading * PANGO_SCALE));
    if (opt.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes ownership of the attribute, whose default range covers the whole text.
        // The layout holds its own reference to the list, hence the unref.
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

namespace {

class PangoTextMeasurer final : public TextMeasurer {
public:
    TextMetrics measure(StringView text, const TextFormat& fmt, double wrapWidth) const override {
        TextMetrics m;
        // Empty text gives default metrics with no lines, although Pango would report one line of
        // font height.
        if (text.empty()) return m;
        // Leading stays 0 here, so the height leaves out any extra line spacing.
        LayoutOptions opt;
        opt.wrapWidth = wrapWidth;
        PangoLayout* layout = makeLayout(text, fmt, opt);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        m.height = double(logical.height) / PANGO_SCALE;
        // The lines belong to the layout, so they are read before the unref and not freed.
        for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
            PangoRectangle lr;
            pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &lr);
            double w = double(lr.width) / PANGO_SCALE;
            m.lineWidths.push_back(w);
            m.width = std::max(m.width, w);
        }
        g_object_unref(layout);
        return m;
    }
};

}  // namespace

std::unique_ptr<TextMeasurer> makeTextMeasurer() { return std::make_unique<PangoTextMeasurer>(); }

}  // namespace rt::render
