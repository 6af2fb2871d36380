// JSON throughput of the Value layer beside RapidJSON's own DOM on the same text, so that the cost of
// building and walking Values shows as a ratio. Throughput counts the UTF-8 size of the text for every
// variant, so the MB/s figures compare directly.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/value/json.h"

namespace {

using rt::String;
using rt::Value;

// A game-save-like record of about `target` bytes: nested records and lists, short keys, CJK and ASCII
// text, integers, fractions and flags.
Value makeRecord(std::size_t target) {
    static const char16_t* const names[] = {u"小白", u"Biscuit", u"豆豆", u"Mochi", u"旺财", u"Pepper"};
    // The loop below adds to this list after root has been built around it. Root has to hold this
    // same list and not a copy, since the loop's condition measures root and would otherwise never
    // see it grow.
    auto pets = std::make_shared<rt::List>();
    Value root =
        Value::record({{u"version", u"1.4.2"},
                       {u"player", Value::record({{u"id", u"3f2c9a7e-51d4-4b8e-9c11-2a6f0d7e8b90"},
                                                  {u"name", u"玩家一号"},
                                                  {u"level", 17},
                                                  {u"coins", 128450},
                                                  {u"guest", true}})},
                       {u"settings", Value::record({{u"music", 0.8}, {u"sfx", 0.65}, {u"lang", u"zh-CN"}})},
                       {u"pets", Value(pets)}});
    // The whole record is serialised again before each new pet, so building costs far more than
    // one stringify; that is affordable only because it happens outside any timed loop. The result
    // is at least `target` bytes and overshoots by less than one pet.
    for (int i = 0; rt::stringifyUtf8(root).size() < target; ++i) {
        auto tags =
            Value::list({u"rescued", i % 3 ? u"fed" : u"hungry", u"第" + rt::numberToString(i) + u"关"});
        // For i = 7 this gives Biscuit, health 0.57, x 259, y 637.25, not adopted, a null owner
        // and the tags rescued, fed and 第7关. The quarter in y keeps it a fraction for every i,
        // while x stays an integer.
        pets->push_back(Value::record({{u"id", i},
                                       {u"name", String(names[i % 6])},
                                       {u"health", 0.5 + (i % 50) / 100.0},
                                       {u"x", (i * 37) % 640},
                                       {u"y", (i * 91) % 960 + 0.25},
                                       {u"adopted", i % 2 == 0},
                                       {u"owner", i % 4 ? Value(nullptr) : Value(u"小明")},
                                       {u"tags", tags}}));
    }
    return root;
}

// A record of about `target` bytes that is mostly text: chat lines and notes with quotes, backslashes, line
// breaks and tabs to escape, CJK, and emoji (surrogate pairs), as a game's saved messages are.
Value makeTextRecord(std::size_t target) {
    static const char16_t* const lines[] = {u"他说：\"今天的关卡太难了！\" 然后笑了 😀",
                                            u"C:\\Games\\Brimsy\\save\tslot 2", u"第一行\n第二行\n第三行",
                                            u"ok \"quoted\" and \\slashes\\ 🐶🐱", u"小明：明天见～ 🎮"};
    auto messages = std::make_shared<rt::List>();
    Value root = Value::record({{u"messages", Value(messages)}});
    // Senders alternate and texts cycle through five lines, so the messages repeat after ten.
    for (int i = 0; rt::stringifyUtf8(root).size() < target; ++i)
        messages->push_back(
            Value::record({{u"from", i % 2 ? u"玩家一号" : u"Mochi"}, {u"text", String(lines[i % 5])}}));
    return root;
}

// One document in three forms. Both texts derive from `value`, so parsers and writers of either
// encoding work on the same content.
struct Sample {
    Value value;
    String text;
    std::string utf8;
};

const Sample& textSample() {
    static Sample s;
    // An empty text marks a sample not built yet; a stringified record has at least its braces, so
    // the build runs once and later calls reuse it.
    if (s.text.empty()) {
        s.value = makeTextRecord(100 * 1024);
        s.text = rt::stringify(s.value).text;
        s.utf8 = rt::toUtf8(s.text);
    }
    return s;
}

const Sample& sample(std::size_t target) {
    // One slot per size class, not per target: 1024 lands in `small` and 102400 in `large`. A
    // second size below 10000 would get whatever `small` already holds, so a new size needs a slot
    // of its own.
    static Sample small, large;
    // Has to come before the size test, because 0 is also below 10000 and would select `small`.
    if (target == 0) return textSample();  // the text-heavy document
    Sample& s = target < 10000 ? small : large;
    if (s.text.empty()) {
        s.value = makeRecord(target);
        s.text = rt::stringify(s.value).text;
        s.utf8 = rt::toUtf8(s.text);
    }
    return s;
}

void setRate(benchmark::State& state, const Sample& s) {
    // Called after the timed loop, when iterations() is final: 1,000 passes over 2,000 bytes
    // report 2,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
    // Shows the real size, as the generators stop somewhat past their target.
    state.counters["text_bytes"] = static_cast<double>(s.utf8.size());
}

using Doc16 = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

void BM_ParseValue(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto p = rt::parseJson(s.text);
        // A failed parse may stop early and look fast, so it ends the run instead of yielding a
        // figure.
        if (!p.ok()) std::abort();
        benchmark::DoNotOptimize(p.value);
    }
    setRate(state, s);
}

void BM_ParseValueUtf8(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto p = rt::parseJsonUtf8(s.utf8);
        if (!p.ok()) std::abort();
        benchmark::DoNotOptimize(p.value);
    }
    setRate(state, s);
}

// RapidJSON's own DOM on the same UTF-16 text, with its default parser (what a program would use).
void BM_RapidJsonDocUtf16(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so setting up and freeing the DOM is timed, just as the parsed
        // Value's lifetime is in BM_ParseValue.
        Doc16 d;
        d.Parse(s.text.c_str());
        if (d.HasParseError()) std::abort();
        benchmark::DoNotOptimize(d);
    }
    setRate(state, s);
}

void BM_RapidJsonDocUtf8(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(s.utf8.c_str());
        if (d.HasParseError()) std::abort();
        benchmark::DoNotOptimize(d);
    }
    setRate(state, s);
}

void BM_StringifyValue(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto t = rt::stringify(s.value);
        benchmark::DoNotOptimize(t.text);
    }
    setRate(state, s);
}

void BM_StringifyValueUtf8(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rt::stringifyUtf8(s.value));
    setRate(state, s);
}

void BM_RapidJsonWriteUtf8(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    rapidjson::Document d;
    // Parsed once ahead of the loop, so that only writing is timed.
    d.Parse(s.utf8.c_str());
    for (auto _ : state) {
        // A fresh buffer each pass makes its growth part of the cost, as stringifyUtf8 also
        // returns a new result per call.
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        d.Accept(w);
        benchmark::DoNotOptimize(buf.GetString());
    }
    setRate(state, s);
}

void BM_RapidJsonWriteUtf16(benchmark::State& state) {
    const Sample& s = sample(static_cast<std::size_t>(state.range(0)));
    Doc16 d;
    d.Parse(s.text.c_str());
    for (auto _ : state) {
        rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>> buf;
        // Both encodings are spelled out because Writer defaults to UTF-8 for source and target,
        // which does not fit Doc16's char16_t strings.
        rapidjson::Writer<decltype(buf), rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> w(buf);
        d.Accept(w);
        benchmark::DoNotOptimize(buf.GetString());
    }
    setRate(state, s);
}

constexpr int64_t k1K = 1024;
constexpr int64_t k100K = 100 * 1024;
constexpr int64_t kText = 0;  // the 100 KB text-heavy document

// The argument becomes part of the reported name, so the text-heavy document shows up as
// BM_ParseValue/0.
BENCHMARK(BM_ParseValue)->Arg(k1K)->Arg(k100K)->Arg(kText);
BENCHMARK(BM_ParseValueUtf8)->Arg(k1K)->Arg(k100K)->Arg(kText);
BENCHMARK(BM_RapidJsonDocUtf16)->Arg(k1K)->Arg(k100K)->Arg(kText);
BENCHMARK(BM_RapidJsonDocUtf8)->Arg(k1K)->Arg(k100K)->Arg(kText);
// Writers run on the two record sizes only. Each is registered next to its RapidJSON peer, so the
// rows to compare are printed together.
BENCHMARK(BM_StringifyValue)->Arg(k1K)->Arg(k100K);
BENCHMARK(BM_RapidJsonWriteUtf16)->Arg(k1K)->Arg(k100K);
BENCHMARK(BM_StringifyValueUtf8)->Arg(k1K)->Arg(k100K);
BENCHMARK(BM_RapidJsonWriteUtf8)->Arg(k1K)->Arg(k100K);

}  // namespace

BENCHMARK_MAIN();
