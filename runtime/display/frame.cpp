/*
 * Steps the display tree through one frame and lets the platform rest when nothing is due. After
 * runFrame, sleepFramesIfIdle asks framesWanted and keeps a wake callback only when no work is
 * left. The kept wakes and framesAsleep_ change together, while g_renderedRevision ties drawing
 * changes to RENDER.
 */
#include "runtime/display/frame.h"

#include <vector>

#include "runtime/display/movie_clip.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace rt {

namespace {

std::vector<std::pair<FrameWakeId, std::function<void()>>> g_wakes;
FrameWakeId g_lastWake = 0;
std::uint64_t g_renderedRevision = 0;

bool isFrameNotice(StringView type) {
    return type == Event::ENTER_FRAME || type == Event::FRAME_CONSTRUCTED || type == Event::EXIT_FRAME;
}

// Every live, shared display object with a listener for the kind, oldest first, held alive.
std::vector<DisplayObjectPtr> listeners(StringView type) {
    std::vector<DisplayObjectPtr> out;
    for (DisplayObject* p = DisplayObject::firstAlive(); p; p = p->nextAlive())
        if (p->hasEventListener(type))
            if (auto s = p->weak_from_this().lock()) out.push_back(std::move(s));
    return out;
}

void broadcast(const char16_t* type) {
    // The list is complete before the first dispatch, so a listener may create or destroy display
    // objects without upsetting the walk.
    for (auto& o : listeners(type)) {
        Event e(type);
        guarded([&] { o->dispatchEvent(e); });
    }
}

}  // namespace

void runFrame(Stage&) {
    broadcast(Event::ENTER_FRAME);
    // Taken after ENTER_FRAME, so clips made by its listeners take part; clips made later wait for
    // the next frame.
    auto clips = MovieClip::allClips();
    for (auto& mc : clips) guarded([&] { mc->advanceFrame(); });
    broadcast(Event::FRAME_CONSTRUCTED);
    for (auto& mc : clips) guarded([&] { mc->runPendingScript(); });
    broadcast(Event::EXIT_FRAME);
    if (DisplayObject::revision() != g_renderedRevision) {
        // Stored before the broadcast: a RENDER listener that changes the revision again makes the
        // next frame send RENDER too.
        g_renderedRevision = DisplayObject::revision();
        broadcast(Event::RENDER);
    }
}

bool framesWanted() {
    for (DisplayObject* p = DisplayObject::firstAlive(); p; p = p->nextAlive()) {
        if (p->hasEventListener(Event::ENTER_FRAME) || p->hasEventListener(Event::FRAME_CONSTRUCTED) ||
            p->hasEventListener(Event::EXIT_FRAME))
            return true;
        if (auto* mc = dynamic_cast<MovieClip*>(p); mc && mc->wantsFrames()) return true;
    }
    // A change since the last frame still has its RENDER notice (and its drawing) to come.
    return DisplayObject::revision() != g_renderedRevision;
}

FrameWakeId sleepFramesIfIdle(std::function<void()> wake) {
    if (framesWanted()) return 0;
    // Ids start at 1, which leaves 0 free to mean that nothing was kept.
    g_wakes.emplace_back(++g_lastWake, std::move(wake));
    DisplayObject::framesAsleep_ = true;
    return g_lastWake;
}

void cancelFrameWake(FrameWakeId id) {
    std::erase_if(g_wakes, [id](const auto& w) { return w.first == id; });
    DisplayObject::framesAsleep_ = !g_wakes.empty();
}

void DisplayObject::wakeFramesNow() {
    framesAsleep_ = false;
    // The list is emptied before the calls, so a wake that goes back to sleep registers in a fresh
    // list.
    auto wakes = std::move(g_wakes);
    g_wakes.clear();
    for (auto& w : wakes)
        if (w.second) w.second();
}

void DisplayObject::listenerAdded(StringView type) {
    if (isFrameNotice(type)) wakeFrames();
}

}  // namespace rt
