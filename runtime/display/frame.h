// One frame of the display loop. The platform calls runFrame once per frame at the display rate.
#pragma once

namespace rt {

class Stage;

// In order: ENTER_FRAME to every display object that listens for it (on the display list or not,
// oldest object first); every playing timeline clip moves one frame on; FRAME_CONSTRUCTED; the frame
// actions of clips that arrived at a frame; EXIT_FRAME. Each notice to each object is guarded: an
// exception reaches the uncaught-error funnel and the frame goes on.
void runFrame(Stage& stage);

}  // namespace rt
