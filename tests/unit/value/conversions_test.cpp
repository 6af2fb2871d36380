// ECMAScript conversions: StringToNumber, ToInt32/ToUint32, Number::toString, ToString/ToNumber/ToBoolean
// of values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/value/value.h"

namespace {

using rt::Value;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// NaN equals nothing, itself included, so it needs its own check; 0 == -0 holds, so signbit is
// compared to tell the two zeros apart.
void expectSameNumber(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else {
        EXPECT_EQ(expected, actual) << what;
        EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what << " (sign of zero)";
    }
}

TEST(StringToNumber, FollowsTheStringNumericLiteralGrammar) {
    struct Case {
        const char16_t* text;
        double expected;
    };
    // The hex rows around 2^53 test rounding. 0x20000000000001 is 2^53 + 1, halfway between
    // 9007199254740992 and 9007199254740994, and goes to the one with the even mantissa; 2^53 + 3
    // goes up to 9007199254740996 for the same reason. Nine more hex digits ending in 1 push the
    // value just over the tie, so it rounds up to 9007199254740994, times 2^36. A sign is accepted
    // before a decimal or Infinity but not before a 0x prefix.
    const Case cases[] = {
        {u"", 0},
        {u"   ", 0},
        {u" \t\n\r\v\f\u00A0\uFEFF\u2028\u2029\u3000\u1680\u2000\u200A\u202F\u205F42\uFEFF ", 42},
        {u"\u180E"
         u"1",
         kNaN},  // no longer a space separator
        {u"\u200B"
         u"1",
         kNaN},  // zero width space is not white space
        {u"12", 12},
        {u"-12", -12},
        {u"+12", 12},
        {u"00012", 12},
        {u"-0", -0.0},
        {u"0.1", 0.1},
        {u".5", 0.5},
        {u"5.", 5},
        {u"+.5", 0.5},
        {u"-.5e1", -5},
        {u"1e3", 1000},
        {u"1E-3", 0.001},
        {u"1e+3", 1000},
        {u".", kNaN},
        {u"e1", kNaN},
        {u"1e", kNaN},
        {u"1e+", kNaN},
        {u"+-1", kNaN},
        {u"--1", kNaN},
        {u"1 2", kNaN},
        {u"12abc", kNaN},
        {u"1_000", kNaN},
        {u"\u0661", kNaN},  // Arabic-Indic digit one
        {u"Infinity", kInf},
        {u"+Infinity", kInf},
        {u"-Infinity", -kInf},
        {u"  Infinity  ", kInf},
        {u"infinity", kNaN},
        {u"INFINITY", kNaN},
        {u"Inf", kNaN},
        {u"NaN", kNaN},
        {u"0x1F", 31},
        {u"0X1f", 31},
        {u"0o17", 15},
        {u"0O17", 15},
        {u"0b101", 5},
        {u"0B101", 5},
        {u"0x", kNaN},
        {u"0b", kNaN},
        {u"0b2", kNaN},
        {u"0o8", kNaN},
        {u"0xG", kNaN},
        {u"-0x10", kNaN},
        {u"+0x10", kNaN},
        {u"0x1.5", kNaN},
        {u" 0x10 ", 16},
        {u"0x1fffffffffffff", 9007199254740991.0},
        {u"0x20000000000001", 9007199254740992.0},                           // tie rounds to even
        {u"0x20000000000003", 9007199254740996.0},                           // tie rounds to even
        {u"0x20000000000001000000001", 9007199254740994.0 * 68719476736.0},  // just above a tie
        {u"0x100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"0"
         u"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"0000000000000000000000000000000000000000000000000000000000000000000",
         kInf},
        {u"1e400", kInf},
        {u"-1e400", -kInf},
        {u"1e-400", 0},
        {u"-1e-400", -0.0},
        {u"2.2250738585072011e-308", 2.2250738585072011e-308},
        {u"4.9e-324", 4.9e-324},
        {u"1.7976931348623157e308", 1.7976931348623157e308},
        {u"1.7976931348623159e308", kInf},
        {u"0.0000001", 1e-7},
    };
    for (const auto& c : cases) {
        expectSameNumber(c.expected, rt::stringToNumber(c.text), rt::toUtf8(c.text));
    }
}

TEST(IntegerConversions, WrapModulo2To32) {
    struct Case {
        double x;
        std::int32_t i32;
        std::uint32_t u32;
    };
    // The fraction is cut toward zero first, then the integer is reduced modulo 2^32.
    // 12884901893.7 becomes 12884901893 = 3 * 4294967296 + 5, so both results are 5. -1.9 becomes
    // -1, which is 4294967295 unsigned. NaN and the infinities give 0, and so does 1e308, because
    // a double that large is a multiple of 2^32.
    const Case cases[] = {
        {0, 0, 0},
        {-0.0, 0, 0},
        {kNaN, 0, 0},
        {kInf, 0, 0},
        {-kInf, 0, 0},
        {1.9, 1, 1},
        {-1.9, -1, 4294967295u},
        {-0.5, 0, 0},
        {2147483647, 2147483647, 2147483647u},
        {2147483648.0, -2147483647 - 1, 2147483648u},
        {4294967295.0, -1, 4294967295u},
        {4294967296.0, 0, 0},
        {4294967297.0, 1, 1},
        {-1, -1, 4294967295u},
        {-2147483649.0, 2147483647, 2147483647u},
        {-4294967296.5, 0, 0},
        {12884901893.7, 5, 5},
        {9007199254740994.0, 2, 2},
        {1e20, 1661992960, 1661992960u},
        {-1e20, -1661992960, 2632974336u},
        {1e21, -559939584, 3735027712u},
        {1e308, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.i32, rt::toInt32(c.x)) << c.x;
        EXPECT_EQ(c.u32, rt::toUint32(c.x)) << c.x;
        EXPECT_EQ(c.i32, Value(c.x).toInt32()) << c.x;
        EXPECT_EQ(c.u32, Value(c.x).toUint32()) << c.x;
    }
    // The text reads as 4294967295, whose signed form is -1; text that is no number becomes NaN
    // and then 0.
    EXPECT_EQ(-1, Value(u" 0xFFFFFFFF ").toInt32());
    EXPECT_EQ(0, Value(u"abc").toInt32());
}

TEST(NumberToString, ShortestDigitsInEcmaScriptLayout) {
    struct Case {
        double x;
        const char* text;
    };
    // Plain digits are used from 1e-6 up to just under 1e21 and an exponent outside that range:
    // 1e20 is written with all its zeros, 1e21 as 1e+21. The digits are the fewest that read back
    // to the same double, which is why 123456789012345680000 ends in zeros. The sign of -0 is
    // lost.
    const Case cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0, "0"},
        {-0.0, "0"},
        {kNaN, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {-1.5, "-1.5"},
        {100, "100"},
        {123.456, "123.456"},
        {9007199254740992.0, "9007199254740992"},
        {2147483648.0, "2147483648"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {-1e21, "-1e+21"},
        {1e-6, "0.000001"},
        {0.000001234, "0.000001234"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {123e-20, "1.23e-18"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {4.35, "4.35"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, rt::numberToUtf8(c.x)) << c.text;
        EXPECT_EQ(rt::fromUtf8(c.text), rt::numberToString(c.x)) << c.text;
        EXPECT_EQ(rt::fromUtf8(c.text), Value(c.x).toString()) << c.text;
    }
}

TEST(NumberToString, ReadsBackToTheSameNumber) {
    // A spread of magnitudes and awkward fractions; the text must parse back exactly.
    double x = 1e-320;
    // x starts as a subnormal and grows by about the square root of 2 each step, so 2000 steps
    // multiply it by about 2^1000 and it ends near 1e-19, well short of overflow.
    for (int i = 0; i < 2000; ++i) {
        expectSameNumber(x, rt::stringToNumber(rt::numberToString(x)), rt::numberToUtf8(x));
        expectSameNumber(-x / 3, rt::stringToNumber(rt::numberToString(-x / 3)), rt::numberToUtf8(-x / 3));
        x *= 1.4142135623730951;
    }
}

TEST(ValueConversions, ToStringToNumberAndToBooleanOfEveryType) {
    auto cyclic = Value::list({1});
    // The list now holds itself as its second member. In text that inner reference comes out
    // empty, which gives "1," instead of endless recursion.
    cyclic.asList().push_back(cyclic);
    struct Case {
        Value v;
        const char* string;
        double number;
        bool boolean;
        const char* type;
    };
    // A list's text is its members' texts joined by commas, with null and undefined as empty text
    // and inner lists flattened. Its number is read from that text: a list of "5" gives 5, an
    // empty list gives empty text and so 0, and "1,2" is NaN. Lists and records are true even when
    // empty, while of the strings here only the empty one is false.
    const Case cases[] = {
        {Value(), "undefined", kNaN, false, "undefined"},
        {Value(nullptr), "null", 0, false, "object"},
        {Value(true), "true", 1, true, "boolean"},
        {Value(false), "false", 0, false, "boolean"},
        {Value(0), "0", 0, false, "number"},
        {Value(-0.0), "0", -0.0, false, "number"},
        {Value(kNaN), "NaN", kNaN, false, "number"},
        {Value(-2.5), "-2.5", -2.5, true, "number"},
        {Value(u""), "", 0, false, "string"},
        {Value(u"0"), "0", 0, true, "string"},
        {Value(u" "), " ", 0, true, "string"},
        {Value(u"false"), "false", kNaN, true, "string"},
        {Value::list(), "", 0, true, "object"},
        {Value::list({u"5"}), "5", 5, true, "object"},
        {Value::list({1, 2}), "1,2", kNaN, true, "object"},
        {Value::list({1, Value::list({2, 3}), nullptr, Value(), u"a", Value::record()}),
         "1,2,3,,,a,[object Object]", kNaN, true, "object"},
        {Value::list({Value::list({Value::list({})})}), "", 0, true, "object"},
        {cyclic, "1,", kNaN, true, "object"},
        {Value::record(), "[object Object]", kNaN, true, "object"},
        {Value::record({{u"a", 1}}), "[object Object]", kNaN, true, "object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::fromUtf8(c.string), c.v.toString()) << c.string;
        EXPECT_EQ(c.string, c.v.toUtf8()) << c.string;
        // -0 prints as 0 but must stay -0 as a number, so the sign of zero is compared here too.
        expectSameNumber(c.number, c.v.toNumber(), c.string);
        EXPECT_EQ(c.boolean, c.v.toBoolean()) << c.string;
        EXPECT_STREQ(c.type, c.v.typeOf()) << c.string;
    }
    cyclic.asList().clear();  // break the cycle so the list is released
}

TEST(ValueConversions, Utf8TextOfLoneSurrogatesIsReplaced) {
    // The lone 0xD800 becomes U+FFFD, whose UTF-8 bytes are EF BF BD. The literals are split
    // because a hex escape takes in the hex digits that follow it, and b is one.
    EXPECT_EQ(
        "a\xEF\xBF\xBD"
        "b",
        Value(rt::String(u"a\xD800"
                         u"b"))
            .toUtf8());
}

TEST(ValueAccess, ExactAccessorsCheckTheType) {
    // These accessors do not convert: 1.5 has a text through toString, yet asString raises.
    Value n(1.5);
    EXPECT_EQ(1.5, n.asNumber());
    EXPECT_THROW(n.asString(), rt::TypeError);
    EXPECT_THROW(n.asBool(), rt::TypeError);
    EXPECT_THROW(n.asList(), rt::TypeError);
    EXPECT_THROW(n.asRecord(), rt::TypeError);
    EXPECT_THROW(Value().asNumber(), rt::TypeError);
    try {
        Value(u"x").asNumber();
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ("TypeError", e.name());
        // rfind from position 0 matches at the very start or not at all, so 0 means the text
        // begins with the prefix.
        EXPECT_EQ(0u, e.toString().rfind("TypeError: ", 0));
    }
    // A null list or record reference becomes the null value, not a list with nothing behind it.
    EXPECT_TRUE(Value(rt::ListRef()).isNull());
    EXPECT_TRUE(Value(rt::RecordRef()).isNull());
    EXPECT_EQ(u"é", Value("\xC3\xA9").asString());  // UTF-8 literal converted
    EXPECT_EQ(u"é", Value(std::string("\xC3\xA9")).asString());
}

TEST(ValueAccess, ListsAndRecordsAreSharedByReference) {
    Value list = Value::list({1, u"two"});
    Value alias = list;
    alias.asList().push_back(3);
    EXPECT_EQ(3u, list.asList().size());
    EXPECT_EQ(3, list.at(2).asNumber());
    // A list takes an index as text if it is written canonically: "1" finds the second member,
    // while "01" is just an unknown key.
    EXPECT_EQ(u"two", list.get(u"1").asString());
    EXPECT_EQ(3, list.get(u"length").asNumber());
    EXPECT_TRUE(list.get(u"01").isUndefined());
    EXPECT_TRUE(list.at(7).isUndefined());

    Value rec = Value::record({{u"a", 1}, {u"5", u"five"}});
    Value sameRec = rec;
    sameRec.asRecord().set(u"b", true);
    EXPECT_TRUE(rec.get(u"b").asBool());
    // On a record the number 5 is looked up as the key "5".
    EXPECT_EQ(u"five", rec.at(5).asString());
    EXPECT_TRUE(rec.get(u"zz").isUndefined());
    // Reading a member of a number or a string gives undefined instead of raising.
    EXPECT_TRUE(Value(3).get(u"a").isUndefined());
    EXPECT_TRUE(Value(u"abc").at(0).isUndefined());
}

TEST(ValueAccess, DeepNestingIsReleasedWithoutRecursion) {
    Value root = Value::list();
    Value cur = root;
    for (int i = 0; i < 200000; ++i) {
        // Even steps add a record and odd ones a list, so the release has to cope with both kinds
        // along one chain.
        Value next = i % 2 ? Value::list() : Value::record();
        if (cur.isList())
            cur.asList().push_back(next);
        else
            cur.asRecord().set(u"k", next);
        cur = next;
    }
    // cur still refers to the innermost value. With it gone, root is the last outside reference,
    // and dropping root releases the whole chain at once.
    cur = Value();
    root = Value();  // would overflow the stack if members were released recursively
    SUCCEED();
}

}  // namespace
