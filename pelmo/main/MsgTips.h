// The sink for transient tips: it shows nothing.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

class MsgTips {
public:
    static void show(const rt::String&) {}
};

}  // namespace pelmo
