// One frame of the display loop. The platform calls runFrame once per frame at the display rate, while
// frames have work.
#pragma once

#include <cstdint>
#include <functional>

namespace rt {

class Stage;

// In order: ENTER_FRAME to every display object that listens for it (on the display list or not,
// oldest object first); every playing timeline clip moves one frame on; FRAME_CONSTRUCTED; the frame
// actions of clips that arrived at a frame; EXIT_FRAME; RENDER when something that changes drawing
// happened since the last frame. Each notice to each object is guarded: an exception reaches the
// uncaught-error funnel and the frame goes on.
void runFrame(Stage& stage);

// Whether a frame has work: a display object listening for ENTER_FRAME, FRAME_CONSTRUCTED or EXIT_FRAME,
// or a timeline clip that moves on or has a frame action due.
bool framesWanted();

// For the platform after a frame: when frames have no work, `wake` is kept and its id returned, and the
// platform stops its frame timer. `wake` is called once, at the moment frames have work again or
// something changes drawing (from inside that change: the platform only schedules its next frame there).
// 0, and nothing kept, while frames have work.
using FrameWakeId = std::uint64_t;
FrameWakeId sleepFramesIfIdle(std::function<void()> wake);
// Forgets a kept wake (the platform goes away, or runs a frame for another reason).
void cancelFrameWake(FrameWakeId id);

}  // namespace rt
