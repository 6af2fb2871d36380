// What one large page message costs the host's memory on its way from the page's navigation to the values
// a host function receives. This binary counts every live byte handed out by operator new, and the peak
// (not malloc's: RapidJSON's reader behind our own uses it, and these records never reach it).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "pelmo/bridge/Base64.h"
#include "pelmo/bridge/CorlithBridge.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(void* p) {
    if (!p) throw std::bad_alloc();
    const std::size_t now =
        live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
    return p;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* alignedBlock(std::size_t n, std::align_val_t a) {
    const std::size_t align = static_cast<std::size_t>(a);
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(alignedBlock(n ? n : 1, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(alignedBlock(n ? n : 1, a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    return p ? counted(p) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    return p ? counted(p) : nullptr;
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

using namespace pelmo;

namespace {

constexpr std::size_t kRecord = 10 * 1024 * 1024;

struct Shape {
    const char* name;
    const char16_t* unit;  // the value is this, repeated to a record of kRecord bytes
    bool latin1;           // sent one byte per character (the page's form for text up to U+00FF)
};

}  // namespace

// A record is as large as its bytes on the wire (UTF-8, or one byte per character). From the navigation on,
// the host holds its address, then its bytes, then its values, each let go once the next is made.
TEST(DecodeMemory, ALargePageMessageCostsAtMostFourTimesItsRecord) {
    rt::sim::SimPlatform sim;
    sim.writeInstallFile("www/index.html", "<html><head></head><body>game</body></html>");
    CorlithDisk::setDebugMode(true);
    CorlithDisk::initialize(&sim.stage());
    auto view = std::make_shared<CorlithBridge>(0, 0, 320, 480);
    view->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    rt::String value;
    bool arrived = false;
    view->addCallback(u"asSetValue", [&](const rt::List& args) {
        arrived = args.at(0).get(u"value").asString() == value;
        return rt::Value();
    });

    const Shape shapes[] = {
        {"ASCII", u"x", false},
        {"JSON text inside a text", u"{\"a\":[1,\"b\"]}\n", false},
        {"Chinese", u"\u5c0f\u660e", false},
        {"an emoji", u"\U0001F3AE", false},
        {"Latin-1, one byte each", u"Zo\u00eb ", true},
        {"Latin-1 that is all high bytes", u"\u00e9", true},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        const rt::String unit(s.unit);
        // The unit as it stands in the record's JSON, escapes included.
        const rt::String quoted = rt::stringify(rt::Value(unit)).text;
        const std::size_t unitBytes = (s.latin1 ? quoted.size() : rt::toUtf8(quoted).size()) - 2;
        value.clear();
        for (std::size_t n = 0; n < kRecord / unitBytes; ++n) value += unit;
        const rt::String json =
            rt::stringify(rt::Value::record({{u"method", u"asSetValue"},
                                             {u"arguments", rt::Value::list({rt::Value::record(
                                                                {{u"key", u"k"}, {u"value", value}})})},
                                             {u"token", CorlithDisk::pageToken()}}))
                .text;
        std::string bytes;
        if (s.latin1) {
            for (char16_t c : json) bytes.push_back(char(c));
        } else {
            bytes = rt::toUtf8(json);
        }
        const rt::String address = CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]" + Base64::encode(bytes);
        arrived = false;

        const std::size_t before = live.load();
        peak.store(before);
        EXPECT_FALSE(sim.lastWebView()->pageNavigate(address));
        const std::size_t used = peak.load() - before;
        EXPECT_TRUE(arrived);
        EXPECT_LE(used, 4 * bytes.size()) << double(used) / double(bytes.size()) << " times the record";
    }
}
