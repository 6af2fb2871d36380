/*
 * Puts class-level holders and settings back to their load-time values. A listener registered
 * during static initialisation captures them at program start and restores them before each test;
 * resetServices() is the variant fixtures call themselves.
 */
#include "tests/support/holders.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pelmo/lib/util/Holders.h"
#include "pelmo/settings/Settings.h"

namespace pelmo::test {

namespace {

const Settings& loadedSettings() {
    // The first call fixes this copy, so it has to happen before a test installs other settings.
    static const Settings s = Settings::current();
    return s;
}

class HolderReset : public ::testing::EmptyTestEventListener {
    // After every static initialiser ran, so no value at load is taken twice.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        Holders::capture();
        loadedSettings();
    }
    void OnTestStart(const ::testing::TestInfo&) override { resetHolders(); }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HolderReset);
    return true;
}();

}  // namespace

void resetHolders() {
    Holders::restore();
    Settings::install(loadedSettings());
}

void resetServices() {
    Holders::resetServices();
    Settings::install(loadedSettings());
}

}  // namespace pelmo::test
