/*
 * Draws the translucent cover once, as one filled rectangle from its origin.
 */
#include "pelmo/artwork/ModalMask.h"

namespace pelmo {

ModalMask::ModalMask() {
    setName(u"modalMask");
    graphics().beginFill(0x0B1A2A, kAlpha);
    graphics().drawRect(0, 0, kWidth, kHeight);
    graphics().endFill();
}

}  // namespace pelmo
