// What every window offers: showing it with data, and closing it.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

class IWindow {
public:
    virtual ~IWindow() = default;
    virtual void show(const rt::Value& data = {}) = 0;
    virtual void hide() = 0;
};

}  // namespace pelmo
