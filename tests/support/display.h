// Helpers the tests share to build display nodes, act as the person at the device and write down what
// listeners saw.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/display.h"

namespace pelmo::test {

// A node (Sprite by default) with a filled w x h rectangle at its origin, placed at (x, y).
template <class T = rt::Sprite>
std::shared_ptr<T> box(double x, double y, double w, double h, std::uint32_t color = 0xFF0000,
                       rt::String name = u"") {
    auto s = std::make_shared<T>();
    s->graphics().beginFill(color);
    s->graphics().drawRect(0, 0, w, h);
    s->graphics().endFill();
    s->setX(x);
    s->setY(y);
    if (!name.empty()) s->setName(std::move(name));
    return s;
}

// A person's click at a stage point: the pointer moves there, presses and releases.
void click(rt::Stage& stage, double x, double y);
// The same at the centre of a node's bounds on the stage.
void click(rt::Stage& stage, const rt::DisplayObject& node);

// "capture", "target", "bubble" ("none" outside a dispatch).
std::string phaseName(rt::EventPhase p);
// A node's name, "stage" for a stage, "?" for anything that is not a display object.
std::string nameOf(const rt::EventDispatcher* d);

// What listeners saw, one line each, in the order they saw it.
class EventTranscript {
public:
    // Writes "<who>:<type>" for every notice of each kind that reaches d (at the target or bubbling).
    void listen(rt::EventDispatcher& d, std::initializer_list<const char16_t*> types, const std::string& who);
    // Writes "<phase>:<current target's name>" ("stage" for a stage) for every notice of the kind on each
    // node, capturing and bubbling alike: the path a notice takes.
    void phases(const char16_t* type, std::initializer_list<rt::DisplayObject*> nodes);
    void add(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines joined by " → ".
    std::string joined() const;
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

}  // namespace pelmo::test
