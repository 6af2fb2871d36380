// One frame of the display loop. The platform calls runFrame once per frame at the display rate.
#pragma once

namespace rt {

class Stage;

// Dispatches ENTER_FRAME to every display object that listens for it (on the display list or not),
// advances playing timeline clips and runs their frame actions, dispatches FRAME_CONSTRUCTED, then
// EXIT_FRAME. Exceptions from listeners reach the uncaught-error funnel; the frame goes on.
void runFrame(Stage& stage);

}  // namespace rt
