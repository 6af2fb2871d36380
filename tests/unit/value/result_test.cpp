// The result type of operations that can fail.
#include "runtime/value/result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

rt::Result<int> half(int n) {
    if (n % 2) return rt::failure(std::to_string(n) + " is odd");
    return n / 2;
}

}  // namespace

TEST(Result, AValueOrAFailureWithItsReason) {
    auto even = half(8);
    ASSERT_TRUE(even.ok());
    EXPECT_EQ(*even, 4);
    EXPECT_EQ(even.error(), "");

    auto odd = half(7);
    EXPECT_FALSE(odd);
    EXPECT_EQ(odd.error(), "7 is odd");
    EXPECT_EQ(odd.valueOr(-1), -1);
    // Asking the value of a failure is the caller's fault, and says which failure it was.
    try {
        (void)odd.value();
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("7 is odd"), std::string::npos) << e.what();
    }
}

TEST(Result, AFailureWithoutTextIsStillAFailure) {
    rt::Result<> silent = rt::failure("");
    EXPECT_FALSE(silent.ok());
    rt::Result<std::string> empty = rt::failure("");
    EXPECT_FALSE(empty.ok());
    rt::Result<std::string> emptyValue = std::string();
    EXPECT_TRUE(emptyValue.ok()) << "an empty value is a value";
    EXPECT_TRUE(rt::Result<>().ok());
}
