// Shared set-up of the ObjectUtil tests: the simulated device and small builders of display nodes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pelmo/system/util/ObjectUtil.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/display.h"
#include "tests/support/display.h"

namespace objects_test {

using pelmo::ObjectUtil;
using pelmo::test::box;

struct ObjectsTest : ::testing::Test {
    rt::sim::SimPlatform sim;

    rt::Stage& stage() { return sim.stage(); }

    void click(double x, double y) { pelmo::test::click(stage(), x, y); }

    // n frames of the display loop (fewer when frames run out of work).
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            auto due = sim.clock().nextFrameDue();
            if (!due) return;
            sim.clock().advance(*due - sim.clock().time());
        }
    }

    // A digit clip: ten frames (frame d + 1 shows digit d).
    static std::shared_ptr<rt::MovieClip> digitClip(const rt::String& name, double width = 10) {
        auto mc = box<rt::MovieClip>(0, 0, width, 20, 0x000000, name);
        mc->setTotalFrames(10);
        return mc;
    }
};

}  // namespace objects_test
