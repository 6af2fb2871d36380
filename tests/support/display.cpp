/*
 * Turns events into short text lines that tests can compare, and plays pointer clicks on a stage.
 * Both recording methods append to one list, so its order is the order of delivery across all the
 * objects listened to. The listeners keep a pointer to the transcript, which must still exist
 * whenever they fire.
 */
#include "tests/support/display.h"

namespace pelmo::test {

std::string phaseName(rt::EventPhase p) {
    switch (p) {
        case rt::EventPhase::Capturing:
            return "capture";
        case rt::EventPhase::AtTarget:
            return "target";
        case rt::EventPhase::Bubbling:
            return "bubble";
        default:
            return "none";
    }
}

std::string nameOf(const rt::EventDispatcher* d) {
    auto* o = dynamic_cast<const rt::DisplayObject*>(d);
    if (!o) return "?";
    if (dynamic_cast<const rt::Stage*>(o)) return "stage";
    return rt::toUtf8(o->name());
}

void click(rt::Stage& stage, double x, double y) {
    stage.pointerMove(x, y);
    stage.pointerDown(x, y);
    stage.pointerUp(x, y);
}

void click(rt::Stage& stage, const rt::DisplayObject& node) {
    // Bounds in stage coordinates: x 10 and width 20 give a click at 20.
    auto b = node.getBounds(&stage);
    click(stage, b.x + b.width / 2, b.y + b.height / 2);
}

void EventTranscript::listen(rt::EventDispatcher& d, std::initializer_list<const char16_t*> types,
                             const std::string& who) {
    for (const char16_t* type : types)
        d.on(type, [this, who](rt::Event& e) { lines_.push_back(who + ":" + rt::toUtf8(e.type())); });
}

void EventTranscript::phases(const char16_t* type, std::initializer_list<rt::DisplayObject*> nodes) {
    for (rt::DisplayObject* o : nodes) {
        auto fn = [this](rt::Event& e) {
            lines_.push_back(phaseName(e.eventPhase()) + ":" + nameOf(e.currentTarget()));
        };
        // Registered for both passes, so a parent of the target gives a capture and, for bubbling
        // events, a bubble line.
        o->addEventListener(type, rt::listener(fn), true);
        o->addEventListener(type, rt::listener(fn), false);
    }
}

std::string EventTranscript::joined() const {
    std::string out;
    for (const auto& s : lines_) out += (out.empty() ? "" : " → ") + s;
    return out;
}

}  // namespace pelmo::test
