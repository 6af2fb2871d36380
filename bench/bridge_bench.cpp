// Host side of the page bridge: one page message (the Base64 text of a call record) decoded and run,
// and one host-to-page call encoded. Items are messages.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <string>

#include "pelmo/bridge/Base64.h"
#include "pelmo/bridge/CorlithBridgeExternal.h"
#include "pelmo/config/GameConfig.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace {

// The same token is written into the record and set on the codec in BM_ParseCallBack, so both uses
// must keep reading this one constant.
constexpr const char* kToken = "9f3c2a7b6d1e4f08a5b2c3d4e5f60718";

// A record of about `size` bytes of JSON: one long text, or a list of small records (a saved game).
std::string record(std::size_t size, bool structured) {
    std::string head = R"({"method":"asSetValue","arguments":["jsObject",)";
    std::string tail = std::string(R"(],"token":")") + kToken + "\"}";
    std::string body;
    if (!structured) {
        body = "\"";
        // The 1 reserves the closing quote, so the text lands exactly on `size`: for 1024, a head
        // of 47, a tail of 45 and a body of 932 with both quotes. A `size` below 93 skips the loop
        // and gives a longer record with an empty text.
        while (head.size() + body.size() + tail.size() + 1 < size)
            body += "abcdefghijklmnopqrstuvwxyz0123456789 "[body.size() % 37];
        body += "\"";
    } else {
        body = "[";
        // The 40 leaves room for one more entry, its comma and the closing bracket. Entries here
        // take 25 to 29 bytes, so the record ends a little short of `size`, never over it.
        for (int i = 0; head.size() + body.size() + tail.size() + 40 < size; ++i) {
            if (i) body += ",";
            body += R"({"id":)" + std::to_string(i) + R"(,"lv":)" + std::to_string(i % 50) + R"(,"ok":true})";
        }
        body += "]";
    }
    return head + body + tail;
}

void BM_ParseCallBack(benchmark::State& state) {
    // Declared before the codec, so that the platform is destroyed after it.
    rt::sim::SimPlatform sim;
    pelmo::GameConfig::isTrace = false;
    pelmo::CorlithBridgeExternal codec([](const rt::String&) {});
    codec.setPageToken(rt::fromUtf8(kToken));
    std::size_t received = 0;
    codec.addCallback(u"asSetValue", [&](const rt::List& args) {
        received += args.size();
        return rt::Value();
    });
    // Encoded once outside the loop, so only the decoding and the dispatch are timed.
    const rt::String message = pelmo::Base64::encode(record(state.range(0), state.range(1) != 0));
    for (auto _ : state) codec.parseCallBack(message);
    // Each record carries two arguments, "jsObject" and the text or list, so every run adds 2. Any
    // other total means that messages were not run as expected, and the timing is reported as an
    // error.
    if (received != 2 * std::size_t(state.iterations())) state.SkipWithError("host function not run");
    state.SetItemsProcessed(state.iterations());
    // Counts the length of the Base64 message, not of the shorter JSON inside it.
    state.SetBytesProcessed(state.iterations() * message.size());
}
BENCHMARK(BM_ParseCallBack)
    ->ArgNames({"bytes", "structured"})
    ->Args({1 << 10, 0})
    ->Args({1 << 10, 1})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1});

// The floor of the row above: RapidJSON's own DOM parse of the record's JSON text.
void BM_RapidJsonOfMessage(benchmark::State& state) {
    const std::string json = record(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        // A new document each time, so its allocation and release are part of the figure.
        rapidjson::Document d;
        d.Parse(json.c_str(), json.size());
        // A failed parse stops early and would pass for a fast one.
        if (d.HasParseError()) std::abort();
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RapidJsonOfMessage)
    ->ArgNames({"bytes", "structured"})
    ->Args({1 << 10, 0})
    ->Args({1 << 10, 1})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1});

void BM_HostCall(benchmark::State& state) {
    rt::sim::SimPlatform sim;
    std::size_t sent = 0;
    pelmo::CorlithBridgeExternal codec([&](const rt::String& url) { sent += url.size(); });
    const auto parsed = rt::parseJsonUtf8(record(state.range(0), state.range(1) != 0));
    // The host sends the very arguments that the page's record carries, parsed before the timing
    // starts.
    const rt::List args = parsed.value.get(u"arguments").asList();
    for (auto _ : state) codec.call(u"initData", nullptr, args);
    benchmark::DoNotOptimize(sent);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostCall)
    ->ArgNames({"bytes", "structured"})
    ->Args({1 << 10, 0})
    ->Args({1 << 10, 1})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1});

void BM_Base64Decode(benchmark::State& state) {
    const rt::String text = pelmo::Base64::encode(std::string(state.range(0), 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(pelmo::Base64::decode(text));
    // The rate is per encoded character read, not per decoded byte.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Base64Decode)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
