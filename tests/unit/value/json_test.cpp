// JSON.parse / JSON.stringify behaviour of parseJson and stringify.
#include "runtime/value/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "runtime/value/value_detail.h"

namespace {

using rt::String;
using rt::StringView;
using rt::Value;

String text(const char* utf8) { return rt::fromUtf8(utf8); }

// Parses a text and prints it again. Failures come back as text beginning with ERROR, so the table
// comparison shows the reason instead of a bare mismatch.
std::string roundTrip(const String& in) {
    auto p = rt::parseJson(in);
    if (!p) return "ERROR " + p.error;
    auto out = rt::stringify(p.value);
    if (!out.ok()) return "ERROR " + out.error;
    // The UTF-8 writer gives the same text, byte for byte.
    const std::string utf8 = rt::stringifyUtf8(p.value);
    // Returned in place of the JSON, so that the row fails and shows the UTF-8 form.
    if (utf8 != rt::toUtf8(out.text)) return "UTF-8 TEXT DIFFERS " + utf8;
    return rt::toUtf8(out.text, true);
}

TEST(Json, RoundTripsAsTheScriptingRuntimeDoes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Keys that are array indices come first in ascending order, then the rest in order of first
    // appearance: b, a, 1, 0 is written 0, 1, b, a. A repeated key keeps its first place and takes
    // its last value. 18446744073709551615 is 2^64 - 1, which a double holds as 2^64; its shortest
    // digits give 18446744073709552000. Numbers too large for a double parse as infinity, which
    // JSON cannot write, so they come out as null.
    const Case cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":"x"})", R"({"a":1,"b":[true,false,null],"c":"x"})"},
        {" \t\r\n [ 1 , { } , [ ] ] \n", "[1,{},[]]"},
        {R"([1.5,-0,1e21,1E-7,0.1,100,-2.5e-3])", "[1.5,0,1e+21,1e-7,0.1,100,-0.0025]"},
        {"123", "123"},
        {R"("top")", R"("top")"},
        {"null", "null"},
        {R"([18446744073709551615,18446744073709551616,9007199254740993])",
         "[18446744073709552000,18446744073709552000,9007199254740992]"},
        {"[123456789012345678901234567890]", "[1.2345678901234568e+29]"},
        {"[2.2250738585072011e-308,4.9e-324,1.7976931348623157e308]",
         "[2.225073858507201e-308,5e-324,1.7976931348623157e+308]"},
        {"[1e400,-1e400,1.7976931348623159e308,0e400,1e-400,0.1e310,10e308]",
         "[null,null,null,0,0,null,null]"},
        {R"({"b":1,"a":2,"1":3,"0":4})", R"({"0":4,"1":3,"b":1,"a":2})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":{"x":1},"b":2,"a":[3],"1":0,"1":{}})", R"({"1":{},"a":[3],"b":2})"},
        {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,)"
         R"("k12":12,"k13":13,"k1":"x","k0":null,"k14":14})",
         R"({"k0":null,"k1":"x","k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,)"
         R"("k12":12,"k13":13,"k14":14})"},
        {R"({"__proto__":1})", R"({"__proto__":1})"},
        {R"(["\b\f\n\r\t\"\\\/"])", R"(["\b\f\n\r\t\"\\/"])"},
        {R"(["\u0000\u0001\u001f\u000B\u000e\u007f"])", "[\"\\u0000\\u0001\\u001f\\u000b\\u000e\x7f\"]"},
        {R"(["\u4e2d\u6587","中文"])", R"(["中文","中文"])"},
        {R"(["\ud83d\ude00","😀"])", R"(["😀","😀"])"},
        {R"(["\u2028\u2029"])", "[\"\xE2\x80\xA8\xE2\x80\xA9\"]"},
        // Lone surrogates, escaped on the way in, come back out as lower-case escapes.
        {R"(["\ud800","\uDC00","\uD800\u0041","\uDBFF\uDBFF\uDFFF","x\uDFFFy"])",
         R"(["\ud800","\udc00","\ud800A","\udbff􏿿","x\udfffy"])"},
        {R"({"\ud800":1,"k\uDC01":[1e400]})", R"({"\ud800":1,"k\udc01":[null]})"},
        {R"({"中\u000b":["文\ud800",0.5,"\u001a字"]})", R"({"中\u000b":["文\ud800",0.5,"\u001a字"]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, roundTrip(text(c.in))) << c.in;
}

TEST(Json, NumbersAreCorrectlyRounded) {
    struct Case {
        const char* in;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"0.1", 0.1},
        {"-0", -0.0},
        {"-0.0e5", -0.0},
        {"-1e-400", -0.0},
        {"2.2250738585072012e-308", 2.2250738585072014e-308},
        {"7.3177701707893310e+15", 7.3177701707893310e+15},
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"-1e400", -inf},
        // Short literals (one exact operation) beside the edges of that path.
        {"0.65", 0.65},
        {"-12.5e3", -12500.0},
        {"1.5E-2", 0.015},
        {"123456789012345e-22", 123456789012345e-22},
        {"999999999999999e22", 999999999999999e22},
        {"1234567890123456e-5", 1234567890123456e-5},
        {"0.0000000000000000000001234", 1.234e-22},
        {"1e23", 1e23},
        {"0.000e-3", 0.0},
        {"0.00000000000000000000000000000000000000000000000000001e360", 1e307},
        // Long mantissas that a naive or approximate conversion gets an ulp wrong, and an overflow
        // that RapidJSON itself does not flag as too big.
        {"44304459656421524898e-198", 4.430445965642152e-179},
        {"3356392286372036523504850879e-237", 3.356392286372036e-210},
        {"4761352345848076199564835236347.298653419e-135", 4.761352345848076e-105},
        {"6653756446694662003398954198792382243e308", inf},
        // Exponents past any int, as JSON.parse reads them.
        {"1e99999999999", inf},
        {"-1E+99999999999", -inf},
        {"1e-99999999999", 0.0},
        {"-1.5e-99999999999", -0.0},
        {"0e99999999999", 0.0},
        {"12.5e00000000000000000001", 125.0},
    };
    for (const auto& c : cases) {
        auto p = rt::parseJson(text(c.in));
        ASSERT_TRUE(p.ok()) << c.in << ": " << p.error;
        EXPECT_EQ(c.expected, p.value.asNumber()) << c.in;
        EXPECT_EQ(std::signbit(c.expected), std::signbit(p.value.asNumber())) << c.in;
    }
    // An integer part of 400 digits scaled back down by its exponent.
    auto p = rt::parseJson(text(("1" + std::string(400, '0') + "e-390").c_str()));
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(1e10, p.value.asNumber());
}

TEST(Json, RawLoneSurrogatesInTheTextPassThrough) {
    // The literals are split after \xD800 because the escape would otherwise take the b as one
    // more hex digit.
    const String in =
        u"[\"a\xD800"
        u"b\",\"\xDC00\",\"\xD83D\xDE00\"]";
    auto p = rt::parseJson(in);
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(String(u"a\xD800"
                     u"b"),
              p.value.at(0).asString());
    EXPECT_EQ(String(u"\xDC00"), p.value.at(1).asString());
    EXPECT_EQ(String(u"\xD83D\xDE00"), p.value.at(2).asString());
    // Lone surrogates, raw on the way in, are written as escapes, while the valid pair stays as it
    // is.
    EXPECT_EQ(u"[\"a\\ud800b\",\"\\udc00\",\"\xD83D\xDE00\"]", rt::stringify(p.value).text);
}

TEST(Json, Utf8EntryPoints) {
    auto p = rt::parseJsonUtf8(R"({"名字":"小明","emoji":"🐶","n":[1,2]})");
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(u"小明", p.value.get(u"名字").asString());
    EXPECT_EQ(u"\U0001F436", p.value.get(u"emoji").asString());
    EXPECT_EQ(R"({"名字":"小明","emoji":"🐶","n":[1,2]})", rt::stringifyUtf8(p.value));
    // undefined has no JSON form; this call reports that as empty text.
    EXPECT_EQ("", rt::stringifyUtf8(Value()));
    // 0xFF stands where a value should, outside a string, so it is an error and not a replacement
    // character in some text.
    EXPECT_FALSE(rt::parseJsonUtf8("{\"a\":\xFF}").ok());
}

// Bytes are read as their decoded text would be: same values, same errors and offsets.
TEST(Json, Utf8TextReadsAsItsDecodedText) {
    const std::string cases[] = {
        R"({"k":"中文😀","n":[1.5,-0,1e21,0.1,9007199254740993]})",
        "[\"\xFF\"]",               // not UTF-8 inside a string
        "[\"a\xC3\"]",              // truncated sequence
        "[\"\xC0\xAF\"]",           // overlong
        "[\"\xED\xA0\x80\"]",       // an encoded surrogate
        "[\"\xF4\x90\x80\x80\"]",   // beyond U+10FFFF
        "\xEF\xBB\xBF[1]",          // byte order mark
        R"(["\ud800","\uDC00x"])",  // lone surrogate escapes
        "[1e400,-1e400,1e-400]",    // beyond the double range
        "[-1e99999999999]",         // an exponent past any int
        std::string("[1]\0", 4),    // NUL after the value
        R"({"a":1,"a":2})",
        "[1,]",
        "{\"中\":tru}",
        "",
    };
    for (const auto& c : cases) {
        auto direct = rt::parseJsonUtf8(c);
        auto decoded = rt::parseJson(rt::fromUtf8(c));
        EXPECT_EQ(decoded.error, direct.error) << c;
        EXPECT_EQ(rt::stringify(decoded.value).text, rt::stringify(direct.value).text) << c;
    }
}

// Every value with its type, the sign of zero, lone surrogates and key order spelled out.
std::string shape(const Value& v) {
    switch (v.type()) {
        case Value::Type::Number:
            // toUtf8 gives 0 for -0, so the sign is put back by hand.
            return (v.asNumber() == 0 && std::signbit(v.asNumber()) ? "-" : "") + v.toUtf8();
        case Value::Type::String:
            // The quotes keep the string '1' apart from the number 1.
            return "'" + rt::toUtf8(v.asString(), true) + "'";
        case Value::Type::List: {
            std::string out = "[";
            for (const Value& x : v.asList()) out += shape(x) + ",";
            return out + "]";
        }
        case Value::Type::Record: {
            std::string out = "{";
            // Members are listed in the record's own order, so two records with the same members
            // in a different order give different text.
            for (const auto& [k, x] : v.asRecord()) out += "'" + rt::toUtf8(k, true) + "':" + shape(x) + ",";
            return out + "}";
        }
        default:
            return v.toUtf8();
    }
}

// The one-pass reader gives exactly what RapidJSON's reader with its repairs gives, or leaves the text
// to it; the table says which texts it takes, as bytes and as UTF-16 text.
TEST(Json, TheDirectReaderAgreesWithTheCheckedOne) {
    struct Case {
        std::string in;
        bool takenUtf8, takenUtf16;
    };
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const Case cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":"x","d":{}})", true, true},
        {" \t\r\n [ 1 , { } , [ ] ] \n", true, true},
        {"[1.5,-0,-0.0,0,1e21,1E-7,0.1,100,-2.5e-3,0.65,1e99,1e-99,123456789012345678901234567890]", true,
         true},
        {"[18446744073709551615,18446744073709551616,9007199254740993,-9223372036854775809]", true, true},
        {"[4.9e-324]", false, false},  // exponents of three digits go the checked way
        {"[1e400,-1e400,1e-400]", false, false},
        {"[1.7976931348623159e308]", false, false},
        {"[1e99999999999,1e-99999999999]", false, false},
        {"[" + std::string(300, '9') + "]", false, false},
        {R"({"b":1,"a":2,"1":3,"0":4,"01":5})", true, true},
        {R"({"a":1,"b":2,"a":{"x":[3]}})", true, true},
        {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,)"
         R"("k12":12,"k13":13,"k1":"x","k0":null,"7":7})",
         true, true},
        {R"(["\b\f\n\r\t\"\\\/","\u0000\u001f\u00e9\u4E2D","a\u0041b"])", true, true},
        {R"(["\ud83d\ude00","\ud800","\uDC00x","\uD800\u0041","\uDBFF\uDBFF\uDFFF",{"\ud800":1}])", true,
         true},
        {"[\"中文😀\",{\"名字\":\"小明\"}]", true, true},
        {"[\"\xFF\"]", false, true},          // not UTF-8: the decoded text has U+FFFD
        {"[\"\xC0\xAF\"]", false, true},      // overlong
        {"[\"\xED\xA0\x80\"]", false, true},  // an encoded surrogate
        {"[\"\xF4\x90\x80\x80\"]", false, true},
        {"[\"a\xC3\"]", false, true},  // truncated
        {"\xEF\xBB\xBF[1]", false, false},
        {nested(200), true, true},
        {nested(300), false, false},
        {"[1,]", false, false},
        {R"({"a" 1})", false, false},
        {R"({"a":1,})", false, false},
        {"01", false, false},
        {"[1.]", false, false},
        {"[1e]", false, false},
        {"[-]", false, false},
        {"[\"a\x01\"]", false, false},
        {std::string("[1]\0", 4), false, false},
        {"", false, false},
        {"  ", false, false},
        {"tru", false, false},
        {"[true false]", false, false},
        {R"(["\x"])", false, false},
        {R"(["\u12G4"])", false, false},
        {R"({"a":1}{)", false, false},
    };
    for (const auto& c : cases) {
        Value direct;
        EXPECT_EQ(c.takenUtf8, rt::detail::readJson(std::string_view(c.in), &direct)) << c.in;
        auto checked = rt::detail::parseJsonUtf8Checked(c.in);
        if (c.takenUtf8) {
            ASSERT_TRUE(checked.ok()) << c.in;
            EXPECT_EQ(shape(checked.value), shape(direct)) << c.in;
        } else {
            EXPECT_TRUE(direct.isUndefined()) << c.in;
        }
        const String text = rt::fromUtf8(c.in);
        Value direct16;
        EXPECT_EQ(c.takenUtf16, rt::detail::readJson(StringView(text), &direct16)) << c.in;
        auto checked16 = rt::detail::parseJsonChecked(text);
        if (c.takenUtf16) {
            ASSERT_TRUE(checked16.ok()) << c.in;
            EXPECT_EQ(shape(checked16.value), shape(direct16)) << c.in;
        }
    }
    // Raw lone surrogates in UTF-16 text are taken as they stand.
    const String raw =
        u"[\"a\xD800"
        u"b\",{\"\xDC00\":\"\xD83D\xDE00\"}]";
    Value direct;
    ASSERT_TRUE(rt::detail::readJson(StringView(raw), &direct));
    EXPECT_EQ(shape(rt::detail::parseJsonChecked(raw).value), shape(direct));
}

TEST(Json, MalformedTextGivesOffsetAndReason) {
    struct Case {
        String in;
        std::size_t offset;
    };
    const Case cases[] = {
        {u"", 0},
        {u"   ", 3},
        {u"[1,]", 3},
        {u"{\"a\":1,}", 7},
        {u"[1 2]", 3},
        {u"{a:1}", 1},
        {u"{\"a\" 1}", 5},
        {u"'x'", 0},
        {u"\"abc", 4},
        {u"[", 1},
        {u"{", 1},
        {u"tru", 3},
        {u"nul", 3},
        {u"01", 1},
        {u"1.", 2},
        {u"1e", 2},
        {u"-", 1},
        {u"+1", 0},
        {u".5", 0},
        {u"NaN", 0},
        {u"Infinity", 0},
        {u"[1]x", 3},
        {u"[1][2]", 3},
        {u"\"\\x\"", 1},
        {u"\"\\u12G4\"", 1},
        {u"\"a\nb\"", 2},
        {u"// c\n1", 0},
        {u"\xFEFF"
         u"1",
         0},
        {String(u"[1]\0", 4), 3},
        {String(u"[\"a\0\"]", 6), 3},
        {u"\"\\uD800\" x", 9},
        {u"[\"\\uD800\\uD800\",1e400,]", 22},
        {u"[1e400 2]", 7},
        {u"{\"k\":\"\\uDBFF\" \"v\"}", 14},
    };
    for (const auto& c : cases) {
        auto p = rt::parseJson(c.in);
        EXPECT_FALSE(p.ok()) << rt::toUtf8(c.in);
        EXPECT_FALSE(static_cast<bool>(p));
        EXPECT_TRUE(p.value.isUndefined());
        // The colon after the number keeps an expected offset of 1 from matching 14.
        const std::string prefix = "JSON parse error at offset " + std::to_string(c.offset) + ": ";
        EXPECT_EQ(0u, p.error.rfind(prefix, 0)) << rt::toUtf8(c.in) << " -> " << p.error;
        EXPECT_GT(p.error.size(), prefix.size() + 3) << p.error;  // a reason follows
    }
}

// Nesting is limited to kMaxJsonDepth both ways: at the limit a value reads and prints, one level more is
// an error, and far deeper texts and values are refused the same way, without recursion.
TEST(Json, NestingIsLimitedTo512LevelsInBothDirections) {
    auto lists = [](std::size_t depth) { return String(depth, u'[') + String(depth, u']'); };
    // records(2) is {"a":{"a":1}}: the innermost record holds a number, so depth counts the
    // records alone.
    auto records = [](std::size_t depth) {
        String t;
        for (std::size_t i = 0; i < depth; ++i) t += u"{\"a\":";
        return t + u"1" + String(depth, u'}');
    };
    // Lists stand at even indices and records at odd ones, so the closing loop has to walk the
    // same indices backwards: mixed(2) is [{"k":null}].
    auto mixed = [](std::size_t depth) {
        String t;
        for (std::size_t i = 0; i < depth; ++i) t += i % 2 ? u"{\"k\":" : u"[";
        t += u"null";
        // The comparison uses i before the decrement, so the body sees depth - 1 down to 0 and the
        // loop ends without the wrapped unsigned value being used.
        for (std::size_t i = depth; i-- > 0;) t += i % 2 ? u"}" : u"]";
        return t;
    };
    // The texts and the expected message below spell out 512, so a changed limit stops the test
    // here.
    ASSERT_EQ(512u, rt::kMaxJsonDepth);
    struct Case {
        const char* what;
        String text;
        bool ok;
    };
    // The unclosed row has two errors, the depth and the missing brackets; the depth is met first
    // and must be the one reported.
    const Case cases[] = {
        {"lists at the limit", lists(512), true},           {"records at the limit", records(512), true},
        {"mixed at the limit", mixed(512), true},           {"lists one past", lists(513), false},
        {"records one past", records(513), false},          {"mixed one past", mixed(513), false},
        {"lists far past", lists(100000), false},           {"records far past", records(100000), false},
        {"unclosed far past", String(100000, u'['), false},
    };
    for (const auto& c : cases) {
        auto p = rt::parseJson(c.text);
        EXPECT_EQ(c.ok, p.ok()) << c.what << ": " << p.error;
        auto p8 = rt::parseJsonUtf8(rt::toUtf8(c.text));
        EXPECT_EQ(c.ok, p8.ok()) << c.what << " (UTF-8): " << p8.error;
        if (c.ok) {
            // The helpers write compact text with no spaces, so a value at the limit has to print
            // back exactly as it was read.
            EXPECT_EQ(c.text, rt::stringify(p.value).text) << c.what;
            EXPECT_EQ(rt::toUtf8(c.text), rt::stringifyUtf8(p8.value)) << c.what;
        } else {
            EXPECT_TRUE(p.value.isUndefined()) << c.what;
            // Refused where the 513th container opens, with its own reason.
            EXPECT_EQ(0u, p.error.rfind("JSON parse error at offset ", 0)) << c.what << ": " << p.error;
            EXPECT_NE(std::string::npos, p.error.find("Nesting deeper than 512 levels"))
                << c.what << ": " << p.error;
            // These texts are plain ASCII, so byte and unit offsets coincide and the whole
            // messages can be compared.
            EXPECT_EQ(p.error, p8.error) << c.what;
        }
    }

    // Values built deeper than any text may be are refused by stringify, as a cycle is.
    for (std::size_t depth : {513u, 100000u}) {
        Value v = Value::list({});
        // v already has one level, so the loop starts at 1 and ends with exactly depth levels;
        // each step wraps the old value in a new outer container.
        for (std::size_t i = 1; i < depth; ++i) v = i % 2 ? Value::record({{u"k", v}}) : Value::list({v});
        auto t = rt::stringify(v);
        EXPECT_FALSE(t.ok()) << depth;
        EXPECT_FALSE(t.hasText) << depth;
        EXPECT_TRUE(t.text.empty()) << depth;
        EXPECT_NE(std::string::npos, t.error.find("512")) << t.error;
        EXPECT_EQ("", rt::stringifyUtf8(v)) << depth;
    }
    Value atLimit = Value::list({});
    for (std::size_t i = 1; i < 512; ++i) atLimit = Value::list({atLimit});
    EXPECT_EQ(lists(512), rt::stringify(atLimit).text);
}

TEST(Json, StringifyLeavesOutUndefinedAndNonFiniteNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    // An undefined member is left out of a record but becomes null in a list, where leaving it out
    // would shift the members after it. NaN and the infinities are written as null too, and -0 as
    // 0.
    Value v = Value::record({{u"u", Value()},
                             {u"n", std::nan("")},
                             {u"l", Value::list({Value(), inf, -inf, -0.0, 1.25})},
                             {u"s", u"ok"},
                             {u"r", Value::record({{u"only", Value()}})}});
    EXPECT_EQ(u"{\"n\":null,\"l\":[null,null,null,0,1.25],\"s\":\"ok\",\"r\":{}}", rt::stringify(v).text);
    auto none = rt::stringify(Value());
    // No text and yet no error: undefined at the top is a normal outcome, unlike a cycle, for
    // which ok() is false as well.
    EXPECT_FALSE(none.hasText);
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(u"1e+21", rt::stringify(1e21).text);
}

TEST(Json, CyclesAreAnErrorButSharedMembersAreNot) {
    Value list = Value::list({1});
    list.asList().push_back(list);
    auto a = rt::stringify(list);
    EXPECT_FALSE(a.ok());
    EXPECT_FALSE(a.hasText);
    EXPECT_TRUE(a.text.empty());
    EXPECT_EQ("", rt::stringifyUtf8(list));
    // Emptying the list drops its reference to itself, which would otherwise keep it alive.
    list.asList().clear();

    Value rec = Value::record();
    // The cycle runs from rec through a list and a second record back to rec, so lists and records
    // have to be tracked together to find it.
    Value inner = Value::list({Value::record({{u"back", rec}})});
    rec.asRecord().set(u"inner", inner);
    EXPECT_FALSE(rt::stringify(rec).ok());
    rec.asRecord().clear();

    // The same list occurs twice but never inside itself. A check that refused any container seen
    // before would wrongly fail here; what makes a cycle is meeting one that is still open on the
    // way down.
    Value shared = Value::list({1});
    EXPECT_EQ(u"[[1],{\"x\":[1]}]",
              rt::stringify(Value::list({shared, Value::record({{u"x", shared}})})).text);

    // A cycle far down a deep chain is still found.
    Value root = Value::list();
    Value cur = root;
    for (int i = 0; i < 5000; ++i) {
        Value next = Value::list();
        cur.asList().push_back(next);
        cur = next;
    }
    cur.asList().push_back(root);
    EXPECT_FALSE(rt::stringify(root).ok());
    cur.asList().clear();
}

}  // namespace

namespace {

// JSON.stringify's escaping, one unit at a time: the reference for the writer's faster paths.
String escapedByHand(StringView s) {
    String out = u"\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A high surrogate makes a pair only with a low one right after it; the length check
        // leaves one at the very end of the text as lone.
        const bool pair =
            c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
        if (pair) {
            out += c;
            // Steps over the low half as well, which would otherwise be looked at again and
            // escaped as a lone surrogate.
            out += s[++i];
        } else if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += rt::fromUtf8(buf);
        } else {
            out += c;
        }
    }
    return out + u"\"";
}

TEST(Json, EveryUnitIsEscapedWhereverItStandsInALongText) {
    // Each kind of unit at every place of a 24-unit text, so each falls in every lane of the writer's
    // eight-unit steps and in the tail after them.
    const char16_t kinds[] = {u'"', u'\\', u'\n',  0x01,   0x1F,   0x7F,
                              0x80, 0x7FF, 0x4E2D, 0xFFFF, 0xD83D, 0xDE00};
    // 0x7F and 0x80 lie on either side of the step from one UTF-8 byte to two, 0x7FF is the last
    // unit with two, and 0x4E2D and 0xFFFF need three. 0xD83D and 0xDE00 each stand among plain
    // letters and are therefore lone surrogates, written as escapes.
    for (char16_t kind : kinds)
        for (std::size_t at = 0; at < 24; ++at) {
            String s(24, u'a');
            s[at] = kind;
            const String want = escapedByHand(s);
            const Value v(s);
            ASSERT_EQ(want, rt::stringify(v).text) << int(kind) << " at " << at;
            ASSERT_EQ(rt::toUtf8(want), rt::stringifyUtf8(v)) << int(kind) << " at " << at;
        }
    // A surrogate pair across the end of an eight-unit step.
    String s = String(7, u'x') + u"\U0001F600" + String(9, u'y');
    // The high half is unit 7 and the low half unit 8, so a step over units 0 to 7 ends between
    // them.
    EXPECT_EQ(rt::toUtf8(escapedByHand(s)), rt::stringifyUtf8(Value(s)));
}

TEST(Json, EveryUnitIsReadWhereverItStandsInALongText) {
    // The reader's sixteen-byte steps: each kind of unit at every place of a 40-unit text, read back from
    // both UTF-16 and UTF-8 text; a raw control character is an error wherever it stands.
    const char16_t kinds[] = {u'"', u'\\', u'\n', 0x01, 0x1F, 0x20, 0x7F, 0x80, 0x4E2D, 0xFFFF, 0xD83D};
    // Sixteen bytes hold eight units of UTF-16 text or sixteen ASCII characters of UTF-8, so 40
    // units cover several steps in either form.
    for (char16_t kind : kinds)
        for (std::size_t at = 0; at < 40; ++at) {
            String s(40, u'a');
            s[at] = kind;
            // More text after it, so that its closing quote falls inside a step too.
            const String json = rt::stringify(Value::list({s, String(40, u'b')})).text;
            auto fromUtf16 = rt::parseJson(json);
            ASSERT_TRUE(fromUtf16.ok()) << int(kind) << " at " << at;
            ASSERT_EQ(s, fromUtf16.value.at(0).asString()) << int(kind) << " at " << at;
            if (kind < 0xD800 || kind > 0xDFFF) {  // a lone surrogate has no UTF-8 form
                auto fromUtf8 = rt::parseJsonUtf8(rt::toUtf8(json));
                ASSERT_TRUE(fromUtf8.ok()) << int(kind) << " at " << at;
                ASSERT_EQ(s, fromUtf8.value.at(0).asString()) << int(kind) << " at " << at;
            }
            // stringify has escaped these units in json, so the raw form is put together by hand.
            // 0x20 is among the kinds as the first unit that may stand unescaped.
            if (kind < 0x20) {
                String raw = u"[\"" + s + u"\",\"" + String(40, u'b') + u"\"]";
                EXPECT_FALSE(rt::parseJson(raw).ok()) << int(kind) << " at " << at;
                EXPECT_FALSE(rt::parseJsonUtf8(rt::toUtf8(raw)).ok()) << int(kind) << " at " << at;
            }
        }
}

TEST(Json, LongTextsAreReadWholeFromEveryForm) {
    // Past some length the reader sizes a text ahead and hands it to its value instead of copying it: every
    // kind of unit, in a value and in a key, from a long plain start or from escapes alone.
    const char16_t* pieces[] = {u"a",      u"\"",         u"\\",     u"\n", u"\u00e9",
                                u"\u4e2d", u"\U0001F3AE", u"\xD800", u"/"};
    String mixed;
    while (mixed.size() < 50000)
        for (const char16_t* p : pieces) mixed += p;
    const String texts[] = {mixed, String(40000, u'x') + u"\"\u4e2d" + String(40000, u'y'),
                            String(30000, u'\n')};
    for (const String& t : texts) {
        SCOPED_TRACE(t.size());
        const String json = rt::stringify(Value::list({t, Value::record({{t, t}}), u"after"})).text;
        for (const auto& parsed : {rt::parseJson(json), rt::parseJsonUtf8(rt::toUtf8(json))}) {
            ASSERT_TRUE(parsed.ok()) << parsed.error;
            EXPECT_TRUE(parsed.value.at(0).asString() == t);
            EXPECT_TRUE(parsed.value.at(1).get(t).asString() == t);
            EXPECT_EQ(parsed.value.at(2).asString(), u"after");
        }
    }
}

// One character per byte: the values and errors of the text those characters make.
TEST(Json, Latin1BytesReadAsTheirCharacters) {
    std::string longText = "[\"";
    for (int i = 0; i < 20000; ++i) longText += "\xE9\\n";
    longText += "\"]";
    const std::string cases[] = {
        "{\"Zo\xEB\":\"caf\xE9\",\"n\":[1,true]}",
        "[\"\xC3\xA9\"]",  // two characters, whatever they would be as UTF-8
        "[\"\x80\xA0\xFF\"]",
        "[\"\\u00e9\xE9\\u4e2d\"]",
        "[\"\xE9\"",  // no closing quote
        "[1e400,\"\xE9\"]",
        "[\"\xE9\x01\"]",
        "",
        longText,
    };
    for (const auto& c : cases) {
        String text;
        for (const char b : c) text.push_back(static_cast<unsigned char>(b));
        const auto direct = rt::parseJsonLatin1(c);
        const auto decoded = rt::parseJson(text);
        EXPECT_EQ(decoded.error, direct.error) << c.substr(0, 40);
        EXPECT_EQ(shape(decoded.value), shape(direct.value)) << c.substr(0, 40);
    }
}

TEST(Json, NumbersAreWrittenAsNumberToStringWritesThem) {
    // The writer's own integer digits beside the general conversion, across their edges.
    const double numbers[] = {0,
                              -0.0,
                              7,
                              -7,
                              9,
                              10,
                              99,
                              100,
                              4294967296,
                              -4294967296,
                              1e14,
                              1e15 - 1,
                              -(1e15 - 1),
                              1e15,
                              -1e15,
                              1e15 + 2,
                              123456789012345.5,
                              0.1,
                              -2.5,
                              1e21,
                              5e-324,
                              9007199254740993.0};
    // 1e15 - 1 is the largest integer with 15 digits and 1e15 the first with 16; both are tried
    // with either sign, since a change of method near that size must not show in the text.
    for (double d : numbers) {
        // d == 0 holds for -0 as well, so both zeros expect a plain 0.
        const String want = d == 0 ? u"0" : rt::numberToString(d);
        EXPECT_EQ(want, rt::stringify(Value(d)).text) << d;
        // Inside a list the number is written between other characters instead of being the whole
        // text.
        EXPECT_EQ(u"[" + want + u"]", rt::stringify(Value::list({d})).text) << d;
    }
}

TEST(Json, WritingIntoAKeptBufferGivesTheSameTextEachTime) {
    std::string buffer = "left over from before, longer than what follows";
    // The text of 5000 letters comes just before the empty list, so the buffer has to shrink from
    // 5002 characters to 2 without keeping a tail.
    const Value values[] = {Value::record({{u"a", 1}, {u"b", Value::list({u"x", true, nullptr})}}),
                            Value(-0.5), Value(String(5000, u'z')), Value::list()};
    for (const Value& v : values) {
        ASSERT_TRUE(rt::stringifyUtf8Into(v, buffer));
        EXPECT_EQ(rt::stringifyUtf8(v), buffer);
    }
    Value cycle = Value::list();
    cycle.asList().push_back(cycle);
    EXPECT_FALSE(rt::stringifyUtf8Into(cycle, buffer));
    // A failed call empties the buffer, so the [] left by the last value must be gone.
    EXPECT_EQ("", buffer);
    // stringify does not count undefined as an error, but this call still gives false, because
    // there is no text to write.
    EXPECT_FALSE(rt::stringifyUtf8Into(Value(), buffer));
    cycle.asList().clear();
}

}  // namespace
