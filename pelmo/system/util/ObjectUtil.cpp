/*
 * Turns calls from UI code into changes on display nodes and plain script values. Disabling a
 * button runs from setBtnEnable through setBtnEffect, which replaces the node's filters, to
 * setBtnOnlyEnabled, which registers simpleBtnClick as a click gate that later decides whether a
 * click goes on. The digit displays turn a number or text into characters and send one clip per
 * place to frame digit + 1. The colour effects build a matrix and set it as the node's filter
 * list, while the picture helpers draw the node into a new image first. Between calls, the factory
 * table, the random state and the single gate handle are kept in function-local statics.
 */
#include "pelmo/system/util/ObjectUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include "runtime/display/loader.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/shape.h"
#include "runtime/display/text_field.h"
#include "runtime/platform/platform.h"
#include "runtime/value/json.h"

namespace pelmo {

namespace {

using rt::DisplayObject;
using rt::DisplayObjectContainer;
using rt::InteractiveObject;
using rt::MovieClip;
using rt::SimpleButton;
using rt::String;
using rt::StringView;
using rt::Value;

// What a null reference does in the scripting runtime: the operation fails where it uses the node.
template <class T>
T& need(T* p) {
    // Functions that call this on their arguments first leave everything untouched when a node is
    // absent; those that test the pointer and return treat absence as a normal case.
    if (!p) throw rt::TypeError("Cannot access a property or method of a null object reference.");
    return *p;
}

// A character that is not a digit, or a position past the end, reads as 0.
int digitAt(const String& s, std::size_t i) {
    // The bounds test has to come first, because it keeps s[i] from being read past the end. A
    // minus sign or decimal point in a number's text therefore shows as the digit 0.
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return 0;
    return s[i] - u'0';
}

String numberText(int i) { return rt::numberToString(double(i)); }

// The image size a node's width x height gives (the runtime cuts to whole numbers); nullopt when no
// image of that size can exist.
std::optional<std::pair<int, int>> pixelSize(const DisplayObject& node) {
    // A size of 0.9 is cut to 0 and refused, and 8191.7 is cut to 8191 and accepted. The test is
    // written as a negated "all in range" so that NaN, for which each comparison is false, is
    // refused too; the int casts below depend on that.
    double w = std::trunc(node.width()), h = std::trunc(node.height());
    if (!(w >= 1 && h >= 1 && w <= 8191 && h <= 8191)) return std::nullopt;
    return std::make_pair(int(w), int(h));
}

// The node drawn untransformed into a new image, clipped to (0, 0, width, height).
rt::BitmapDataPtr drawNode(const DisplayObject& node, int w, int h, bool transparent, std::uint32_t fill) {
    auto bmd = std::make_shared<rt::BitmapData>(w, h, transparent, fill);
    bmd->draw(node, {}, std::nullopt, rt::Rect{0, 0, double(w), double(h)});
    return bmd;
}

// ---- colour matrices as 5 x 5 (the fifth row is 0 0 0 0 1) ------------------------------------------

using M5 = std::array<double, 25>;

M5 identity5() {
    M5 m{};
    // Cells are stored row by row, so i * 6 is the diagonal: 0, 6, 12, 18, 24. Cells 4, 9 and 14
    // are the offsets added to red, green and blue, and row 3 (cells 15 to 19) is alpha.
    for (int i = 0; i < 5; ++i) m[i * 6] = 1;
    return m;
}

// a applied after b.
M5 mul(const M5& a, const M5& b) {
    M5 r{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double s = 0;
            // The fixed fifth row makes offsets compose: for column 4, b's offsets are scaled by
            // a's row and a's own offset is added once, through the 1 in b[24].
            for (int k = 0; k < 5; ++k) s += a[i * 5 + k] * b[k * 5 + j];
            r[i * 5 + j] = s;
        }
    return r;
}

rt::ColorMatrixFilter toFilter(const M5& m) {
    rt::ColorMatrixFilter f;
    // The filter holds four rows of five, so the constant fifth row is dropped here.
    for (int i = 0; i < 20; ++i) f.matrix[i] = m[i];
    return f;
}

// Luminance weights of the grey look (Rec. 709).
constexpr double kLumR = 0.212671, kLumG = 0.71516, kLumB = 0.072169;

M5 brightnessMatrix(double v) {  // -100..100 -> offsets of -255..255
    M5 m = identity5();
    // 20 gives an offset of 51 and 100 gives 255. The alpha row keeps its identity values, so
    // transparency does not change.
    double off = std::clamp(v, -100.0, 100.0) * 2.55;
    m[4] = m[9] = m[14] = off;
    return m;
}

M5 contrastMatrix(double v) {  // -100 flat grey, 0 unchanged, 100 doubled around the middle
    // The offset keeps level 128 fixed while the other levels move away from it or towards it. For
    // v = 50, k is 1.5 and the offset -64: 128 stays 128, and 200 becomes 300 - 64 = 236. For v =
    // -100, k is 0 and each channel becomes 128.
    double k = 1 + std::clamp(v, -100.0, 100.0) / 100;
    M5 m = identity5();
    m[0] = m[6] = m[12] = k;
    m[4] = m[9] = m[14] = 128 * (1 - k);
    return m;
}

M5 saturationMatrix(double v) {  // -100 grey, 0 unchanged, 100 twice as saturated
    // The three weights add up to 1, so each row adds up to (1 - s) + s = 1 and a grey pixel keeps
    // its level at any setting. At v = -100, s is 0 and the three rows become the same luminance
    // sum.
    double s = 1 + std::clamp(v, -100.0, 100.0) / 100;
    double ir = kLumR * (1 - s), ig = kLumG * (1 - s), ib = kLumB * (1 - s);
    M5 m = identity5();
    m[0] = ir + s, m[1] = ig, m[2] = ib;
    m[5] = ir, m[6] = ig + s, m[7] = ib;
    m[10] = ir, m[11] = ig, m[12] = ib + s;
    return m;
}

M5 hueMatrix(double degrees) {  // rotation about the grey axis
    // At 0 degrees c is 1 and s is 0, which reduces the rows to the identity. Each row adds up to
    // 1 at any angle, since the factors of c and of s cancel within the row (0.143 + 0.140 - 0.283
    // = 0), so greys keep their level. Changing one constant alone breaks that.
    double a = std::clamp(degrees, -180.0, 180.0) * std::numbers::pi / 180;
    double c = std::cos(a), s = std::sin(a);
    const double lr = 0.213, lg = 0.715, lb = 0.072;
    M5 m = identity5();
    m[0] = lr + c * (1 - lr) + s * -lr;
    m[1] = lg + c * -lg + s * -lg;
    m[2] = lb + c * -lb + s * (1 - lb);
    m[5] = lr + c * -lr + s * 0.143;
    m[6] = lg + c * (1 - lg) + s * 0.140;
    m[7] = lb + c * -lb + s * -0.283;
    m[10] = lr + c * -lr + s * -(1 - lr);
    m[11] = lg + c * -lg + s * lg;
    m[12] = lb + c * (1 - lb) + s * lb;
    return m;
}

void applyLook(DisplayObject* node, bool enable, bool showDefault, const rt::ColorMatrixFilter& off) {
    if (!node) return;
    // Both branches replace the whole filter list. A glow from addGlowFilter or a matrix from
    // changeEffect is gone after the node is enabled or disabled.
    if (enable)
        node->setFilters(showDefault ? ObjectUtil::defaultBtnFilters() : rt::FilterList{});
    else
        node->setFilters({off});
}

void setMouseFlags(DisplayObject* node, bool value) {
    if (auto* c = node->as<DisplayObjectContainer>()) {
        c->setMouseEnabled(value);
        c->setMouseChildren(value);
    }
}

// The digit clips named `names` take the digits of `text` at `positions`. Any error ends the update.
template <std::size_t N>
void showDigits(DisplayObjectContainer* clip, const String& text, const std::array<const char16_t*, N>& names,
                const std::array<std::size_t, N>& positions) {
    if (!clip) return;
    try {
        for (std::size_t i = 0; i < N; ++i) {
            rt::DisplayObjectPtr child = clip->getChildByName(names[i]);
            if (!child) continue;
            // Digit 0 sits on frame 1 and digit 9 on frame 10. A child that has the right name but
            // is not a movie clip makes need throw, which ends the loop: clips handled earlier
            // keep their new digit and later ones their old one.
            need(child->as<MovieClip>()).gotoAndStop(digitAt(text, positions[i]) + 1);
        }
    } catch (const std::exception&) {
    }
}

// The table is built on the first call, so a registration made while other static objects are
// being initialised still finds it ready.
std::map<String, ObjectUtil::ClassFactory>& classes() {
    static std::map<String, ObjectUtil::ClassFactory> table;
    return table;
}

// A non-empty source takes precedence over the engine in random(). The engine keeps its place in
// its sequence meanwhile and goes on from there once the source is cleared.
struct RandomState {
    std::mt19937_64 engine{std::random_device{}()};
    std::function<double()> source;
};

RandomState& randomState() {
    static RandomState state;
    return state;
}

// for-in over a value: a record's entries, a list's items under their index texts; nothing otherwise.
template <class F>
void forEachEntry(const Value& v, F&& fn) {
    // Null, numbers and texts produce no calls at all, so the conversions built on this return an
    // empty result for them instead of failing.
    if (v.isRecord()) {
        for (const auto& [k, item] : v.asRecord()) fn(k, item);
    } else if (v.isList()) {
        const auto& list = v.asList();
        for (std::size_t i = 0; i < list.size(); ++i) fn(rt::numberToString(double(i)), list[i]);
    }
}

}  // namespace

// ---- tree walks -------------------------------------------------------------------------------------

void ObjectUtil::setChildrenPlay(rt::DisplayObject* node, bool play, bool fromFirstFrame) {
    if (!node) return;
    // The clip itself moves first, so the walk below sees the children it has after the jump
    // rather than those of the frame it left.
    if (auto* mc = node->as<MovieClip>()) {
        if (fromFirstFrame) {
            if (play)
                mc->gotoAndPlay(1);
            else
                mc->gotoAndStop(1);
        } else if (play) {
            mc->play();
        } else {
            mc->stop();
        }
    }
    if (auto* c = node->as<DisplayObjectContainer>()) {
        // Frame actions may add or remove children, so the count is read again for every index.
        for (int i = 0; i < c->numChildren(); ++i) {
            // The try block sits inside the loop, so one failing child costs only its own subtree.
            // An error raised by the topmost node's own timeline call is outside it and reaches
            // the caller.
            try {
                auto child = c->getChildAt(i);
                setChildrenPlay(child.get(), play, fromFirstFrame);
            } catch (const std::exception&) {
            }
        }
    } else if (auto* b = node->as<SimpleButton>()) {
        auto up = b->upState(), over = b->overState();  // held: a frame action may replace them
        if (up) setChildrenPlay(up.get(), play, fromFirstFrame);
        if (over) setChildrenPlay(over.get(), play, fromFirstFrame);
    }
}

bool ObjectUtil::removeChild(rt::DisplayObjectContainer* parent, rt::DisplayObject* child) {
    // The parent test comes before the call, so a child that sits elsewhere in the tree gives
    // false and stays where it is.
    if (!parent || !child || child->parent() != parent) return false;
    parent->removeChild(*child);
    return true;
}

void ObjectUtil::removeAll(rt::DisplayObjectContainer* container) {
    if (!container) return;
    constexpr int kMax = 9999;
    int removed = 0;
    // The count is read again on each pass, and the cap ends the loop even if children keep being
    // added while others are removed. The message also appears when exactly 9999 children were
    // there and the container is now empty.
    while (container->numChildren() > 0 && removed < kMax) {
        container->removeChildAt(0);
        ++removed;
    }
    if (removed == kMax && rt::Platform::installed())
        rt::platform().debugLog("超过最大次数限制!!!!!!!!!!!!!!!!!!!!!");
}

bool ObjectUtil::isChildren(const rt::DisplayObjectContainer* container, const rt::DisplayObject* node) {
    return container && node && container->contains(node);
}

int ObjectUtil::getChildren(const rt::DisplayObject* node, int count) {
    if (!node) return count;
    if (auto* c = node->as<DisplayObjectContainer>()) {
        // Each child adds 1 before its own subtree is walked; the starting node is not counted. A
        // button's up state adds nothing for itself, only for what is below it. A container with a
        // shape and a button whose up state holds three shapes gives 2 + 3 = 5.
        for (const auto& child : c->children()) count = getChildren(child.get(), count + 1);
    } else if (auto* b = node->as<SimpleButton>()) {
        if (b->upState()) count = getChildren(b->upState().get(), count);
    }
    return count;
}

void ObjectUtil::setMCMouseEvent(rt::DisplayObject* node, bool value) {
    if (node) setMouseFlags(node, value);
}

void ObjectUtil::setMCAllMouseEvent(rt::DisplayObject* node, bool value) {
    if (!node) return;
    if (auto* io = node->as<InteractiveObject>()) io->setMouseEnabled(value);
    if (auto* c = node->as<DisplayObjectContainer>()) {
        c->setMouseChildren(value);
        for (int i = 0; i < c->numChildren(); ++i) setMCAllMouseEvent(c->getChildAt(i).get(), value);
    }
}

void ObjectUtil::setMcCacheAsBitmap(rt::DisplayObject* node, bool value) {
    if (!node) return;
    // A button is not a container, so it counts as a leaf: its own flag is set and its states are
    // not visited. A container without children is left unchanged.
    if (auto* c = node->as<DisplayObjectContainer>()) {
        for (int i = 0; i < c->numChildren(); ++i) setMcCacheAsBitmap(c->getChildAt(i).get(), value);
    } else {
        node->setCacheAsBitmap(value);
    }
}

// ---- buttons and enabling -----------------------------------------------------------------------------

void ObjectUtil::setEnabled(rt::MovieClip* clip, bool value) {
    auto& mc = need(clip);
    mc.gotoAndStop(value ? 1 : 2);
    mc.setEnabled(value);
    mc.setMouseEnabled(value);
}

void ObjectUtil::setBtnEnable(rt::DisplayObject* node, bool enable, bool showDefault, bool twinMode) {
    if (!node) return;
    // This mode returns before flags, filters and gate are reached, so only visibility changes.
    // For a node named "buy" the partner is "buy_"; without a partner just the node is shown or
    // hidden, and a node without a parent is left as it is.
    if (twinMode) {
        auto* parent = node->parent();
        if (!parent) return;
        auto twin = parent->getChildByName(node->name() + u"_");
        node->setVisible(enable);
        if (twin) twin->setVisible(!enable);
        return;
    }
    // This flag is set before setBtnEffect on purpose of order: setBtnOnlyEnabled reads it. A
    // simple button disabled here already has mouseEnabled false by then, so it gets no gate and
    // relies on its flags, while other nodes do get the gate.
    if (auto* io = node->as<InteractiveObject>()) io->setMouseEnabled(enable);
    if (auto* b = node->as<SimpleButton>()) b->setEnabled(enable);
    // A loader is a container as well, but is excluded here and keeps its mouseChildren value.
    if (auto* c = node->as<DisplayObjectContainer>(); c && !node->as<rt::Loader>())
        c->setMouseChildren(enable);
    setBtnEffect(node, enable, showDefault);
}

void ObjectUtil::setMcsEnable(const std::vector<rt::DisplayObject*>& nodes, bool enable, bool showDefault) {
    // Null entries are skipped inside setBtnEnable, and twin mode stays off for the whole list.
    for (auto* n : nodes) setBtnEnable(n, enable, showDefault);
}

void ObjectUtil::setMcsVisible(const std::vector<rt::DisplayObject*>& nodes, bool visible) {
    for (auto* n : nodes)
        if (n) n->setVisible(visible);
}

void ObjectUtil::setBtnEffect(rt::DisplayObject* node, bool enable, bool showDefault) {
    if (!node) return;
    applyLook(node, enable, showDefault, grayLook());
    setBtnOnlyEnabled(node, enable);
}

void ObjectUtil::setBtnEffect2(rt::DisplayObject* node, bool enable, bool showDefault) {
    if (!node) return;
    applyLook(node, enable, showDefault, dimLook());
    setBtnOnlyEnabled(node, enable);
}

void ObjectUtil::setBtnOnlyEffect(rt::DisplayObject* node, bool enable, bool showDefault) {
    applyLook(node, enable, showDefault, grayLook());
}

const rt::Listener& ObjectUtil::clickGate() {
    // Removal has to name the same handle that was added, so both go through this one static
    // object instead of wrapping the function anew.
    static const rt::Listener gate = rt::listener(&ObjectUtil::simpleBtnClick);
    return gate;
}

void ObjectUtil::setBtnOnlyEnabled(rt::DisplayObject* node, bool enable) {
    if (!node) return;
    auto gate = [&](bool on) {
        if (on)
            node->addEventListener(rt::MouseEvent::CLICK, clickGate(), false, 9999);
        else
            node->removeEventListener(rt::MouseEvent::CLICK, clickGate());
    };
    if (auto* b = node->as<SimpleButton>()) {
        // The flag is set before the gate is considered because simpleBtnClick reads it. If the
        // button is not mouseEnabled, a gate registered earlier stays in place; it removes itself
        // at the first click that finds the button enabled.
        b->setEnabled(enable);
        if (b->mouseEnabled()) gate(!enable);
    } else {
        gate(!enable);
    }
}

void ObjectUtil::simpleBtnClick(rt::Event& e) {
    // currentTarget is the node the gate was registered on, not the child that was hit. For
    // anything but a simple button the cast gives null, so the click is swallowed for as long as
    // the gate is registered.
    auto* b = dynamic_cast<SimpleButton*>(e.currentTarget());
    if (b && b->enabled()) {
        // Re-enabled by other means: the gate steps aside for good.
        b->removeEventListener(rt::MouseEvent::CLICK, clickGate());
        try {
            b->removeEventListener(rt::TouchEvent::TOUCH_TAP, clickGate());
        } catch (const std::exception&) {
        }
        return;
    }
    // The immediate form is needed: plain stopPropagation would still let the other click
    // listeners on this same node run.
    e.stopImmediatePropagation();
}

void ObjectUtil::setButtonText(rt::SimpleButton* button, const rt::String& text) {
    if (!button) return;
    for (const auto* state : {&button->upState(), &button->overState(), &button->downState()}) {
        // A missing state, or one that is a bare shape, is passed over. The break below leaves
        // only the child loop, so the remaining states still get the text.
        auto* c = *state ? (*state)->as<DisplayObjectContainer>() : nullptr;
        if (!c) continue;
        for (const auto& child : c->children())
            if (auto* tf = child->as<rt::TextField>()) {
                tf->setText(text);
                break;
            }
    }
}

bool ObjectUtil::isEmpty(const rt::SimpleButton* button) {
    if (!button || !button->upState()) return false;
    auto* c = button->upState()->as<DisplayObjectContainer>();
    return c && c->numChildren() == 0;
}

bool ObjectUtil::isEmpty2(const rt::DisplayObject* button) {
    return button && (button->width() == 0 || button->height() == 0);
}

// ---- colour and pixel effects -----------------------------------------------------------------------

void ObjectUtil::changeColor(rt::DisplayObject* node, double r, double g, double b) {
    rt::ColorMatrixFilter f;
    // Red, green and blue all get the same sum r*R + g*G + b*B, so the result is a grey level.
    // Weights 0.3, 0.6, 0.1 turn (100, 50, 200) into 30 + 30 + 20 = 80 in each channel, and the
    // default zeros give black. Alpha is kept, and earlier filters are replaced.
    f.matrix = {r, g, b, 0, 0, r, g, b, 0, 0, r, g, b, 0, 0, 0, 0, 0, 1, 0};
    need(node).setFilters({f});
}

void ObjectUtil::changeColor2(rt::DisplayObject* node, std::uint32_t colour, bool reset, double alpha) {
    if (!node) return;
    rt::ColorTransform ct;
    if (!reset) {
        // The mask drops a top byte, so 0x80FF0000 is used as 0xFF0000. Opacity comes only from
        // the alpha argument, which scales the node's own alpha.
        ct.setColor(colour & 0xFFFFFF);
        ct.alphaMultiplier = alpha;
        ct.alphaOffset = 0;
    }
    node->setColorTransform(ct);
}

void ObjectUtil::changeEffect(rt::DisplayObject* node, double brightness, double contrast, double saturation,
                              double hue) {
    if (!node) return;
    // mul applies its second argument first, so each new step goes on the left; swapping the
    // arguments would reverse the order. Brightness 20 and contrast 50 give an offset of 1.5 * 51
    // - 64 = 12.5, whereas contrast before brightness would give -64 + 51 = -13.
    M5 m = brightnessMatrix(brightness);
    m = mul(contrastMatrix(contrast), m);
    m = mul(saturationMatrix(saturation), m);
    m = mul(hueMatrix(hue), m);
    node->setFilters({toFilter(m)});
}

void ObjectUtil::addGlowFilter(rt::DisplayObject* node) {
    auto& n = need(node);
    // The glow is appended to the filters already there, so a second call leaves two glows on the
    // node.
    auto list = n.filters();
    list.push_back(darkGlow());
    n.setFilters(std::move(list));
}

rt::FilterList ObjectUtil::textFilter() { return {textOutline()}; }

rt::BitmapDataPtr ObjectUtil::grayScale(rt::DisplayObject* node) {
    auto& n = need(node);
    rt::BitmapDataPtr source;
    // A bitmap node gives its pixels at their stored size, whatever the node's scale, and alpha
    // comes along. Other nodes are drawn at their current width and height on opaque white, so
    // their result has no transparent parts.
    if (auto* bmp = n.as<rt::Bitmap>()) {
        source = bmp->bitmapData();
        if (!source || source->disposed()) return nullptr;
    } else {
        auto size = pixelSize(n);
        if (!size) return nullptr;
        source = drawNode(n, size->first, size->second, false, 0xFFFFFFFF);
    }
    // Filtering in place on a clone leaves a bitmap node's own image as it was.
    auto out = source->clone();
    rt::ColorMatrixFilter grey;
    // This is a plain average, unlike the luminance weights of grayLook: (30, 60, 90) becomes 60
    // in each channel.
    const double t = 1.0 / 3;
    // Alpha is kept (identity alpha row), so a transparent bitmap stays transparent where it was.
    grey.matrix = {t, t, t, 0, 0, t, t, t, 0, 0, t, t, t, 0, 0, 0, 0, 0, 1, 0};
    out->applyFilter(*out, out->rect(), {0, 0}, grey);
    return out;
}

std::shared_ptr<rt::Bitmap> ObjectUtil::changeToNoColorMC(rt::DisplayObject* node) {
    auto& n = need(node);
    auto size = pixelSize(n);
    if (!size) return nullptr;
    auto bmd = drawNode(n, size->first, size->second, true, 0);
    // Premultiplied black is the alpha byte alone.
    std::uint32_t* px = bmd->data();
    // The mask clears the colour bytes and keeps alpha, so 0x80402010 becomes 0x80000000. Soft
    // edges therefore stay soft in the silhouette.
    for (std::size_t i = 0, count = std::size_t(bmd->width()) * bmd->height(); i < count; ++i)
        px[i] &= 0xFF000000u;
    // The loop wrote through the raw pointer, so the image is told once, after the last write.
    bmd->pixelsChanged();
    auto bitmap = std::make_shared<rt::Bitmap>(bmd);
    bitmap->setAlpha(0.7);
    return bitmap;
}

void ObjectUtil::setBitmapMask(rt::DisplayObject* node, rt::DisplayObjectContainer* holder) {
    auto& n = need(node);
    auto& h = need(holder);
    auto size = pixelSize(n);
    // This return comes before the shape is added, so a node without a pixel size leaves holder
    // unchanged and keeps any mask it had.
    if (!size) return;
    auto [w, ht] = *size;
    auto bmd = drawNode(n, w, ht, true, 0);
    auto shape = std::make_shared<rt::Shape>();
    auto& g = shape->graphics();
    g.beginFill(0x0000FF, 1);
    h.addChild(shape);
    // Runs of set pixels in a column become one 1-pixel-wide rectangle: the same area as the single
    // squares, with far fewer drawing commands.
    for (int x = 0; x < w; ++x) {
        // With alpha 0, 0, 5, 7, 0, 3 down a column, the runs give one rectangle at y = 2 of
        // height 2 and one at y = 5 of height 1. Any value other than 0 counts as set, so faint
        // pixels are part of the mask in full.
        int y = 0;
        while (y < ht) {
            if (bmd->getPixel32(x, y) == 0) {
                ++y;
                continue;
            }
            int y0 = y;
            while (y < ht && bmd->getPixel32(x, y) != 0) ++y;
            g.drawRect(x, y0, 1, y - y0);
        }
    }
    g.endFill();
    n.setMask(shape);
}

// ---- digit and text displays --------------------------------------------------------------------------

void ObjectUtil::setClipText(rt::MovieClip* clip, const std::vector<rt::String>& names,
                             const std::vector<rt::String>& texts) {
    if (!clip) return;
    // The action is copied for each frame, but the copies share this one pair of lists. It is a
    // snapshot: changing the caller's vectors afterwards has no effect.
    auto data = std::make_shared<std::pair<std::vector<String>, std::vector<String>>>(names, texts);
    // The action lives in the clip, so the clip outlives every run of it.
    auto action = [clip, data] {
        const auto& [ns, ts] = *data;
        for (std::size_t i = 0; i < ns.size() && i < ts.size(); ++i)
            if (auto tf = clip->getChildByName<rt::TextField>(ns[i])) tf->setText(ts[i]);
    };
    // Frames count from 1, so the last one is included. Running on each frame sets the text again
    // if the timeline brings in another field under the same name.
    for (int f = 1, total = clip->totalFrames(); f <= total; ++f) clip->addFrameScript(f, action);
}

void ObjectUtil::updateTimeMC(rt::DisplayObjectContainer* clip, const rt::String& time) {
    static constexpr std::array<const char16_t*, 6> names{u"a", u"b", u"c", u"d", u"e", u"f"};
    // Positions 2 and 5 hold the separators and are skipped. For "12:34:56", clip c reads position
    // 3 and goes to frame 4, and f reads position 7 and goes to frame 7. With "12:34", e and f
    // read past the end and show 0.
    static constexpr std::array<std::size_t, 6> positions{0, 1, 3, 4, 6, 7};
    showDigits(clip, time, names, positions);
}

void ObjectUtil::updateDateMC(rt::DisplayObjectContainer* clip, const rt::String& date) {
    static constexpr std::array<const char16_t*, 8> names{u"mc1", u"mc2", u"mc3", u"mc4",
                                                          u"mc5", u"mc6", u"mc7", u"mc8"};
    // Positions 4 and 7 are the separators. Because the positions are fixed, month and day have to
    // be padded to two digits.
    static constexpr std::array<std::size_t, 8> positions{0, 1, 2, 3, 5, 6, 8, 9};
    showDigits(clip, date, names, positions);
}

void ObjectUtil::updateNumberMC(double number, rt::DisplayObjectContainer* holder, bool hideZero,
                                const rt::String& prefix) {
    if (!holder) return;
    // All direct children count as places, not just the digit clips. 42 with four children becomes
    // "0042": with hideZero, mc1 and mc2 are hidden, mc3 goes to frame 5 and mc4 to frame 3. In
    // "0105" the second zero stays, since a 1 precedes it. A number longer than the row shows only
    // its first digits.
    int count = holder->numChildren();
    String text = rt::numberToString(number);
    if (int(text.size()) < count) text.insert(0, std::size_t(count) - text.size(), u'0');
    for (int i = 1; i <= count; ++i) {
        auto mc = holder->getChildByName<MovieClip>(prefix + numberText(i));
        if (!mc) continue;
        int d = digitAt(text, std::size_t(i - 1));
        // Shown first, because the clip may still be hidden from an earlier number with fewer
        // digits.
        mc->setVisible(true);
        mc->gotoAndStop(d + 1);
        // Leading zeros are hidden; the last place always shows.
        if (d == 0 && hideZero && i < int(text.size()) &&
            rt::stringToNumber(StringView(text).substr(0, std::size_t(i - 1))) == 0)
            mc->setVisible(false);
    }
}

void ObjectUtil::updateNumberMC2(double number, rt::DisplayObjectContainer* holder,
                                 const rt::String& prefix) {
    if (!holder) return;
    auto first = holder->getChildByName(prefix + u"1");
    // The first clip is required, as it supplies the spacing; without it the call throws before
    // any clip has changed.
    auto& firstClip = need(first ? first->as<MovieClip>() : nullptr);
    // Frame 1 is selected before measuring, so the spacing does not depend on the digit shown
    // last. A width of 18.6 gives a pitch of 18.
    firstClip.gotoAndStop(1);
    double pitch = std::trunc(firstClip.width());
    String text = rt::numberToString(number);
    for (int i = 1; i <= holder->numChildren(); ++i) {
        auto child = holder->getChildByName(prefix + numberText(i));
        if (!child) continue;
        // For 305 with a pitch of 18, the first three clips go to x = 0, 18 and 36 on frames 4, 1
        // and 6. Further clips are hidden and put back at 0. Unlike updateNumberMC, there is no
        // padding with zeros.
        bool shown = int(text.size()) >= i;
        child->setVisible(shown);
        if (shown) {
            if (auto* mc = child->as<MovieClip>()) mc->gotoAndStop(digitAt(text, std::size_t(i - 1)) + 1);
            child->setX((i - 1) * pitch);
        } else {
            child->setX(0);
        }
    }
}

void ObjectUtil::addPlayComplete(rt::MovieClip* clip, std::function<void(rt::MovieClip*)> callback) {
    auto& mc = need(clip);
    // The handler finds its own handle through a weak slot, so that it can remove itself without the
    // handle keeping itself alive.
    auto self = std::make_shared<std::weak_ptr<const rt::ListenerFn>>();
    auto onTick = rt::listener([clip, self, callback = std::move(callback)](rt::Event&) {
        if (clip->currentFrame() != clip->totalFrames()) return;
        // The listener is removed and the clip hidden and stopped before the callback runs, so the
        // callback can show the clip or start it again without that being undone here.
        if (auto l = self->lock()) clip->removeEventListener(rt::Event::ENTER_FRAME, l);
        clip->setVisible(false);
        clip->stop();
        if (callback) callback(clip);
    });
    *self = onTick;
    // The handler is registered before playback starts, so it is in place for the first frame the
    // clip enters.
    mc.addEventListener(rt::Event::ENTER_FRAME, onTick);
    mc.gotoAndPlay(2);
    mc.setVisible(true);
}

// ---- geometry, classes and memory -----------------------------------------------------------------

rt::Rect ObjectUtil::getFullBounds(rt::DisplayObject* node) {
    auto& n = need(node);
    const rt::Matrix saved = n.matrix();
    // These are read before setMatrix, because a new matrix changes what the getters report.
    const double sx = n.scaleX(), sy = n.scaleY(), rot = n.rotation();
    n.setMatrix(n.concatenatedMatrix().inverted());
    rt::Rect bounds = n.pixelBounds();
    // Put back scale and rotation as they were set, not as decomposed from the matrix; a matrix that
    // they cannot make (a skew) is put back as it was.
    n.setRotation(rot);
    n.setScaleX(sx);
    n.setScaleY(sy);
    n.setX(saved.tx);
    n.setY(saved.ty);
    // Covers a skew, which rotation and scale cannot express: the rebuilt matrix then differs from
    // the saved one, and the saved one is set directly.
    if (!(n.matrix() == saved)) n.setMatrix(saved);
    return bounds;
}

void ObjectUtil::updateUISize(rt::DisplayObject* node, double width, double height) {
    auto& n = need(node);
    // The node's own size is used only when both values are 0; (200, 0) gives a rectangle of
    // height 0.
    if (width == 0 && height == 0) {
        width = n.width();
        height = n.height();
    }
    n.setScrollRect(rt::Rect{0, 0, width, height});
    // The single pixel is thrown away. It is the draw call that matters, since it makes the node
    // render once with its new scroll rectangle.
    rt::BitmapData scratch(1, 1);
    scratch.draw(n, {}, std::nullopt, rt::Rect{0, 0, 1, 1});
}

// An empty factory unregisters the name, so the table holds only callable entries. Registering a
// name again replaces its factory.
void ObjectUtil::registerClass(const rt::String& qualifiedName, ClassFactory factory) {
    if (factory)
        classes()[qualifiedName] = std::move(factory);
    else
        classes().erase(qualifiedName);
}

ObjectUtil::ClassFactory ObjectUtil::getClass(const rt::String& qualifiedName) {
    // find is used rather than the index operator, which would add an empty entry for each unknown
    // name asked for.
    auto it = classes().find(qualifiedName);
    return it == classes().end() ? ClassFactory{} : it->second;
}

rt::DisplayObjectPtr ObjectUtil::getPanelByClass(const rt::String& qualifiedName) {
    // A factory that returns null ends in the same fallback as an unknown name, so the result is
    // not null, but the caller cannot tell these cases from a registered class that makes an empty
    // clip.
    if (auto factory = getClass(qualifiedName))
        if (auto made = factory()) return made;
    return std::make_shared<MovieClip>();
}

void ObjectUtil::doClearance() {}

// ---- data records and lists -------------------------------------------------------------------------

rt::RecordRef ObjectUtil::change2Obj(const rt::Value& list, const rt::String& keyField,
                                     const rt::String& valueField) {
    auto out = std::make_shared<rt::Record>();
    // [{key: "a", value: 1}, {key: "b", value: 2}] becomes {a: 1, b: 2}. A record is accepted as
    // well; its own keys are then ignored and only its values are read.
    forEachEntry(list, [&](const String&, const Value& e) {
        out->set(e.get(keyField).toString(), valueField.empty() ? e : e.get(valueField));
    });
    return out;
}

rt::ListRef ObjectUtil::change2Array(const rt::Value& record, const rt::String& keyField,
                                     const rt::String& valueField) {
    auto out = std::make_shared<rt::List>();
    // The reverse of change2Obj: {a: 1, b: 2} becomes [{key: "a", value: 1}, {key: "b", value:
    // 2}]. A list given here uses its index texts "0", "1" and so on as keys.
    forEachEntry(record, [&](const String& k, const Value& v) {
        auto item = std::make_shared<rt::Record>();
        item->set(keyField, k);
        item->set(valueField, v);
        out->push_back(Value(std::move(item)));
    });
    return out;
}

int ObjectUtil::getObjectNum(const rt::Value& record) {
    int n = 0;
    forEachEntry(record, [&](const String&, const Value&) { ++n; });
    return n;
}

rt::ListRef ObjectUtil::getKeyArray(const rt::Value& record) {
    auto out = std::make_shared<rt::List>();
    forEachEntry(record, [&](const String& k, const Value&) { out->push_back(Value(k)); });
    return out;
}

rt::Value ObjectUtil::str2obj(const rt::Value& value, bool returnRecord) {
    auto empty = [&] { return returnRecord ? Value(std::make_shared<rt::Record>()) : Value::null(); };
    // Falsy values such as null, 0 and false take the empty result. The type of the result is not
    // forced: a truthy number comes back as it is, and the text "[1,2]" gives a list even with
    // returnRecord set.
    if (!value.toBoolean()) return empty();
    if (!value.isString()) return value;
    auto parsed = rt::parseJson(value.asString());
    return parsed ? parsed.value : empty();
}

rt::Value ObjectUtil::copyObject(const rt::Value& record, bool deep) {
    // The shallow form builds a record whatever it is given: a list comes out as a record with
    // keys "0", "1" and so on, and a number or text as an empty record.
    if (!deep) {
        auto out = std::make_shared<rt::Record>();
        forEachEntry(record, [&](const String& k, const Value& v) { out->set(k, v); });
        return Value(std::move(out));
    }
    return rt::deepCopy(record);
}

int ObjectUtil::getRdArray(const rt::Value& list) {
    std::size_t n = list.isList() ? list.asList().size() : 0;
    if (n > 0) {
        const auto& items = list.asList();
        double total = 0;
        for (const auto& e : items) {
            Value rate = e.get(u"rate");
            // One missing or non-numeric rate makes the total NaN, and NaN > 0 is false, so the
            // whole list falls back to the uniform choice. The second loop can therefore read each
            // rate as a number without testing it.
            total += rate.isNumber() ? rate.asNumber() : std::nan("");
        }
        if (total > 0) {
            // With rates 1, 0, 3 the total is 4. A draw of 0.25 gives r = 1 and picks index 0; a
            // draw of 0.5 gives r = 2, passes over the zero rate and picks index 2, where the sum
            // reaches 4.
            double r = total * random();
            double sum = 0;
            // Only elements with a positive rate can be chosen, so a zero-rate element never is, even
            // when the draw is exactly 0.
            for (std::size_t i = 0; i < n; ++i) {
                double rate = items[i].get(u"rate").asNumber();
                if (rate <= 0) continue;
                sum += rate;
                if (sum >= r) return int(i);
            }
        }
    }
    // With four elements a draw of 0.8 gives index 3. The clamp covers a custom source that
    // returns 1. An empty list gives 0, so callers must check for elements before using the index.
    auto index = std::size_t(double(n) * random());
    return int(n > 0 && index >= n ? n - 1 : index);
}

double ObjectUtil::random() {
    auto& s = randomState();
    if (s.source) return s.source();
    // The shift keeps the top 53 bits, which a double holds exactly, and the factor 2^-53 scales
    // them, so the largest result is 1 - 2^-53 and not 1. Values from a custom source are passed
    // on without a range check.
    return double(s.engine() >> 11) * 0x1.0p-53;
}

// This seeds only the engine. While a custom source is set, the draws keep coming from that
// source.
void ObjectUtil::seedRandom(std::uint64_t seed) { randomState().engine.seed(seed); }

void ObjectUtil::setRandomSource(std::function<double()> source) { randomState().source = std::move(source); }

// ---- the named looks --------------------------------------------------------------------------------

rt::FilterList ObjectUtil::defaultBtnFilters() {
    rt::DropShadowFilter shadow;
    shadow.distance = 2;
    shadow.angle = 45;
    shadow.color = 0x000000;
    shadow.alpha = 1;
    shadow.blurX = shadow.blurY = 5;
    shadow.strength = 0.8;
    shadow.quality = rt::BitmapFilterQuality::LOW;
    return {shadow};
}

rt::ColorMatrixFilter ObjectUtil::grayLook() {
    rt::ColorMatrixFilter f;
    // The weights add up to 1, so white stays white, while pure red (255, 0, 0) becomes a dark
    // grey of about 54.
    f.matrix = {kLumR, kLumG, kLumB, 0, 0, kLumR, kLumG, kLumB, 0, 0,
                kLumR, kLumG, kLumB, 0, 0, 0,     0,     0,     1, 0};
    return f;
}

rt::ColorMatrixFilter ObjectUtil::dimLook() {
    rt::ColorMatrixFilter f;
    // Each channel is halved and raised by 31.75, which squeezes 0..255 into 31.75..159.25. Unlike
    // grayLook it keeps the hue.
    f.matrix = {0.5, 0, 0, 0, 31.75, 0, 0.5, 0, 0, 31.75, 0, 0, 0.5, 0, 31.75, 0, 0, 0, 1, 0};
    return f;
}

rt::GlowFilter ObjectUtil::textOutline() {
    rt::GlowFilter g;
    g.color = 0x000000;
    g.alpha = 1;
    g.blurX = g.blurY = 2;
    // A high strength over a small blur makes the glow nearly solid, so it reads as an outline;
    // darkGlow uses a wider blur and less strength for a softer edge.
    g.strength = 10;
    g.quality = rt::BitmapFilterQuality::LOW;
    return g;
}

rt::GlowFilter ObjectUtil::darkGlow() {
    rt::GlowFilter g;
    g.color = 0x000000;
    g.alpha = 1;
    g.blurX = g.blurY = 3;
    g.strength = 1.5;
    g.quality = rt::BitmapFilterQuality::LOW;
    return g;
}

}  // namespace pelmo
