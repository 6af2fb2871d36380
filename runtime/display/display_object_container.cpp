/*
 * Keeps an ordered list of owned children in step with each child's parent pointer. Adding goes
 * through addChildAt() and removal through removeChildAt(), which send the notices, while
 * insertChild() and detachChild() only change the links. Listeners run in the middle of these
 * operations and may change the tree, so parents and indices are looked up again after a dispatch.
 * Reordering within one container sends no notices.
 */
#include "runtime/display/display_object_container.h"

#include <algorithm>

#include "runtime/display/stage.h"

namespace rt {

namespace {

// The subtree in pre-order (the object first), held alive while notices go out.
void collect(const DisplayObjectPtr& o, std::vector<DisplayObjectPtr>& out) {
    // The result is a snapshot, so a listener that adds or removes children does not disturb the
    // loop over it.
    out.push_back(o);
    if (auto* c = dynamic_cast<DisplayObjectContainer*>(o.get()))
        for (const auto& child : c->children()) collect(child, out);
}

// Accepts only the index of an existing child; in an empty container every index throws.
void rangeCheck(int index, int size) {
    if (index < 0 || index >= size) throw RangeError("The supplied index is out of bounds.");
}

}  // namespace

DisplayObjectContainer::~DisplayObjectContainer() {
    // Children held elsewhere survive the container, and their plain parent pointers would dangle.
    for (auto& c : children_) c->parent_ = nullptr;
}

void DisplayObjectContainer::insertChild(DisplayObjectPtr child, int index) {
    // Listeners may have shortened the list since the caller checked the index, so it is clamped
    // instead of trusted.
    index = std::clamp(index, 0, numChildren());
    // Has to come before the insertion, which moves the pointer out of child.
    child->parent_ = this;
    children_.insert(children_.begin() + index, std::move(child));
    invalidate();
}

void DisplayObjectContainer::detachChild(int index) {
    // Done before the erase, which may release the last reference to the child. The index must
    // already be valid.
    children_[index]->parent_ = nullptr;
    children_.erase(children_.begin() + index);
    invalidate();
}

DisplayObjectPtr DisplayObjectContainer::addChild(DisplayObjectPtr child) {
    // A child already here adds no slot, so the last place is one lower: with three children it
    // moves to 2, while a new child goes to 3.
    if (child && child->parent_ == this) return addChildAt(child, numChildren() - 1);
    return addChildAt(child, numChildren());
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(DisplayObjectPtr child, int index) {
    // All refusals come before any change, so a throw here leaves the tree as it was.
    if (!child) throw ArgumentError("Parameter child must be non-null.");
    if (child.get() == this) throw ArgumentError("An object cannot be added as a child of itself.");
    // Such a link would close a loop, and every walk up the parent pointers would run forever.
    if (auto* c = dynamic_cast<DisplayObjectContainer*>(child.get()); c && c->contains(this))
        throw ArgumentError(
            "An object cannot be added as a child to one of it's children (or children's children, etc.).");
    if (dynamic_cast<Stage*>(child.get())) throw ArgumentError("The stage cannot be a child.");

    if (child->parent_ == this) {  // a move within this container: no notices
        rangeCheck(index, numChildren());
        int from = getChildIndex(*child);
        if (from != index) {
            // The index is the final position, counted after the removal: moving A to 2 in A, B, C
            // leaves B, C and then gives B, C, A.
            children_.erase(children_.begin() + from);
            children_.insert(children_.begin() + index, child);
            invalidate();
        }
        return child;
    }
    // One past the end is allowed here, unlike for a move. Checking before the old parent lets go
    // means a bad index leaves the child where it was.
    if (index < 0 || index > numChildren()) throw RangeError("The supplied index is out of bounds.");
    if (auto* old = child->parent_) {
        old->removeChild(*child);
        // A listener of the removal may have put the child under some parent again; this takes it
        // out without further notices.
        if (child->parent_) child->parent_->detachChild(child->parent_->getChildIndex(*child));
    }
    insertChild(child, index);

    Event added(Event::ADDED, true);
    child->dispatchEvent(added);
    // Tested after the dispatch, since a listener may already have taken the child away.
    if (stage() && child->parent_ == this) {
        std::vector<DisplayObjectPtr> subtree;
        collect(child, subtree);
        // The whole subtree learns of the stage through its hooks before the first listener runs.
        for (auto& o : subtree) o->onStageChanged(true);
        for (auto& o : subtree) {
            Event e(Event::ADDED_TO_STAGE);
            o->dispatchEvent(e);
        }
    }
    return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObject& child) {
    if (child.parent_ != this)
        throw ArgumentError("The supplied DisplayObject must be a child of the caller.");
    return removeChildAt(getChildIndex(child));
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& child) {
    if (!child) throw ArgumentError("Parameter child must be non-null.");
    return removeChild(*child);
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
    rangeCheck(index, numChildren());
    // This reference keeps the child alive through the notices and the detaching, so it can be
    // returned.
    DisplayObjectPtr child = children_[index];
    Event removed(Event::REMOVED, true);
    // Notices go out while the child is still attached, so listeners can still reach its parent
    // and stage.
    child->dispatchEvent(removed);
    if (stage()) {
        std::vector<DisplayObjectPtr> subtree;
        collect(child, subtree);
        for (auto& o : subtree) {
            Event e(Event::REMOVED_FROM_STAGE);
            o->dispatchEvent(e);
        }
        for (auto& o : subtree) o->onStageChanged(false);
    }
    // Listeners may have moved it already.
    if (child->parent_ == this) detachChild(getChildIndex(*child));
    return child;
}

void DisplayObjectContainer::removeChildren(int beginIndex, int endIndex) {
    if (children_.empty()) return;
    // The end is inclusive and may be too large. With five children, (1, 100) becomes 1..4 and
    // leaves only the first.
    endIndex = std::min(endIndex, numChildren() - 1);
    if (beginIndex < 0 || beginIndex > endIndex) throw RangeError("The supplied index is out of bounds.");
    // Going downwards keeps the lower indices valid. The size is tested again each time because
    // listeners may remove further children.
    for (int i = endIndex; i >= beginIndex; --i)
        if (i < numChildren()) removeChildAt(i);
}

DisplayObjectPtr DisplayObjectContainer::getChildAt(int index) const {
    rangeCheck(index, numChildren());
    return children_[index];
}

DisplayObjectPtr DisplayObjectContainer::getChildByName(StringView name) const {
    // Looks at direct children only; among equal names the lowest index wins.
    for (const auto& c : children_)
        if (c->name() == name) return c;
    return nullptr;
}

int DisplayObjectContainer::getChildIndex(const DisplayObject& child) const {
    // Compares addresses in a linear search. It throws instead of returning -1, so callers use the
    // result unchecked.
    for (int i = 0; i < numChildren(); ++i)
        if (children_[i].get() == &child) return i;
    throw ArgumentError("The supplied DisplayObject must be a child of the caller.");
}

void DisplayObjectContainer::setChildIndex(const DisplayObject& child, int index) {
    int from = getChildIndex(child);
    rangeCheck(index, numChildren());
    if (from == index) return;
    // Holds the child across the erase, which might otherwise destroy it.
    DisplayObjectPtr keep = children_[from];
    children_.erase(children_.begin() + from);
    children_.insert(children_.begin() + index, std::move(keep));
    invalidate();
}

void DisplayObjectContainer::swapChildren(const DisplayObject& a, const DisplayObject& b) {
    swapChildrenAt(getChildIndex(a), getChildIndex(b));
}

void DisplayObjectContainer::swapChildrenAt(int a, int b) {
    rangeCheck(a, numChildren());
    rangeCheck(b, numChildren());
    std::swap(children_[a], children_[b]);
    invalidate();
}

bool DisplayObjectContainer::contains(const DisplayObject* obj) const {
    // Climbs from the object, so the cost depends on depth and not on subtree size. A container
    // contains itself; nullptr gives false.
    for (const DisplayObject* p = obj; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

namespace {
void under(const DisplayObjectContainer& c, const Matrix& m, Point global,
           std::vector<DisplayObjectPtr>& out) {
    // Collects in list order, a container's own drawing before that of its descendants. Each skip
    // drops the child's whole subtree.
    for (const auto& child : c.children()) {
        if (!child->visible() || child->maskedObject()) continue;
        Matrix cm = m * child->localToParent();
        Point local = cm.inverted().apply(global);
        if (child->scrollRect() && !child->scrollRect()->contains(local)) continue;
        if (child->mask()) {
            // The mask's matrix leads to the top of the tree, so the global point is used here and
            // not the local one.
            Point inMask = child->maskMatrix().inverted().apply(global);
            if (!child->mask()->hitsLocal(inMask, false)) continue;
        }
        if (child->hitContent(local)) out.push_back(child);
        if (auto* cc = dynamic_cast<const DisplayObjectContainer*>(child.get())) under(*cc, cm, global, out);
    }
}
}  // namespace

std::vector<DisplayObjectPtr> DisplayObjectContainer::getObjectsUnderPoint(Point global) const {
    std::vector<DisplayObjectPtr> out;
    // The walk starts at the children: this container's own drawing, visibility, mask and scroll
    // rectangle are not considered.
    under(*this, concatenatedMatrix(), global, out);
    return out;
}

}  // namespace rt
