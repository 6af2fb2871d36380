// The display tree's drawing order, for what is drawn outside the tree and stacked inside it (a web view
// that stands in the tree at one display object): later children are drawn above earlier ones, and a child
// above its parent.
#pragma once

#include "runtime/display/geom.h"

namespace rt {

class DisplayObject;

// Whether `a` is drawn after (above) `b`. A descendant is drawn after its ancestor; objects in different
// trees are not in order (false).
bool drawnAfter(const DisplayObject& a, const DisplayObject& b);

// Whether anything shown is drawn after `at`: a visible later sibling of it or of one of its shown
// ancestors. Its own subtree does not count.
bool drawnAbove(const DisplayObject& at);

// Whether something shown and drawn after `at` lies at a point of the top of the tree (the stage): what a
// person sees, and presses, there.
bool drawnAboveAt(const DisplayObject& at, Point topPoint);

}  // namespace rt
