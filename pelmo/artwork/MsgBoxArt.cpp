/*
 * Draws the message box from vector shapes and fits its message into a fixed band. The constructor
 * stacks the card, the message field and the buttons, in that order, so the later ones lie on top.
 * It leaves okBtn and the sureBtn/cancelBtn pair visible together although they overlap, so the
 * user of the box has to choose which to show. After changing the message, call fitText again,
 * since size, width and position are worked out only there.
 */
#include "pelmo/artwork/MsgBoxArt.h"

#include <cmath>
#include <numbers>

namespace pelmo {

namespace {

constexpr const char16_t* kFont = u"Noto Sans CJK SC";

// A vertical linear gradient over the box (x, y, w, h), in the fill's gradient space (-819.2 .. 819.2).
rt::Matrix verticalGradient(double x, double y, double w, double h) {
    // The quarter turn makes the gradient run downwards: its -819.2 lands on y and its +819.2 on y
    // + h. For the card, h = 362 gives b * 819.2 = 181 around the centre at 181, hence 0 to 362.
    rt::Matrix m;
    const double r = std::numbers::pi / 2;
    m.a = std::cos(r) * w / 1638.4;
    m.b = std::sin(r) * h / 1638.4;
    m.c = -std::sin(r) * w / 1638.4;
    m.d = std::cos(r) * h / 1638.4;
    m.tx = x + w / 2;
    m.ty = y + h / 2;
    return m;
}

void gradientRoundRect(rt::Graphics& g, double x, double y, double w, double h, double radius,
                       std::uint32_t top, std::uint32_t bottom) {
    g.beginGradientFill(u"linear", {top, bottom}, {1, 1}, {0, 255}, verticalGradient(x, y, w, h));
    // drawRoundRect takes the corner's full width, not its radius, hence the doubling.
    g.drawRoundRect(x, y, w, h, radius * 2);
    g.endFill();
}

void fillRoundRect(rt::Graphics& g, double x, double y, double w, double h, double radius,
                   std::uint32_t colour, double alpha = 1) {
    g.beginFill(colour, alpha);
    g.drawRoundRect(x, y, w, h, radius * 2);
    g.endFill();
}

// A paw print centred on (cx, cy): the pad and four toes.
void paw(rt::Graphics& g, double cx, double cy, double s, std::uint32_t colour) {
    // Offsets are for scale 1 and give each ellipse's top-left corner and size. The toes mirror
    // each other about cx: -22 to -12 against 12 to 22, and -11 to -1 against 1 to 11.
    g.beginFill(colour);
    g.drawEllipse(cx - 13 * s, cy - 4 * s, 26 * s, 21 * s);
    g.drawEllipse(cx - 22 * s, cy - 17 * s, 10 * s, 13 * s);
    g.drawEllipse(cx - 11 * s, cy - 26 * s, 10 * s, 13 * s);
    g.drawEllipse(cx + 1 * s, cy - 26 * s, 10 * s, 13 * s);
    g.drawEllipse(cx + 12 * s, cy - 17 * s, 10 * s, 13 * s);
    g.endFill();
}

std::shared_ptr<rt::TextField> label(const rt::String& text, double w, double h, double dy) {
    auto t = std::make_shared<rt::TextField>();
    t->setDefaultTextFormat(rt::TextFieldFormat(kFont, 30, 0xFFFFFF, true, u"center"));
    t->setSelectable(false);
    t->setMouseEnabled(false);
    t->setText(text);
    t->setWidth(w);
    // Measured only after the text, its format and the width are set. The gutter counts twice, for
    // the top and bottom margins. dy is added after rounding, so the label moves exactly as far as
    // the face does.
    const double th = t->textHeight() + 2 * rt::TextField::GUTTER;
    t->setHeight(th);
    t->setY(std::round((h - th) / 2) + dy);
    rt::GlowFilter edge;
    edge.color = 0x000000;
    edge.alpha = 0.25;
    edge.blurX = edge.blurY = 3;
    edge.strength = 1.5;
    t->setFilters({edge});
    return t;
}

struct ButtonColours {
    std::uint32_t top, bottom, overTop, overBottom, edge;
};

// One state of a button: a coloured face on a darker edge, lowered when pressed.
rt::DisplayObjectPtr face(const rt::String& text, double w, double h, const ButtonColours& c, bool over,
                          bool down) {
    auto s = std::make_shared<rt::Sprite>();
    auto& g = s->graphics();
    // The face is 5 units shorter than the button, so the edge shows 5 units below it. Pressing
    // lowers the face by 3 and leaves 2 showing, while the button's outer height stays the same.
    const double depth = 5, lift = down ? 3 : 0, faceH = h - depth;
    fillRoundRect(g, 0, depth, w, faceH, faceH / 2, c.edge);
    gradientRoundRect(g, 0, lift, w, faceH, faceH / 2, over ? c.overTop : c.top,
                      over ? c.overBottom : c.bottom);
    // A soft highlight across the upper half of the face.
    fillRoundRect(g, faceH / 4, lift + 4, w - faceH / 2, faceH * 0.38, faceH * 0.19, 0xFFFFFF, 0.22);
    s->addChild(label(text, w, faceH, lift));
    return s;
}

std::shared_ptr<rt::SimpleButton> button(const rt::String& name, const rt::String& text, double x, double y,
                                         double w, double h, const ButtonColours& c) {
    // The hit shape covers the full w by h whatever the state, so the lowered face does not change
    // the area that takes the pointer.
    auto hit = std::make_shared<rt::Sprite>();
    fillRoundRect(hit->graphics(), 0, 0, w, h, h / 2, 0x000000);
    auto b = std::make_shared<rt::SimpleButton>(face(text, w, h, c, false, false),
                                                face(text, w, h, c, true, false),
                                                face(text, w, h, c, true, true), hit);
    b->setName(name);
    b->setX(x);
    b->setY(y);
    return b;
}

const ButtonColours kGreen{0x7FD65A, 0x46AE38, 0x92E36C, 0x55BE45, 0x2F8427};
const ButtonColours kGrey{0xB9C6D3, 0x8C9EB1, 0xC9D5E1, 0x9BADC0, 0x66788B};

}  // namespace

MsgBoxArt::MsgBoxArt() {
    auto card = std::make_shared<rt::Sprite>();
    card->setName(u"bg");
    auto& g = card->graphics();
    gradientRoundRect(g, 0, 0, kWidth, kHeight, 44, 0xFFD36B, 0xF6A334);  // the warm rim
    fillRoundRect(g, 9, 9, kWidth - 18, kHeight - 18, 36, 0xFFFBF1);      // the paper
    // Spans y 84 to 246, 8 units beyond the text band (92 to 238) at either end.
    fillRoundRect(g, 26, 84, kWidth - 52, 162, 24, 0xFFF0D2);             // the message band
    paw(g, kWidth / 2, 54, 1.15, 0xF6A334);
    paw(g, 58, 50, 0.6, 0xFFE2A6);
    paw(g, kWidth - 58, 50, 0.6, 0xFFE2A6);
    rt::DropShadowFilter shadow;
    shadow.distance = 8;
    shadow.angle = 90;
    shadow.alpha = 0.35;
    shadow.blurX = shadow.blurY = 18;
    // The filter is on the card alone, so the message and the buttons cast no shadow.
    card->setFilters({shadow});
    addChild(card);

    text_ = std::make_shared<rt::TextField>();
    text_->setName(u"text");
    text_->setDefaultTextFormat(rt::TextFieldFormat(kFont, kFontSize, 0x6B4423, false, u"center"));
    text_->setMultiline(true);
    text_->setWordWrap(true);
    text_->setSelectable(false);
    text_->setMouseEnabled(false);
    text_->setX(kTextX);
    text_->setWidth(kTextWidth);
    addChild(text_);
    // Gives the still empty field a height and a position, so the layout is valid before a message
    // is set.
    fitText();

    // The row starts at y = 362 - 74 - 24 = 264. The pair takes x 56 to 252 and 288 to 484; okBtn
    // alone takes 154 to 386, centred.
    const double bw = 196, bh = 74, by = kHeight - bh - 24, gap = 36;
    addChild(button(u"okBtn", u"确定", (kWidth - 232) / 2, by, 232, bh, kGreen));
    addChild(button(u"sureBtn", u"确定", kWidth / 2 - gap / 2 - bw, by, bw, bh, kGreen));
    addChild(button(u"cancelBtn", u"取消", kWidth / 2 + gap / 2, by, bw, bh, kGrey));
}

void MsgBoxArt::fitText() {
    const double band = kTextBottom - kTextTop;
    auto boxHeight = [this] { return text_->textHeight() + 2 * rt::TextField::GUTTER; };
    // An earlier call may have narrowed and shifted the field, so measuring starts again from the
    // full width.
    text_->setX(kTextX);
    text_->setWidth(kTextWidth);
    auto format = text_->defaultTextFormat();
    // Tries 28, 26 and so on down to 16, and stops at the first size that fits the 146-unit band.
    // At 16 it stops even if the text is still too tall, because 14 would be below the minimum.
    for (double size = kFontSize;; size -= 2) {
        format.size = size;
        text_->setDefaultTextFormat(format);
        if (boxHeight() <= band || size - 2 < kMinFontSize) break;
    }
    // Balanced lines: the narrowest box that keeps the line count, so a last line is not left with a
    // word or two.
    if (const int lines = text_->numLines(); lines > 1) {
        // Halves the range 226 to 452 ten times, down to about 0.2 units. hi moves only to widths
        // that do not add a line, so it remains usable throughout.
        double lo = kTextWidth / 2, hi = kTextWidth;
        for (int i = 0; i < 10; ++i) {
            const double mid = (lo + hi) / 2;
            text_->setWidth(mid);
            (text_->numLines() > lines ? lo : hi) = mid;
        }
        // The last width tried may have been too narrow, so hi is set again, rounded up. A width
        // of 300 then gives x = 44 + (452 - 300) / 2 = 120.
        text_->setWidth(std::ceil(hi));
        text_->setX(std::round(kTextX + (kTextWidth - text_->width()) / 2));
    }
    // Capped at the band, so a message too long even at the smallest size does not reach the
    // buttons. A height of 60 gives y = 92 + 43 = 135.
    const double h = std::min(band, boxHeight());
    text_->setHeight(h);
    text_->setY(std::round(kTextTop + (band - h) / 2));
}

}  // namespace pelmo
