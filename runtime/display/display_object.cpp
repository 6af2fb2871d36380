/*
 * Gives each node of the display tree its placement, look, masking, bounds and hit tests. The
 * matrix is what geometry reads; scale and rotation are kept beside it, and a change to either
 * side recomputes the other. Questions about a subtree go down through the children with a matrix
 * that grows by one localToParent() per level, while questions about global position climb the
 * parent pointers. Setters that affect drawing end in invalidate(), which moves one counter shared
 * by all objects. Construction and destruction also keep a global linked list of live objects.
 */
#include "runtime/display/display_object.h"

#include <numbers>

#include "runtime/display/display_object_container.h"
#include "runtime/display/stage.h"

namespace rt {

namespace {
// Ends of the list threaded through prevAlive_ and nextAlive_. It owns nothing: the constructor
// appends and the destructor unlinks, with no lock, so both must run on one thread.
DisplayObject* g_firstAlive = nullptr;
DisplayObject* g_lastAlive = nullptr;
// Only ever grows, so a default name is not handed out twice; the first object is "instance1".
std::uint64_t g_instanceCount = 0;

// Brings an angle into -180..180. fmod keeps the sign, so 270 becomes -90, -270 becomes 90 and 540
// becomes 180. NaN and infinity give 0, since they would otherwise spread into the whole matrix.
double normalizeDegrees(double d) {
    if (!std::isfinite(d)) return 0;
    d = std::fmod(d, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}
}  // namespace

DisplayObject::DisplayObject() {
    name_ = u"instance" + fromUtf8(std::to_string(++g_instanceCount));
    // Appending at the tail keeps the list oldest first, and a walk in progress will still reach
    // objects created during it.
    prevAlive_ = g_lastAlive;
    if (g_lastAlive)
        g_lastAlive->nextAlive_ = this;
    else
        g_firstAlive = this;
    g_lastAlive = this;
}

DisplayObject::~DisplayObject() {
    // The mask is shared and may outlive this object, so its plain back pointer has to be cleared
    // here.
    if (mask_ && mask_->maskOf_ == this) mask_->maskOf_ = nullptr;
    if (maskOf_ && maskOf_->mask_.get() == this) maskOf_->mask_.reset();  // not reached: the owner holds us
    (prevAlive_ ? prevAlive_->nextAlive_ : g_firstAlive) = nextAlive_;
    (nextAlive_ ? nextAlive_->prevAlive_ : g_lastAlive) = prevAlive_;
    invalidate();
}

DisplayObject* DisplayObject::firstAlive() { return g_firstAlive; }

// ---- placement ------------------------------------------------------------------------------------------

void DisplayObject::setX(double v) {
    // Position lives only in the matrix, so no rebuild is needed and scale and rotation stay as
    // they are.
    matrix_.tx = v;
    invalidate();
}

void DisplayObject::setY(double v) {
    matrix_.ty = v;
    invalidate();
}

void DisplayObject::setScaleX(double v) {
    // The scale is kept apart from the matrix because a scale of 0 wipes out the matrix column;
    // rotation and sign can then still be recovered later.
    scaleX_ = v;
    rebuildMatrix();
}

void DisplayObject::setScaleY(double v) {
    scaleY_ = v;
    rebuildMatrix();
}

void DisplayObject::setRotation(double degrees) {
    rotation_ = normalizeDegrees(degrees);
    rebuildMatrix();
}

// Recomputes the four linear terms from scale and rotation alone. The translation is kept, but
// skew brought in by setMatrix() is not stored anywhere and goes.
void DisplayObject::rebuildMatrix() {
    double r = rotation_ * std::numbers::pi / 180;
    double cs = std::cos(r), sn = std::sin(r);
    // Keep right angles exact so that 90-degree turns do not leave 1e-17 residues in bounds.
    if (std::fmod(rotation_, 90.0) == 0) cs = std::round(cs), sn = std::round(sn);
    // With scaleX 2, scaleY 1 and rotation 90, cs is 0 and sn is 1, giving a = 0, b = 2, c = -1, d
    // = 0: the x axis now points down the parent's y axis at double length.
    matrix_.a = scaleX_ * cs;
    matrix_.b = scaleX_ * sn;
    matrix_.c = -scaleY_ * sn;
    matrix_.d = scaleY_ * cs;
    invalidate();
}

void DisplayObject::setMatrix(const Matrix& m) {
    matrix_ = m;
    // The scales are the lengths of the two columns, so a mirror shows only in the determinant and
    // is always charged to scaleY. A matrix with a = -1, d = 1 reads back as scaleX 1, scaleY -1,
    // rotation 180, which rebuilds the same matrix.
    scaleX_ = std::hypot(m.a, m.b);
    scaleY_ = std::hypot(m.c, m.d);
    if (m.a * m.d - m.b * m.c < 0) scaleY_ = -scaleY_;
    // The angle is taken from the x axis; when that has collapsed to zero it has no direction, and
    // 0 is used.
    rotation_ = (m.a == 0 && m.b == 0) ? 0 : std::atan2(m.b, m.a) * 180 / std::numbers::pi;
    invalidate();
}

Matrix DisplayObject::localToParent() const {
    if (!scrollRect_) return matrix_;
    // The right-hand factor applies first: content is shifted, then transformed. With a scroll
    // rectangle at (10, 20), content point (10, 20) lands on the object's x and y.
    return matrix_ * Matrix::translation(-scrollRect_->x, -scrollRect_->y);
}

Matrix DisplayObject::concatenatedMatrix() const {
    Matrix m = localToParent();
    // Each ancestor multiplies on the left, so the innermost transform applies first. The top
    // object's own matrix is included.
    for (const DisplayObject* p = parent_; p; p = p->parent_) m = p->localToParent() * m;
    return m;
}

// Measured along the parent's axes: content of 100 by 50 turned by 90 degrees has a width of 50.
double DisplayObject::width() const {
    auto b = boundsUnder(localToParent(), true);
    return b ? b->width : 0;
}

double DisplayObject::height() const {
    auto b = boundsUnder(localToParent(), true);
    return b ? b->height : 0;
}

void DisplayObject::setWidth(double w) {
    if (!std::isfinite(w)) return;
    // Without rotation the content is measured unscaled, so a size can be set even when the scale
    // is 0. Content 50 wide with scaleX -2 and w = 200 gets scaleX -4: the size comes from the
    // ratio, the sign from the old scale.
    if (rotation_ == 0) {
        auto local =
            boundsUnder(scrollRect_ ? Matrix::translation(-scrollRect_->x, -scrollRect_->y) : Matrix{}, true);
        // Empty or zero-width content would make the division below meaningless, so the scale is
        // left alone.
        if (!local || local->width == 0) return;
        setScaleX(std::copysign(w / local->width, scaleX_ == 0 ? 1.0 : scaleX_));
    } else {
        double cur = width();
        if (cur == 0) return;
        setScaleX(scaleX_ * w / cur);
    }
}

void DisplayObject::setHeight(double h) {
    if (!std::isfinite(h)) return;
    // Works as in setWidth(): content 40 high set to 100 gets a scaleY of 2.5, or -2.5 if it was
    // flipped before.
    if (rotation_ == 0) {
        auto local =
            boundsUnder(scrollRect_ ? Matrix::translation(-scrollRect_->x, -scrollRect_->y) : Matrix{}, true);
        if (!local || local->height == 0) return;
        setScaleY(std::copysign(h / local->height, scaleY_ == 0 ? 1.0 : scaleY_));
    } else {
        double cur = height();
        if (cur == 0) return;
        setScaleY(scaleY_ * h / cur);
    }
}

// ---- look -------------------------------------------------------------------------------------------------

void DisplayObject::setAlpha(double a) {
    // NaN becomes 0, but the value is not clamped; 1.5 is stored and multiplied as it is.
    alpha_ = std::isnan(a) ? 0 : a;
    invalidate();
}

void DisplayObject::setVisible(bool v) {
    if (visible_ == v) return;  // nothing to draw again: frame checks write the same value every frame
    visible_ = v;
    invalidate();
}

void DisplayObject::setColorTransform(const ColorTransform& ct) {
    colorTransform_ = ct;
    invalidate();
}

ColorTransform DisplayObject::concatenatedColorTransform() const {
    // Works on a copy, so the stored transform stays free of alpha. The child's transform applies
    // first and the parent's to its result; alpha 0.5 under a parent with 0.5 gives a multiplier
    // of 0.25.
    ColorTransform own = colorTransform_;
    own.alphaMultiplier *= alpha_;
    if (!parent_) return own;
    return parent_->concatenatedColorTransform().concat(own);
}

void DisplayObject::setFilters(FilterList f) {
    filters_ = std::move(f);
    invalidate();
}

void DisplayObject::setCacheAsBitmap(bool v) {
    cacheAsBitmap_ = v;
    invalidate();
}

void DisplayObject::setBlendMode(String m) {
    blendMode_ = std::move(m);
    invalidate();
}

// Keeps mask_ and maskOf_ pointing at each other. The walk along the mask chain also refuses the
// object itself as its mask, and a refused call leaves the current mask in place.
void DisplayObject::setMask(DisplayObjectPtr m) {
    for (DisplayObject* p = m.get(); p; p = p->mask_.get())
        if (p == this) return;  // masks may not mask each other in a ring
    if (mask_ && mask_->maskOf_ == this) mask_->maskOf_ = nullptr;
    if (m && m->maskOf_ && m->maskOf_ != this) m->maskOf_->mask_.reset();  // a mask serves one object
    // The old mask may be destroyed by this assignment, so its back pointer was cleared
    // beforehand. The parameter keeps the new mask alive while its former user lets go of it.
    mask_ = std::move(m);
    if (mask_) mask_->maskOf_ = this;
    invalidate();
}

// Goes with hitsLocal(), which needs mask and object in one common space. A mask with a parent is
// placed by its own tree; one without is treated as a sibling of the masked object.
Matrix DisplayObject::maskMatrix() const {
    if (!mask_) return {};
    if (mask_->parent_) return mask_->concatenatedMatrix();
    return parent_ ? parent_->concatenatedMatrix() * mask_->localToParent() : mask_->localToParent();
}

void DisplayObject::setScrollRect(std::optional<Rect> r) {
    scrollRect_ = r;
    invalidate();
}

void DisplayObject::setName(String n) { name_ = std::move(n); }

// ---- tree -------------------------------------------------------------------------------------------------

DisplayObject* DisplayObject::top() const {
    const DisplayObject* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<DisplayObject*>(t);
}

Stage* DisplayObject::stage() const { return dynamic_cast<Stage*>(top()); }

// Climbs until one step below the top. In stage > main > button, both main and button give main;
// in a tree whose top is not a stage the result is nullptr.
DisplayObject* DisplayObject::root() const {
    const DisplayObject* t = this;
    while (t->parent_ && t->parent_->parent_) t = t->parent_;
    if (!t->parent_) return dynamic_cast<const Stage*>(t) ? const_cast<DisplayObject*>(t) : nullptr;
    return dynamic_cast<const Stage*>(t->parent_) ? const_cast<DisplayObject*>(t) : nullptr;
}

double DisplayObject::mouseX() const {
    Stage* s = stage();
    return s ? globalToLocal(s->pointer()).x : 0;
}

double DisplayObject::mouseY() const {
    Stage* s = stage();
    return s ? globalToLocal(s->pointer()).y : 0;
}

EventDispatcher* DisplayObject::eventParent() const { return parent_; }

// Yields an empty pointer when no shared_ptr owns the object, as during construction or
// destruction, where shared_from_this() would throw.
std::shared_ptr<const void> DisplayObject::keepAlive() const { return weak_from_this().lock(); }

// ---- geometry ---------------------------------------------------------------------------------------------

std::optional<Rect> DisplayObject::contentBounds(bool) const { return std::nullopt; }

bool DisplayObject::hitContent(Point) const { return false; }

std::optional<Rect> DisplayObject::boundsUnder(const Matrix& m, bool withStrokes) const {
    // The window replaces the content: it counts in full even if the drawing is smaller, spills
    // over or is missing, and children are not visited.
    if (scrollRect_) return m.mapRect(*scrollRect_);
    std::optional<Rect> out;
    if (auto own = contentBounds(withStrokes)) extend(out, m.mapRect(*own));
    // Invisible children and children serving as masks count towards the bounds too.
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(this))
        for (const auto& child : c->children())
            if (auto b = child->boundsUnder(m * child->localToParent(), withStrokes)) extend(out, *b);
    return out;
}

namespace {
// Goes from the object up to the top of the tree and back down into the target, so both should be
// in the same tree. With no target, or the object itself, the identity avoids rounding from an
// inverse. An empty subtree gives a default Rect.
Rect boundsIn(const DisplayObject& o, const DisplayObject* target, bool withStrokes) {
    Matrix m;
    if (target && target != &o) m = target->concatenatedMatrix().inverted() * o.concatenatedMatrix();
    auto b = o.boundsUnder(m, withStrokes);
    return b ? *b : Rect{};
}
}  // namespace

Rect DisplayObject::getBounds(const DisplayObject* targetSpace) const {
    return boundsIn(*this, targetSpace, true);
}

Rect DisplayObject::getRect(const DisplayObject* targetSpace) const {
    return boundsIn(*this, targetSpace, false);
}

namespace {
// Like boundsUnder(), but margins are added at each level, so a parent's filters surround a box
// that already includes its children's margins. Under a scroll rectangle only the object's own
// filters widen the box.
void pixelBoundsUnder(const DisplayObject& o, const Matrix& m, std::optional<Rect>& out) {
    std::optional<Rect> mine;
    if (o.scrollRect()) {
        mine = m.mapRect(*o.scrollRect());
    } else {
        if (auto own = o.contentBounds(true)) extend(mine, m.mapRect(*own));
        if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
            for (const auto& child : c->children())
                pixelBoundsUnder(*child, m * child->localToParent(), mine);
    }
    // Filters on an object that draws nothing add no area.
    if (!mine) return;
    extend(out, withFilterMargins(*mine, o.filters()));
}
}  // namespace

Rect DisplayObject::pixelBounds() const {
    std::optional<Rect> out;
    pixelBoundsUnder(*this, concatenatedMatrix(), out);
    return out ? *out : Rect{};
}

Point DisplayObject::localToGlobal(Point p) const { return concatenatedMatrix().apply(p); }

Point DisplayObject::globalToLocal(Point p) const { return concatenatedMatrix().inverted().apply(p); }

bool DisplayObject::hitsLocal(Point local, bool visibleOnly) const {
    if (visibleOnly && !visible_) return false;
    if (scrollRect_ && !scrollRect_->contains(local)) return false;
    if (mask_) {
        // The mask can sit anywhere in the tree, so the point travels through the coordinates of
        // the top and down into the mask.
        Point global = concatenatedMatrix().apply(local);
        Point inMask = maskMatrix().inverted().apply(global);
        // Passing false lets an invisible mask still do its work.
        if (!mask_->hitsLocal(inMask, false)) return false;
    }
    if (hitContent(local)) return true;
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(this))
        for (auto it = c->children().rbegin(); it != c->children().rend(); ++it) {
            const auto& child = *it;
            if (child->maskedObject()) continue;  // masks are not drawn, so not hit
            if (child->hitsLocal(child->localToParent().inverted().apply(local), visibleOnly)) return true;
        }
    return false;
}

bool DisplayObject::hitTestPoint(double x, double y, bool shapeFlag) const {
    // The box test includes strokes and ignores masks; the shape test below also finds invisible
    // objects, since it passes false.
    if (!shapeFlag) return getBounds(top()).contains(x, y);
    return hitsLocal(globalToLocal({x, y}), false);
}

bool DisplayObject::hitTestObject(const DisplayObject& other) const {
    // Compares boxes only, so two objects can hit while their drawings do not touch.
    return getBounds(top()).intersects(other.getBounds(other.top()));
}

// ---- dynamic fields ---------------------------------------------------------------------------------------

Value DisplayObject::getProperty(StringView key) const { return props_ ? props_->get(key) : Value(); }

void DisplayObject::setProperty(StringView key, Value v) {
    // The record is created on the first write; until then reads give undefined and hasProperty()
    // gives false.
    if (!props_) props_ = std::make_shared<Record>();
    props_->set(key, std::move(v));
}

bool DisplayObject::hasProperty(StringView key) const { return props_ && props_->has(key); }

}  // namespace rt
