// Runs of the application on one storage folder: each run is a fresh simulated device and fresh
// managers over the same SQLite file, ended by a normal close or by a kill.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pelmo/extensions/CommonExtension.h"
#include "pelmo/extensions/HWInfo.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace store_test {

inline void resetManagers() {
    pelmo::LocalStoreManager::reset();
    pelmo::HWInfo::reset();
    pelmo::CommonExtension::reset();
    pelmo::LocalNotifyManage::reset();
}

inline std::string json(const rt::Value& v) { return rt::stringifyUtf8(v); }
inline rt::Value parse(const std::string& text) {
    auto r = rt::parseJsonUtf8(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.value;
}

class Runs : public ::testing::Test {
protected:
    void SetUp() override { resetManagers(); }
    void TearDown() override {
        resetManagers();
        sim.reset();
    }

    // A new run on the same storage.
    rt::sim::SimPlatform& start() {
        resetManagers();
        sim.reset();
        sim = std::make_unique<rt::sim::SimPlatform>(rt::sim::SimFolders{.storage = storage()});
        return *sim;
    }
    void closeNormally() {
        sim->app().exiting();
        resetManagers();
        sim.reset();
    }
    void kill() {
        sim->kill();
        resetManagers();
        sim.reset();
    }

    // What a later run finds in a store, as JSON.
    std::string stored(const rt::String& name = pelmo::LocalStoreManager::Name) {
        rt::sim::SimPlatform later(rt::sim::SimFolders{.storage = storage()});
        return json(rt::Value(later.stores().open(name)->data()));
    }
    // Puts a record on the disk as an earlier run would have left it.
    void seed(const std::string& record, const rt::String& name = pelmo::LocalStoreManager::Name) {
        rt::sim::SimPlatform earlier(rt::sim::SimFolders{.storage = storage()});
        auto s = earlier.stores().open(name);
        *s->data() = parse(record).asRecord();
        s->flush();
    }

    std::filesystem::path storage() const { return dir.path() / "storage"; }

    rt::sim::TempDir dir{"pelmo-store-"};
    std::unique_ptr<rt::sim::SimPlatform> sim;
};

}  // namespace store_test
