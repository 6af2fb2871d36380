// The display tests run on the simulated device, its screen at 640 x 480.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"
#include "runtime/display/display.h"
#include "tests/support/display.h"

namespace rt::test {

using pelmo::test::box;
using pelmo::test::EventTranscript;
using pelmo::test::nameOf;
using pelmo::test::phaseName;

class DisplayTest : public ::testing::Test {
protected:
    DisplayTest() { sim_.setScreen(640, 480); }
    sim::SimPlatform& plat() { return sim_; }
    Stage& stage() { return sim_.stage(); }

private:
    sim::SimPlatform sim_;
};

}  // namespace rt::test
