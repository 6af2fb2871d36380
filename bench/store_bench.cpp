// The local store on SQLite: a flush of a store holding 10,000 keys (one key changed, every key changed)
// beside a bare SQLite transaction writing the same JSON text into the same kind of table, so the cost of
// serialising and the store's own work shows as a ratio (goal: at most 1.3). And the page's reads and
// writes through LocalStoreManager.
#include <benchmark/benchmark.h>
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

void fill(rt::Record& r, int generation) {
    for (int i = 0; i < kKeys; ++i)
        r.set(key(i),
              rt::Value::record({{u"level", i + generation}, {u"name", u"宠物" + rt::numberToString(i)}}));
}

// Store flush: changes one key (or all), then flush() — serialising the record and writing its row.
void storeFlush(benchmark::State& state, bool allChanged) {
    rt::sim::SimPlatform sim;
    auto store = sim.stores().open(u"bench");
    fill(*store->data(), 0);
    store->flush();
    int generation = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim.clock().runPending();
        ++generation;
        if (allChanged)
            fill(*store->data(), generation);
        else
            store->data()->set(key(generation % kKeys), rt::Value(generation));
        state.ResumeTiming();
        store->flush();
    }
    bytes = rt::stringifyUtf8(rt::Value(store->data())).size();
    state.counters["json_bytes"] = double(bytes);
}

// The floor: the same JSON text (made outside the timing) written by one prepared upsert in a
// transaction on a WAL database with the same settings.
void bareSqlite(benchmark::State& state, bool allChanged) {
    rt::sim::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "bare.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE stores (name TEXT NOT NULL, location TEXT NOT NULL, data TEXT NOT NULL,"
                 " PRIMARY KEY (name, location)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v3(db,
                       "INSERT INTO stores (name, location, data) VALUES ('bench', '/', ?1) "
                       "ON CONFLICT (name, location) DO UPDATE SET data = excluded.data",
                       -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    rt::Record r;
    fill(r, 0);
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        if (allChanged)
            fill(r, generation);
        else
            r.set(key(generation % kKeys), rt::Value(generation));
        std::string text = rt::stringifyUtf8(rt::Value(std::make_shared<rt::Record>(r)));
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(upsert, 1, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(upsert);
    sqlite3_close(db);
}

void BM_StoreFlushOneChanged(benchmark::State& s) { storeFlush(s, false); }
void BM_BareSqliteOneChanged(benchmark::State& s) { bareSqlite(s, false); }
void BM_StoreFlushAllChanged(benchmark::State& s) { storeFlush(s, true); }
void BM_BareSqliteAllChanged(benchmark::State& s) { bareSqlite(s, true); }
BENCHMARK(BM_StoreFlushOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFlushAllChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteAllChanged)->Unit(benchmark::kMillisecond);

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
