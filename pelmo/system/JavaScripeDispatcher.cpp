#include "pelmo/system/JavaScripeDispatcher.h"

#include "runtime/display/mouse_event.h"

namespace pelmo {

JavaScripeDispatcher JavaScripeDispatcher::instance;  // lives for the run: a notice hub; its listeners are
                                                      // their owners to remove

void JavaScripeDispatcher::setMouseWheel(int delta) {
    rt::MouseEvent e(rt::MouseEvent::MOUSE_WHEEL);
    e.delta = delta;
    dispatchEvent(e);
}

}  // namespace pelmo
