// IsLooselyEqual, IsStrictlyEqual and SameValue.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/value/value.h"

namespace {

using rt::Value;

const double kNaN = std::nan("");

// what labels the row when it fails; the flags are the expected results of ==, === and SameValue.
struct Case {
    const char* what;
    Value a, b;
    bool loose, strict, same;
};

TEST(Equality, TableOfEcmaScriptResults) {
    // Named so that a row can hold one object on both sides. Calls to Value::list or Value::record
    // inside a row build separate objects, which are unequal even with equal contents.
    Value list = Value::list({1});
    Value rec = Value::record({{u"a", 1}});
    // Loose comparison pairs null and undefined with each other but with no other value in the
    // table. Booleans compare as numbers, so true equals '1' but not 'true', which reads as NaN.
    // Against a primitive, a list or record is compared by its text: [null] becomes '' and [1]
    // equals true through '1' and 1. Strict equality and SameValue part ways on two rows: NaN is
    // the same value as itself though not strictly equal, and 0 and -0 are strictly equal though
    // not the same value.
    const Case cases[] = {
        {"undefined, undefined", Value(), Value(), true, true, true},
        {"null, undefined", nullptr, Value(), true, false, false},
        {"undefined, null", Value(), nullptr, true, false, false},
        {"null, 0", nullptr, 0, false, false, false},
        {"undefined, 0", Value(), 0, false, false, false},
        {"null, false", nullptr, false, false, false, false},
        {"undefined, ''", Value(), u"", false, false, false},
        {"null, {}", nullptr, Value::record(), false, false, false},
        {"'1', 1", u"1", 1, true, false, false},
        {"1, '1.0'", 1, u"1.0", true, false, false},
        {"16, '0x10'", 16, u"0x10", true, false, false},
        {"'', 0", u"", 0, true, false, false},
        {"' \\n', 0", u" \n", 0, true, false, false},
        {"'abc', NaN", u"abc", kNaN, false, false, false},
        {"true, '1'", true, u"1", true, false, false},
        {"true, 'true'", true, u"true", false, false, false},
        {"false, '0'", false, u"0", true, false, false},
        {"false, ''", false, u"", true, false, false},
        {"true, 1", true, 1, true, false, false},
        {"true, 2", true, 2, false, false, false},
        {"[1], '1'", Value::list({1}), u"1", true, false, false},
        {"[1], 1", Value::list({1}), 1, true, false, false},
        {"[1], true", Value::list({1}), true, true, false, false},
        {"[], ''", Value::list(), u"", true, false, false},
        {"[], 0", Value::list(), 0, true, false, false},
        {"[], false", Value::list(), false, true, false, false},
        {"[0], false", Value::list({0}), false, true, false, false},
        {"[null], ''", Value::list({nullptr}), u"", true, false, false},
        {"[undefined], 0", Value::list({Value()}), 0, true, false, false},
        {"[1,2], '1,2'", Value::list({1, 2}), u"1,2", true, false, false},
        {"'1,2', [1,2]", u"1,2", Value::list({1, 2}), true, false, false},
        {"[[1,2],3], '1,2,3'", Value::list({Value::list({1, 2}), 3}), u"1,2,3", true, false, false},
        {"{}, '[object Object]'", Value::record(), u"[object Object]", true, false, false},
        {"{}, 1", Value::record(), 1, false, false, false},
        {"{}, true", Value::record(), true, false, false, false},
        {"[], null", Value::list(), nullptr, false, false, false},
        {"NaN, NaN", kNaN, kNaN, false, false, true},
        {"0, -0", 0, -0.0, true, true, false},
        {"'a', 'a'", u"a", u"a", true, true, true},
        {"'abc', 'abd'", u"abc", u"abd", false, false, false},
        {"'1', '1.0'", u"1", u"1.0", false, false, false},
        {"list, same list", list, list, true, true, true},
        {"[], []", Value::list(), Value::list(), false, false, false},
        {"[1], [1]", Value::list({1}), Value::list({1}), false, false, false},
        {"record, same record", rec, rec, true, true, true},
        {"{a:1}, {a:1}", Value::record({{u"a", 1}}), Value::record({{u"a", 1}}), false, false, false},
        {"[], {}", Value::list(), Value::record(), false, false, false},
        {"true, true", true, true, true, true, true},
        {"true, false", true, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.loose, rt::looseEquals(c.a, c.b)) << "== " << c.what;
        // Swapping the operands makes the conversion start from the other side; the answer must
        // not change.
        EXPECT_EQ(c.loose, rt::looseEquals(c.b, c.a)) << "== (swapped) " << c.what;
        EXPECT_EQ(c.strict, rt::strictEquals(c.a, c.b)) << "=== " << c.what;
        EXPECT_EQ(c.same, rt::sameValue(c.a, c.b)) << "SameValue " << c.what;
    }
}

TEST(Equality, CopiesOfAnObjectAreTheSameObject) {
    Value a = Value::list();
    Value b = a;
    EXPECT_TRUE(rt::strictEquals(a, b));
    // identity tells objects apart; a number has none and gives null.
    EXPECT_EQ(a.identity(), b.identity());
    EXPECT_EQ(nullptr, Value(1).identity());
}

TEST(Equality, DeeplyNestedListComparesWithoutRecursion) {
    Value root = Value::list();
    Value cur = root;
    // 100000 levels would be likely to exhaust the stack if the comparison or the text conversion
    // called itself for each level.
    for (int i = 0; i < 100000; ++i) {
        Value next = Value::list();
        cur.asList().push_back(next);
        cur = next;
    }
    cur.asList().push_back(7);
    // The nesting leaves no trace in the joined text, so the chain reads as "7", and that equals
    // the number 7.
    EXPECT_TRUE(rt::looseEquals(root, Value(7)));
    EXPECT_EQ(u"7", root.toString());
}

}  // namespace
