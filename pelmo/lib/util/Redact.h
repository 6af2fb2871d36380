// Log lines never carry a login secret: the values of access_token, pay_token and openKey are masked
// wherever they appear as a JSON member or a key=value pair.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

inline constexpr const char16_t* kRedacted = u"***";

// The text with every secret value replaced by kRedacted; the rest unchanged.
rt::String redactSecrets(rt::StringView text);

}  // namespace pelmo
