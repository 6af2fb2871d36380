#include "pelmo/lib/util/Diagnostics.h"

#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/lib/util/Holders.h"
#include "runtime/platform/platform.h"

namespace pelmo {

bool Diagnostics::devMode = false;
PELMO_KEEP(Diagnostics::devMode);

void Diagnostics::tell(const std::string& line, const std::string& advice) {
    if (!devMode) {
        rt::platform().debugLog(line);
        return;
    }
    rt::platform().debugLog(line + "; what to do: " + advice);
    // The panel cuts nothing in dev mode: it wraps its lines at its width.
    DebugTraceTextField::instance.setWrapping(true);
    DebugTraceTextField::instance.show(rt::fromUtf8(line + "\n→ " + advice));
}

}  // namespace pelmo
