// Throughput of the system's UTF-8 codec and of StringUtil::replace on 10 MiB of UTF-16 text (5 Mi code
// units). Bytes processed count the argument's UTF-16 size, so the figures compare across variants.
#include <benchmark/benchmark.h>

#include "pelmo/system/util/StringUtil.h"

namespace {

using pelmo::StringUtil;
using rt::String;

constexpr std::size_t kUnits = 5u << 20;

// Every text comes out exactly kUnits long, so the variants run on equal input. The piece must not
// be empty, or the loop would never end.
String repeatTo(const String& piece) {
    String s;
    // The last append can pass kUnits by up to piece.size() - 1 units, so the reserve covers that
    // and the loop never reallocates.
    s.reserve(kUnits + piece.size());
    while (s.size() < kUnits) s += piece;
    s.resize(kUnits);
    return s;
}

// Built on the first call and kept. That call is made while the arguments of run() or runReplace()
// are evaluated, so building stays outside the timed loop.
const String& asciiText() {
    static const String s = repeatTo(u"The quick brown fox rescues the lazy dog; pets saved: 42.\n");
    return s;
}
const String& mixedText() {
    static const String s = repeatTo(u"玩家小白救出了3只小猫 and 2 puppies! 宠物救援 Brimsy \U0001F43E\n");
    return s;
}
const String& deviceIds() {
    static const String s = repeatTo(u"3f2c:9a7e-51d4-4b8e:9c11-2a6f0d7e8b90;");
    return s;
}
const String& htmlText() {
    static const String s = repeatTo(u"<p>Hello&nbsp;world, &nbsp;pets&amp;friends</p>\n");
    return s;
}

// The result is created and destroyed in each iteration, so its allocation is part of the measured
// time.
void run(benchmark::State& state, const String& text, String (*fn)(rt::StringView)) {
    for (auto _ : state) {
        String out = fn(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}

void BM_utf16to8_ascii(benchmark::State& s) { run(s, asciiText(), StringUtil::utf16to8); }
void BM_utf16to8_mixed(benchmark::State& s) { run(s, mixedText(), StringUtil::utf16to8); }
void BM_utf8to16_mixed(benchmark::State& state) {
    // Encoding happens before the timing starts. The bytes counted are those of this encoded
    // string, not of the kUnits text it came from.
    const String bytes = StringUtil::utf16to8(mixedText());
    run(state, bytes, StringUtil::utf8to16);
}

void runReplace(benchmark::State& state, const String& text, rt::StringView search, rt::StringView with) {
    for (auto _ : state) {
        String out = StringUtil::replace(text, search, with);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}

// The player-id edit on a text made of device ids: a short search that occurs every few units.
void BM_replace_colon(benchmark::State& s) { runReplace(s, deviceIds(), u":", u"_"); }
void BM_replace_entity(benchmark::State& s) { runReplace(s, htmlText(), u"&nbsp;", u" "); }
// The text holds no "@", so this measures the search alone.
void BM_replace_absent(benchmark::State& s) { runReplace(s, mixedText(), u"@@", u"_"); }
// One unit becomes six: a 58-unit sentence with 10 spaces grows to 108.
void BM_replace_grow(benchmark::State& s) { runReplace(s, asciiText(), u" ", u"&nbsp;"); }

}  // namespace

BENCHMARK(BM_utf16to8_ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_utf16to8_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_utf8to16_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_colon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_entity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_absent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_grow)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
