#include "runtime/display/stacking.h"

#include <vector>

#include "runtime/display/display_object_container.h"

namespace rt {

namespace {

// The node and its ancestors, the top of its tree first.
std::vector<const DisplayObject*> chain(const DisplayObject& o) {
    std::vector<const DisplayObject*> out;
    for (const DisplayObject* n = &o; n; n = n->parent()) out.insert(out.begin(), n);
    return out;
}

bool shown(const DisplayObject& o) {
    for (const DisplayObject* n = &o; n; n = n->parent())
        if (!n->visible()) return false;
    return true;
}

// Calls `seen` for each shown object drawn after `at` whose subtree is separate from it, topmost first
// within each level, nearest level first; stops when it answers true.
template <class Seen>
bool anyAfter(const DisplayObject& at, Seen seen) {
    const DisplayObject* below = &at;
    for (const DisplayObjectContainer* p = at.parent(); p; below = p, p = p->parent()) {
        if (!shown(*p)) continue;
        const auto& kids = p->children();
        for (auto it = kids.rbegin(); it != kids.rend() && it->get() != below; ++it) {
            const DisplayObject& k = **it;
            if (k.visible() && !k.maskedObject() && seen(k)) return true;
        }
    }
    return false;
}

}  // namespace

bool drawnAfter(const DisplayObject& a, const DisplayObject& b) {
    const auto ca = chain(a), cb = chain(b);
    if (ca.front() != cb.front()) return false;
    std::size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    if (i == ca.size()) return false;  // a is b or an ancestor of it
    if (i == cb.size()) return true;   // a is a descendant of b
    const auto* parent = dynamic_cast<const DisplayObjectContainer*>(ca[i - 1]);
    return parent && parent->getChildIndex(*ca[i]) > parent->getChildIndex(*cb[i]);
}

bool drawnAbove(const DisplayObject& at) {
    return anyAfter(at, [](const DisplayObject&) { return true; });
}

bool drawnAboveAt(const DisplayObject& at, Point topPoint) {
    return anyAfter(at, [&](const DisplayObject& o) { return o.hitsLocal(o.globalToLocal(topPoint), true); });
}

}  // namespace rt
