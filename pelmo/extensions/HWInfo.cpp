#include "pelmo/extensions/HWInfo.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <random>

#include "pelmo/lib/util/Holders.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {

// `tried` is separate from `context` so that a failed creation is remembered too: with a null
// context and `tried` set, later queries give empty strings without asking the platform again.
struct Held {
    bool tried = false;
    std::shared_ptr<rt::ExtensionContext> context;
    std::shared_ptr<rt::LocalStore> store;  // open for the process, so the platform writes it at close
};
Held held;

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// "iPhone OS", white space, digits and dots, white space, then the model.
bool splitIosDescription(const rt::String& d, rt::String& os, rt::String& model) {
    // "iPhone OS 9.3.1 iPhone7,2" passes index 9 as white space, reads the version from 10 to 15
    // and gives "iPhone OS 9.3.1" and "iPhone7,2". Each part must be present. The outputs are
    // written only at the end, so a false return leaves them as they were.
    const rt::String head = u"iPhone OS";
    if (d.compare(0, head.size(), head) != 0) return false;
    std::size_t i = head.size(), n = d.size();
    std::size_t spaces = i;
    while (i < n && isSpace(d[i])) ++i;
    if (i == spaces) return false;
    std::size_t version = i;
    while (i < n && ((d[i] >= u'0' && d[i] <= u'9') || d[i] == u'.')) ++i;
    if (i == version) return false;
    std::size_t versionEnd = i;
    while (i < n && isSpace(d[i])) ++i;
    if (i == versionEnd || i >= n) return false;
    os = d.substr(0, versionEnd);
    model = d.substr(i);
    return true;
}

rt::LocalStore& store() {
    if (!held.store) held.store = rt::platform().stores().open(HWInfo::STORE_NAME);
    return *held.store;
}

// The shifts are 24, 16, 8 and 0, so 0x12345678 is stored as 12 34 56 78 on a processor of either
// byte order.
void putBigEndian32(std::uint8_t* out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = std::uint8_t(v >> (24 - 8 * k));
}

}  // namespace

rt::String HWInfo::query(const char16_t* functionName) {
    if (!held.tried) {
        held.tried = true;
        held.context = rt::platform().extensions().createContext(EXTENSION_ID, u"");
    }
    if (!held.context) return {};
    try {
        rt::Value v = held.context->call(functionName, {});
        // An answer of another type counts as no answer. Callers therefore see the same empty
        // string for a missing extension, a failed call and a non-string result.
        return v.isString() ? v.asString() : rt::String();
    } catch (const std::exception& e) {
        rt::platform().debugLog("com.zorezed.support.hwinfo " + rt::toUtf8(functionName) +
                                " failed: " + e.what());
        return {};
    }
}

HWInfo HWInfo::getHwInfo() {
    auto& device = rt::platform().device();
    HWInfo info;
    bool ios = device.manufacturer().find(u"iOS") != rt::String::npos;
    info.imei = query(u"getIMEI");
    info.cpuModel = device.cpuArchitecture();
    info.osVer = device.version();
    if (ios) {
        info.macAddress = query(u"getMacAddress");
        info.identifierForVendor = query(u"getIdentifierForVendor");
        info.identifierForAdvertising = query(u"getIdentifierForAdvertising");
        if (!splitIosDescription(device.os(), info.os, info.model)) {
            info.os = u"iPhone OS(Unkonwn Version)";
            info.model = u"IOS device(Unkown Model)";
        }
    } else {
        info.os = device.os();
        info.model = query(u"getModel");
        if (device.networkInfoSupported()) {
            // The first interface that reports an address wins, so the result depends on the
            // platform's order.
            for (const auto& i : device.networkInterfaces())
                if (!i.hardwareAddress.empty()) {
                    info.macAddress = i.hardwareAddress;
                    break;
                }
        } else {
            rt::platform().debugLog("network information is not supported");
        }
    }
    // The order is the priority: an IMEI, when there is one, wins over a MAC address, and the
    // vendor identifier is used last. `fakeUdid` is filled only when all five are empty.
    for (const rt::String* id : {&info.udid, &info.imei, &info.macAddress, &info.identifierForAdvertising,
                                 &info.identifierForVendor})
        if (!id->empty()) {
            info.uniqueId = *id;
            return info;
        }
    info.fakeUdid = randomId();
    info.uniqueId = info.fakeUdid;
    return info;
}

rt::String HWInfo::givenUniqueId() {
    rt::RecordRef data = store().data();
    rt::Value kept = data->get(GIVEN_ID_KEY);
    if (kept.isString() && !kept.asString().empty()) return kept.asString();
    rt::String id = getHwInfo().uniqueId;
    data->set(GIVEN_ID_KEY, rt::Value(id));
    store().flush();
    return id;
}

rt::String HWInfo::randomId() {
    rt::RecordRef data = store().data();
    rt::Value kept = data->get(STORE_KEY);
    if (kept.isString() && !kept.asString().empty()) return kept.asString();
    rt::String id = generateRandomId();
    data->set(STORE_KEY, rt::Value(id));
    // Written now rather than at the next normal close: a process killed first would otherwise give the
    // player a new id on the next start.
    store().flush();
    return id;
}

rt::String HWInfo::generateRandomId() {
    auto& p = rt::platform();
    // The clock value is mixed by XOR into both of the first two words and also scales the random
    // number below.
    std::uint32_t r = rt::toUint32(std::floor(p.clock().now()));
    std::uint8_t bytes[16];
    putBigEndian32(bytes, rt::toUint32(p.device().totalMemory()) ^ r);
    putBigEndian32(bytes + 4, rt::toUint32(double(p.clock().getTimer())) ^ r);
    static std::mt19937_64 engine{std::random_device{}()};
    double random = std::generate_canonical<double, 53>(engine);
    // Rounding in some standard libraries can make generate_canonical return exactly 1, so the
    // range is brought back to below 1.
    if (random >= 1) random = 0;
    // The bits of the double (memcpy: the browser build's C++ library has no std::bit_cast).
    const double scaled = random * double(r);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &scaled, sizeof bits);
    for (int k = 0; k < 8; ++k) bytes[8 + k] = std::uint8_t(bits >> (56 - 8 * k));
    rt::String out;
    out.reserve(36);
    for (int k = 0; k < 16; ++k) {
        // Two digits per byte put the dashes after 8, 12, 16 and 20 digits; with 32 digits and 4
        // dashes the text fills the 36 reserved places.
        if (k == 4 || k == 6 || k == 8 || k == 10) out += u'-';
        out += ALPHA_CHAR_CODES[bytes[k] >> 4];
        out += ALPHA_CHAR_CODES[bytes[k] & 0xF];
    }
    return out;
}

void HWInfo::reset() { held = Held{}; }
PELMO_SERVICE_RESET(HWInfo::reset);

}  // namespace pelmo
