/*
 * Writes developer traces to two places, both behind the same switch: the platform's debug log and
 * the remote trace client.
 */
#include "pelmo/lib/util/TraceUtil.h"

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/Redact.h"
#include "runtime/platform/platform.h"

namespace pelmo {

bool TraceUtil::enabled() { return GameConfig::isTrace; }

void TraceUtil::tracesList(const rt::Value* values, std::size_t count) {
    if (!enabled()) return;
    rt::String line;
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i].isNullish()) {
            line += u"null";
        } else {
            line += values[i].toString();
        }
    }
    // Masking works on the joined line, so a name ending one value and its secret starting the
    // next are still recognised as a pair.
    rt::Platform::current().debugLog(rt::toUtf8(redactSecrets(line)));
}

void TraceUtil::tracesWeb(std::int32_t level, const rt::Value& obj) {
    if (!enabled()) return;
    rt::TraceClient* client = rt::Platform::current().traceClient();
    // A platform may have no trace client; the call then does nothing.
    if (!client) return;
    if (obj.isString()) {
        client->trace(obj.asString());
    } else {
        client->dump(obj, 64, level);
    }
}

void TraceUtil::clearDebug() {
    if (!enabled()) return;
    if (rt::TraceClient* client = rt::Platform::current().traceClient()) client->clear();
}

}  // namespace pelmo
