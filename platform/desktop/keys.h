// Keys of the desktop keyboard as the device keys and key codes of the runtime.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace rt::desktop {

enum class DeviceKey { Back, Menu };

// Escape and the Back key are the device's Back key; F10 and the Menu key its Menu key.
std::optional<DeviceKey> deviceKeyOf(guint keyval);

// The runtime's key code (letters and digits as their upper-case character, the usual codes of the
// named keys); 0 for keys it has no code for.
unsigned keyCodeOf(guint keyval);

}  // namespace rt::desktop
