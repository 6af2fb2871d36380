// PinyinUtil::toPinyin on 1 MB of mixed hanzi and ASCII, beside the npm package pinyin-pro converting the
// same text in the same run, and ArrayUtil::sortByPinYin of 100,000 names of two to four characters.
//
//   bench_pinyin_bench [--benchmark_* flags]
//
// The peer is bench/peers/pinyin_pro_peer.js, run as `node pinyin_pro_peer.js FILE`; install it once
// with `npm ci --prefix bench/peers`. NODE names another node binary and PELMO_BENCH_PEERS another peer
// folder. Without node or the installed package the peer's row is skipped and no ratio is printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pelmo/system/util/ArrayUtil.h"
#include "pelmo/system/util/PinyinUtil.h"
#include "pelmo/system/util/pinyin_data/code_table.h"
#include "runtime/value/json.h"
#include "runtime/value/value.h"

extern char** environ;

namespace fs = std::filesystem;
using pelmo::ArrayUtil;
using pelmo::PinyinUtil;

namespace {

constexpr std::size_t kTextBytes = 1 << 20;  // UTF-8 size of the mixed text
constexpr std::size_t kNames = 100000;

double gOwnRate = 0, gPeerRate = 0;

// The characters of GB2312 by kind, from the code table.
struct Pools {
    std::vector<char16_t> level1, level2, symbols;
    Pools() {
        for (std::size_t i = 0; i < pelmo::pinyin_data::kCodeTableSize; ++i) {
            const unsigned g = pelmo::pinyin_data::kCodeGb2312[i];
            const char16_t u = pelmo::pinyin_data::kCodeUnicode[i];
            (g < 0xB0A1 ? symbols : g <= 0xD7FB ? level1 : level2).push_back(u);
        }
    }
};
const Pools& pools() {
    static const Pools p;
    return p;
}

template <class T>
const T& pick(const std::vector<T>& v, std::mt19937& rng) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

// Runs of one to six hanzi (mostly level 1, some level 2 and symbols) between ASCII words, spaces and
// marks, about half hanzi by characters; deterministic.
const rt::String& mixedText() {
    static const rt::String text = [] {
        std::mt19937 rng(1);
        const Pools& p = pools();
        const std::vector<char16_t> ascii = [] {
            std::vector<char16_t> a;
            for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
                a.push_back(c);
            return a;
        }();
        const std::vector<char16_t> marks = {u' ', u' ', u' ', u',', u'.', u'!', u'?', u'-', u'\n', u'"'};
        rt::String s;
        std::size_t bytes = 0;
        std::uniform_int_distribution<int> runLength(1, 6), percent(0, 99);
        while (bytes < kTextBytes) {
            for (int n = runLength(rng); n > 0; --n) {
                const int r = percent(rng);
                s += r < 90 ? pick(p.level1, rng) : r < 97 ? pick(p.level2, rng) : pick(p.symbols, rng);
                bytes += 3;
            }
            for (int n = runLength(rng) + 1; n > 0; --n) {
                s += pick(ascii, rng);
                ++bytes;
            }
            s += pick(marks, rng);
            ++bytes;
        }
        return s;
    }();
    return text;
}

// Two to four level-1 hanzi each, in random order.
const rt::Value& names() {
    static const rt::Value list = [] {
        std::mt19937 rng(2);
        auto l = std::make_shared<rt::List>();
        l->reserve(kNames);
        std::uniform_int_distribution<int> length(2, 4);
        for (std::size_t i = 0; i < kNames; ++i) {
            rt::String name;
            for (int n = length(rng); n > 0; --n) name += pick(pools().level1, rng);
            l->emplace_back(std::move(name));
        }
        return rt::Value(l);
    }();
    return list;
}

void BM_toPinyin_1MB(benchmark::State& state) {
    const rt::String& text = mixedText();
    std::size_t outUnits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rt::String out = PinyinUtil::toPinyin(text);
        outUnits = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gOwnRate = static_cast<double>(state.iterations()) * static_cast<double>(text.size()) / secs;
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["chars"] = static_cast<double>(text.size());
    state.counters["out_units"] = static_cast<double>(outUnits);
}
BENCHMARK(BM_toPinyin_1MB)->Unit(benchmark::kMillisecond);

// Runs argv without a shell and gives back what it wrote to stdout, or nothing when it failed.
std::string runCapture(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return text;
}

void BM_pinyinPro_1MB(benchmark::State& state) {
    const char* peersEnv = std::getenv("PELMO_BENCH_PEERS");
    const fs::path peers = peersEnv ? fs::path(peersEnv) : fs::path(__FILE__).parent_path() / "peers";
    const char* nodeEnv = std::getenv("NODE");
    if (!fs::exists(peers / "node_modules" / "pinyin-pro")) {
        state.SkipWithError("pinyin-pro is not installed: run npm ci --prefix bench/peers");
        return;
    }
    // The very text toPinyin converts, as UTF-8.
    const fs::path file = fs::temp_directory_path() / ("pinyin_bench_" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream f(file, std::ios::binary);
        f << rt::toUtf8(mixedText());
    }
    for (auto _ : state) {
        const std::string out = runCapture(
            {nodeEnv ? nodeEnv : "node", (peers / "pinyin_pro_peer.js").string(), file.string(), "5"});
        rt::JsonParse parsed = rt::parseJsonUtf8(out);
        const rt::Value& r = parsed.value;
        if (!r.isRecord() || !r.get(u"secondsPerRun").isNumber()) {
            state.SkipWithError("the pinyin-pro peer did not run (is node on the PATH?)");
            break;
        }
        state.SetIterationTime(r.get(u"secondsPerRun").asNumber());
        gPeerRate = r.get(u"unitsPerSecond").asNumber();
        state.counters["chars/s"] = gPeerRate;
        state.counters["chars"] = r.get(u"units").asNumber();
        state.counters["out_units"] = r.get(u"outputLength").asNumber();
        state.SetLabel("pinyin-pro " + r.get(u"version").toUtf8() + ", mean of 5 runs after 2 warm-up runs");
    }
    fs::remove(file);
}
BENCHMARK(BM_pinyinPro_1MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_sortByPinYin_100k(benchmark::State& state) {
    const rt::Value& unsorted = names();
    for (auto _ : state) {
        state.PauseTiming();
        rt::Value list = ArrayUtil::clone(unsorted);
        state.ResumeTiming();
        ArrayUtil::sortByPinYin(list);
        benchmark::DoNotOptimize(list.asList().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNames));
}
BENCHMARK(BM_sortByPinYin_100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gOwnRate > 0 && gPeerRate > 0)
        std::printf("toPinyin / pinyin-pro on the same %zu characters: %.1fx (%.3g vs %.3g chars/s)\n",
                    mixedText().size(), gOwnRate / gPeerRate, gOwnRate, gPeerRate);
    return 0;
}
