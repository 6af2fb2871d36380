// Shared set-up of the ObjectUtil tests: the simulated device and small builders of display nodes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pelmo/system/util/ObjectUtil.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/display.h"

namespace objects_test {

using pelmo::ObjectUtil;

struct ObjectsTest : ::testing::Test {
    rt::sim::SimPlatform sim;

    rt::Stage& stage() { return sim.stage(); }

    // A press and a release at a stage point, as a person's click.
    void click(double x, double y) {
        stage().pointerMove(x, y);
        stage().pointerDown(x, y);
        stage().pointerUp(x, y);
    }

    // n frames of the display loop.
    void frames(int n) {
        auto target = sim.clock().frameCount() + std::uint64_t(n);
        while (sim.clock().frameCount() < target) sim.clock().advance(1);
    }

    template <class T = rt::Sprite>
    static std::shared_ptr<T> box(double x, double y, double w, double h, std::uint32_t color = 0xFF0000,
                                  rt::String name = u"") {
        auto s = std::make_shared<T>();
        s->graphics().beginFill(color);
        s->graphics().drawRect(0, 0, w, h);
        s->graphics().endFill();
        s->setX(x);
        s->setY(y);
        if (!name.empty()) s->setName(std::move(name));
        return s;
    }

    // A digit clip: ten frames (frame d + 1 shows digit d).
    static std::shared_ptr<rt::MovieClip> digitClip(const rt::String& name, double width = 10) {
        auto mc = box<rt::MovieClip>(0, 0, width, 20, 0x000000, name);
        mc->setTotalFrames(10);
        return mc;
    }
};

}  // namespace objects_test
