// "com.zorezed.support.hwinfo" on the desktop: no IMEI or phone identifiers; the model is the machine's
// DMI product name where it can be read.
#include <fstream>

#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/extensions/extensions.h"
#include "platform/desktop/extensions/provider_context.h"

namespace rt::desktop {

namespace {

String dmiProductName() {
    std::ifstream in("/sys/class/dmi/id/product_name");
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return fromUtf8(line);
}

}  // namespace

void registerHwInfoExtension(DesktopPlatform& p) {
    p.extensions().registerExtension(u"com.zorezed.support.hwinfo", [&p](const String&) {
        auto ctx = std::make_shared<ProviderContext>(u"com.zorezed.support.hwinfo", p.clock());
        for (const char16_t* name :
             {u"getIMEI", u"getMacAddress", u"getIdentifierForVendor", u"getIdentifierForAdvertising"})
            ctx->define(name, [](ProviderContext&, const List&) { return Value(u""); });
        ctx->define(u"getModel", [](ProviderContext&, const List&) { return Value(dmiProductName()); });
        return ctx;
    });
}

}  // namespace rt::desktop
