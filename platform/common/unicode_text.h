// Unicode text services through ICU, shared by every device that has it.
#pragma once

#include "runtime/value/value.h"

namespace rt::common {

// Full Unicode lower-case mapping in the root locale (ECMAScript toLowerCase); it may change the length.
String lowerCase(StringView text);

}  // namespace rt::common
