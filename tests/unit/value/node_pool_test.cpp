// Values made on one thread and dropped on another, and threads that end with nodes kept for reuse.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/value/json.h"

namespace {

using rt::Value;

Value sample(int i) {
    return rt::parseJsonUtf8(R"({"id":)" + std::to_string(i) +
                             R"(,"name":"宠物 a longer name","tags":["a","b"]})")
        .value;
}

TEST(NodePool, ValuesCrossThreadsBothWaysAndOutliveTheThreadThatMadeThem) {
    std::vector<Value> made;
    for (int round = 0; round < 4; ++round) {
        std::thread maker([&] {
            for (int i = 0; i < 2000; ++i) made.push_back(sample(i));
        });
        maker.join();  // its kept nodes go with it; what it made lives on here
        std::vector<Value> handed = std::move(made);
        made.clear();
        std::thread dropper([&] {
            std::vector<Value> mine = std::move(handed);  // freed on this thread, kept by its pool
            for (int i = 0; i < 500; ++i) mine.push_back(sample(i));
        });
        dropper.join();
        for (int i = 0; i < 2000; ++i) made.push_back(sample(i));  // reuse on this thread
        ASSERT_EQ(u"宠物 a longer name", made[1999].get(u"name").asString());
        made.clear();
    }
    EXPECT_EQ(R"({"id":7,"name":"宠物 a longer name","tags":["a","b"]})", rt::stringifyUtf8(sample(7)));
}

}  // namespace
