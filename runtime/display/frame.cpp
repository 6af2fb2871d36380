/*
 * Drives a frame as three broadcasts with two passes over the clips between them. A broadcast
 * first gathers its receivers as owning pointers, so handlers can release objects or change
 * listeners without disturbing the walk.
 */
#include "runtime/display/frame.h"

#include <vector>

#include "runtime/display/movie_clip.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace rt {

namespace {

// Every live, shared display object with a listener for the kind, oldest first, held alive.
std::vector<DisplayObjectPtr> listeners(StringView type) {
    std::vector<DisplayObjectPtr> out;
    for (DisplayObject* p = DisplayObject::firstAlive(); p; p = p->nextAlive())
        if (p->hasEventListener(type))
            if (auto s = p->weak_from_this().lock()) out.push_back(std::move(s));
    return out;
}

void broadcast(const char16_t* type) {
    for (auto& o : listeners(type)) {
        Event e(type);
        guarded([&] { o->dispatchEvent(e); });
    }
}

}  // namespace

void runFrame(Stage&) {
    broadcast(Event::ENTER_FRAME);
    // Taken after ENTER_FRAME and used for both passes, so a clip created while others advance
    // waits for a later frame.
    auto clips = MovieClip::allClips();
    for (auto& mc : clips) guarded([&] { mc->advanceFrame(); });
    broadcast(Event::FRAME_CONSTRUCTED);
    for (auto& mc : clips) guarded([&] { mc->runPendingScript(); });
    broadcast(Event::EXIT_FRAME);
}

}  // namespace rt
