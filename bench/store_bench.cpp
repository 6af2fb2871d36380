// The local store on SQLite: a flush of the page's record holding 1,000 to 1,000,000 keys (each a small
// record, as a page keeps its progress) after one key changed, beside a bare SQLite transaction upserting
// that key's JSON text into a table of as many rows (goal: at most 1.3); after every key changed, beside
// a bare transaction upserting every row. What the store holds in memory per key, beside the text it
// stores per key. And the page's reads and writes through LocalStoreManager.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <string>

#include "pelmo/managers/LocalStoreManager.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace {

constexpr int kKeys = 10000;

rt::String key(int i) { return u"key" + rt::numberToString(i); }

rt::Value entry(int i, int generation) {
    return rt::Value::record({{u"level", i + generation}, {u"name", u"宠物" + rt::numberToString(i)}});
}

void fill(rt::Record& r, int generation, int keys = kKeys) {
    for (int i = 0; i < keys; ++i) r.set(key(i), entry(i, generation));
}

// Store flush: changes one key of the page's record (or all), then flush().
void storeFlush(benchmark::State& state, bool allChanged) {
    const int keys = int(state.range(0));
    rt::sim::SimPlatform sim;
    auto store = sim.stores().open(u"bench");
    auto page = std::make_shared<rt::Record>();
    fill(*page, 0, keys);
    store->data()->set(u"jsObject", rt::Value(page));
    store->flush();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim.clock().runPending();
        ++generation;
        if (allChanged)
            fill(*page, generation, keys);
        else
            page->set(key(generation % keys), entry(generation % keys, generation));
        state.ResumeTiming();
        store->flush();
    }
}

// The floor: the same JSON texts (made outside the timing) upserted by one prepared statement in a
// transaction on a WAL database with the same settings, into a table of a row per key.
void bareSqlite(benchmark::State& state, bool allChanged) {
    const int keys = int(state.range(0));
    rt::sim::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "bare.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE kv (key TEXT NOT NULL PRIMARY KEY, data TEXT NOT NULL) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v3(
        db, "INSERT INTO kv (key, data) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET data = excluded.data",
        -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    auto put = [&](int i, int generation) {
        std::string k = rt::toUtf8(key(i)), text = rt::stringifyUtf8(entry(i, generation));
        sqlite3_bind_text(upsert, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(upsert, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
    };
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < keys; ++i) put(i, 0);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    int generation = 0;
    std::vector<std::pair<std::string, std::string>> texts;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        texts.clear();
        for (int i = allChanged ? 0 : generation % keys, n = allChanged ? keys : i + 1; i < n; ++i)
            texts.emplace_back(rt::toUtf8(key(i)), rt::stringifyUtf8(entry(i, generation)));
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [k, text] : texts) {
            sqlite3_bind_text(upsert, 1, k.data(), int(k.size()), SQLITE_STATIC);
            sqlite3_bind_text(upsert, 2, text.data(), int(text.size()), SQLITE_STATIC);
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(upsert);
    sqlite3_close(db);
}

void BM_StoreFlushOneChanged(benchmark::State& s) { storeFlush(s, false); }
void BM_BareSqliteOneChanged(benchmark::State& s) { bareSqlite(s, false); }
void BM_StoreFlushAllChanged(benchmark::State& s) { storeFlush(s, true); }
void BM_BareSqliteAllChanged(benchmark::State& s) { bareSqlite(s, true); }
BENCHMARK(BM_StoreFlushOneChanged)
    ->ArgName("keys")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSqliteOneChanged)
    ->ArgName("keys")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreFlushAllChanged)->ArgName("keys")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteAllChanged)->ArgName("keys")->Arg(10000)->Unit(benchmark::kMillisecond);

// What a store of that many keys holds in memory once opened, per key (heap in use after the open less
// before it), beside the JSON text it stores per key.
void BM_StoreMemory(benchmark::State& state) {
    const int keys = int(state.range(0));
    rt::sim::TempDir dir;
    std::size_t text = 0;
    {
        rt::sim::SimPlatform sim(rt::sim::SimFolders{.storage = dir.path()});
        auto store = sim.stores().open(u"bench");
        auto page = std::make_shared<rt::Record>();
        fill(*page, 0, keys);
        store->data()->set(u"jsObject", rt::Value(page));
        store->flush();
        text = rt::stringifyUtf8(rt::Value(store->data())).size();
    }
    for (auto _ : state) {
        rt::sim::SimPlatform sim(rt::sim::SimFolders{.storage = dir.path()});
        malloc_trim(0);
        std::size_t before = mallinfo2().uordblks;
        auto store = sim.stores().open(u"bench");
        store->flush();  // and a flush that found nothing changed
        std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_key"] = double(after - before) / keys;
        state.counters["text_per_key"] = double(text) / keys;
        state.counters["ratio"] = double(after - before) / double(text);
    }
}
BENCHMARK(BM_StoreMemory)
    ->ArgName("keys")
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What a flush adds to the floor: the store's record as JSON text, into a buffer kept between flushes.
void BM_StoreRecordText(benchmark::State& state) {
    rt::Record r;
    fill(r, 0);
    const rt::Value v(std::make_shared<rt::Record>(r));
    std::string text;
    for (auto _ : state) {
        rt::stringifyUtf8Into(v, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_StoreRecordText)->Unit(benchmark::kMillisecond);

// The same text from RapidJSON's own document and writer: what a general JSON library pays for it.
void BM_RapidJsonStoreRecordText(benchmark::State& state) {
    rt::Record r;
    fill(r, 0);
    rapidjson::Document doc;
    const std::string json = rt::stringifyUtf8(rt::Value(std::make_shared<rt::Record>(r)));
    doc.Parse(json.c_str(), json.size());
    rapidjson::StringBuffer buffer;
    for (auto _ : state) {
        buffer.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.GetSize()));
}
BENCHMARK(BM_RapidJsonStoreRecordText)->Unit(benchmark::kMillisecond);

// The page's operations on a record of 1,000 keys.
void BM_GetValue(benchmark::State& state) {
    rt::sim::SimPlatform sim;
    pelmo::LocalStoreManager::reset();
    pelmo::LocalStoreManager::initWithUser(u"jsObject");
    for (int i = 0; i < 1000; ++i) pelmo::LocalStoreManager::setValue(key(i), i);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pelmo::LocalStoreManager::getValue(key(i++ % 1000)));
    state.SetItemsProcessed(state.iterations());
    pelmo::LocalStoreManager::reset();
}
BENCHMARK(BM_GetValue);

void BM_SetMyValue(benchmark::State& state) {
    rt::sim::SimPlatform sim;
    pelmo::LocalStoreManager::reset();
    pelmo::LocalStoreManager::initWithUser(u"jsObject");
    int i = 0;
    for (auto _ : state) {
        pelmo::LocalStoreManager::setMyValue(key(i % 1000), i);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    pelmo::LocalStoreManager::reset();
}
BENCHMARK(BM_SetMyValue);

}  // namespace

BENCHMARK_MAIN();
