// Operations' results in assertions: ASSERT_TRUE(succeeded(files.writeText(p, u"x"))) shows the reason of
// a failure in the test's output.
#pragma once

#include <gtest/gtest.h>

#include "runtime/value/result.h"

namespace support {

template <class T>
::testing::AssertionResult succeeded(const rt::Result<T>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << r.error();
}

}  // namespace support
