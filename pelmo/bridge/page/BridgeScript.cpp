/*
 * Hands out the page script embedded in the binary, as raw UTF-8 or as converted text.
 */
#include "pelmo/bridge/page/BridgeScript.h"

namespace resources {
extern const std::string_view corlith_bridge_js;
}

namespace pelmo {

std::string_view bridgeScriptUtf8() { return resources::corlith_bridge_js; }

rt::String bridgeScript() { return rt::fromUtf8(resources::corlith_bridge_js); }

}  // namespace pelmo
