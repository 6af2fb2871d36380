// ArrayUtil: the list operations, by family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pelmo/system/util/ArrayUtil.h"
#include "pelmo/system/util/PinyinUtil.h"
#include "runtime/value/value.h"

namespace {

using pelmo::ArrayUtil;
using rt::Value;

const double kNaN = std::nan("");

// A copied Value still refers to the same list or record. That is why the tests can edit a list
// through a const Value, and why identity() can tell "the same list" from "an equal one".
Value L(std::initializer_list<Value> items) { return Value::list(items); }
Value R(std::initializer_list<std::pair<rt::String, Value>> fields) { return Value::record(fields); }

// Text for failure messages. Strings inside a list are quoted and other plain values carry their
// type, so 1 and '1' look different. Records show just their id. A list that contains itself would
// recurse without end, so the cycle test compares identities instead.
std::string show(const Value& v) {
    if (!v.isList()) return std::string(v.typeOf()) + ":" + v.toUtf8();
    std::string out = "[";
    for (const Value& e : v.asList()) {
        if (out.size() > 1) out += ", ";
        out += e.isString()   ? "'" + e.toUtf8() + "'"
               : e.isRecord() ? "{" + e.get(u"id").toUtf8() + "}"
                              : show(e);
    }
    return out + "]";
}

// Element by element with SameValue: types must match (1 is not '1'), NaN matches NaN, objects by identity.
bool sameList(const Value& a, const Value& b) {
    // A value that is not a list matches nothing here, so a null result cannot pass for an empty
    // list.
    if (!a.isList() || !b.isList() || a.asList().size() != b.asList().size()) return false;
    for (std::size_t i = 0; i < a.asList().size(); ++i)
        if (!rt::sameValue(a.asList()[i], b.asList()[i])) return false;
    return true;
}
// On a failure the first argument is evaluated again for the message, so pass a value or a call
// that gives the same result twice.
#define EXPECT_LIST(actual, expected) EXPECT_PRED2(sameList, actual, expected) << show(actual)

// The functions under test edit the input in place, so a case is good for one run; after the call,
// in holds the result.
struct ListCase {
    const char* what;
    Value in, out;
};

// An element goes when a later one is loosely equal to it. In {0, '0', ''} the 0 equals the later
// '0' and goes, but '0' does not equal '', so both of those stay. In {'', 0, '0', 0} each of the
// first three equals its right-hand neighbour, and just the last 0 is left.
TEST(ArrayUtilDistinct, KeepsLastOfLooselyEqual) {
    const ListCase cases[] = {
        {"example", L({1, 2, 1, 3, 2}), L({1, 3, 2})},
        {"number then its text", L({1, u"1"}), L({u"1"})},
        {"text then its number", L({u"1", 1}), L({1})},
        {"null and undefined are loosely equal", L({nullptr, Value(), 5}), L({Value(), 5})},
        {"NaN equals nothing", L({kNaN, kNaN}), L({kNaN, kNaN})},
        {"true == 1", L({true, 1, u"x"}), L({1, u"x"})},
        {"not transitive: '' == 0 == '0'", L({0, u"0", u""}), L({u"0", u""})},
        {"not transitive, other order", L({u"", 0, u"0", 0}), L({0})},
        {"runs", L({1, 1, 1, 2, 2, 1}), L({2, 1})},
        {"empty", L({}), L({})},
    };
    for (const auto& c : cases) {
        ArrayUtil::distinctArray(c.in);
        EXPECT_LIST(c.in, c.out) << c.what;
    }
    Value a = L({1, 1}), b = L({u"x", u"y", u"x"});
    // The lists are handled one by one, not against each other, and a null among the arguments is
    // tolerated.
    ArrayUtil::distinctArrays(a, b, Value::null());
    EXPECT_LIST(a, L({1}));
    EXPECT_LIST(b, L({u"y", u"x"}));
}

TEST(ArrayUtilRemoval, InPlaceEditsKeepTheList) {
    struct Case {
        const char* what;
        // Wraps the call with its fixed arguments, so that functions with different signatures fit
        // in one table.
        std::function<Value(const Value&)> op;
        Value in, out;
    };
    // The integer row shows the conversion: fractions are cut toward zero (-2.5 gives -2), text
    // that is no number gives 0, and 4294967297 is 2^32 + 1, which wraps to 1. For deleteElement
    // the extra true stops after the first match, so {2, 2, 3, 2} becomes {2, 3, 2}.
    const Case cases[] = {
        {"deleteElement all", [](const Value& l) { return ArrayUtil::deleteElement(2, l); }, L({2, 2, 3, 2}),
         L({3})},
        {"deleteElement first", [](const Value& l) { return ArrayUtil::deleteElement(2, l, true); },
         L({2, 2, 3, 2}), L({2, 3, 2})},
        {"deleteElement loose", [](const Value& l) { return ArrayUtil::deleteElement(u"2", l); },
         L({2, u"2", 3}), L({3})},
        {"deleteElement null takes undefined",
         [](const Value& l) { return ArrayUtil::deleteElement(nullptr, l); }, L({Value(), nullptr, 0}),
         L({0})},
        {"insertAt past end appends", [](const Value& l) { return ArrayUtil::insertAt(u"x", 99, l); },
         L({1, 2, 3}), L({1, 2, 3, u"x"})},
        {"insertAt at end", [](const Value& l) { return ArrayUtil::insertAt(u"x", 3, l); }, L({1, 2, 3}),
         L({1, 2, 3, u"x"})},
        {"insertAt before index", [](const Value& l) { return ArrayUtil::insertAt(u"x", 1, l); },
         L({1, 2, 3}), L({1, u"x", 2, 3})},
        {"deleteAt past end", [](const Value& l) { return ArrayUtil::deleteAt(99, l); }, L({1, 2, 3}),
         L({1, 2, 3})},
        {"deleteAt last", [](const Value& l) { return ArrayUtil::deleteAt(2, l); }, L({1, 2, 3}), L({1, 2})},
        {"deleteAt first", [](const Value& l) { return ArrayUtil::deleteAt(0, l); }, L({1, 2, 3}), L({2, 3})},
        {"intArray", [](const Value& l) { return ArrayUtil::intArray(l); },
         L({1.7, u"-2.5", u"x", true, nullptr, 4294967297.0, -0.5}), L({1, -2, 0, 1, 0, 1, 0})},
        {"itemToString", [](const Value& l) { return ArrayUtil::itemToString(l); },
         L({1, nullptr, true, 1.5, L({1, 2})}), L({u"1", u"null", u"true", u"1.5", u"1,2"})},
    };
    for (const auto& c : cases) {
        const Value result = c.op(c.in);
        // The returned value must be the list that was passed in. The next check then shows that
        // the edit reached the caller's own list.
        EXPECT_EQ(result.identity(), c.in.identity()) << c.what;
        EXPECT_LIST(c.in, c.out) << c.what;
    }
    EXPECT_TRUE(ArrayUtil::itemToString(Value::null()).isNull());
}

TEST(ArrayUtilRemoval, FillWith) {
    Value l = L({1});
    // The last argument is the length to reach, not the number of elements to add: one element and
    // a target of 3 gives two zeros.
    ArrayUtil::fillWith(l, 0, 3);
    EXPECT_LIST(l, L({1, 0, 0}));
    ArrayUtil::fillWith(l, 9, 2);  // already longer
    EXPECT_LIST(l, L({1, 0, 0}));
    // Elements are added while the size is below 3.5, so the list ends with 4 elements, not 3.
    ArrayUtil::fillWith(l, 9, 3.5);
    EXPECT_LIST(l, L({1, 0, 0, 9}));
    // A comparison with NaN is false, so no element is added and the loop cannot run on.
    ArrayUtil::fillWith(l, 9, kNaN);
    EXPECT_EQ(l.asList().size(), 4u);
}

TEST(ArrayUtilRemoval, NewListsAndIdentityWhenNothingRemoved) {
    // Holds the number and its text side by side. The plain variant removes both for a 5, while
    // the NoString variant also compares types and leaves '5' in place.
    const Value five = L({5, u"5", 6});
    EXPECT_LIST(ArrayUtil::removeSomeData(five, L({5})), L({6}));
    EXPECT_LIST(ArrayUtil::removeSomeDataNoString(five, L({5})), L({u"5", 6}));
    // null and 'null' are not loosely equal, but their texts are the same, so both go: this
    // variant compares texts.
    EXPECT_LIST(ArrayUtil::removeSomeData(L({nullptr, u"null", 1}), L({nullptr})), L({1}));
    EXPECT_LIST(five, L({5, u"5", 6}));  // untouched
    // Nothing removed: the very list given.
    EXPECT_EQ(ArrayUtil::removeSomeData(five, L({7})).identity(), five.identity());
    // The number 6 is in the list but the text '6' is not, so nothing matches. Callers must expect
    // either outcome: the result can be their own list, and editing it then edits the input.
    EXPECT_EQ(ArrayUtil::removeSomeDataNoString(five, L({u"6"})).identity(), five.identity());
    EXPECT_EQ(ArrayUtil::removeSomeData(five, L({})).identity(), five.identity());
    // Something removed: a new list.
    EXPECT_NE(ArrayUtil::removeSomeData(five, L({6})).identity(), five.identity());

    const Value mixed = L({nullptr, u"", u"0", 0, L({}), Value(), false});
    // The element's text decides. An empty list turns into an empty text and goes, while null, 0,
    // undefined and false have texts of their own and stay, even though 0 and false are loosely
    // equal to ''.
    EXPECT_LIST(ArrayUtil::removeEmptyString(mixed), L({nullptr, u"0", 0, Value(), false}));
    // Takes out null and undefined; 0 and the empty text are ordinary values here.
    EXPECT_LIST(ArrayUtil::removeNull(L({nullptr, 1, Value(), 0, u""})), L({1, 0, u""}));

    const Value a = R({{u"id", 1}, {u"k", u"x"}}), b = R({{u"id", 2}, {u"k", u"y"}}),
                c = R({{u"id", 3}, {u"k", u"x"}});
    const Value recs = L({a, b, c});
    EXPECT_LIST(ArrayUtil::removeByKv(recs, u"k", u"x"), L({b}));
    EXPECT_EQ(ArrayUtil::removeByKv(recs, u"k", u"z").identity(), recs.identity());
}

TEST(ArrayUtilRemoval, GetRemoveSameData) {
    const Value one = R({{u"id", 1}}), oneText = R({{u"id", u"1"}}), two = R({{u"id", 2}});
    const Value bare1 = R({{u"n", u"c"}}), bare2 = R({{u"n", u"d"}});
    const Value nullId = R({{u"id", nullptr}}), empty = R({});
    // By field: first record per loosely equal value; a record without the field is no repeat of another
    // without it, since the kept one must own the field.
    EXPECT_LIST(ArrayUtil::getRemoveSameData(L({one, oneText, two, bare1, bare2, one}), u"id"),
                L({one, two, bare1, bare2}));
    // Just the kept record has to own the field. nullId owns id with a null in it; the missing id
    // of the empty record reads as undefined, which loosely equals null, so the empty record
    // counts as a repeat.
    EXPECT_LIST(ArrayUtil::getRemoveSameData(L({nullId, empty}), u"id"), L({nullId}));
    // Without a field: first occurrence, strict equality.
    EXPECT_LIST(ArrayUtil::getRemoveSameData(L({1, u"1", 1, one, one, oneText, kNaN, kNaN})),
                L({1, u"1", one, oneText, kNaN, kNaN}));
}

TEST(ArrayUtilSearch, FindAndCount) {
    const Value a1 = R({{u"a", 1}}), b0 = R({{u"b", 0}}), aText = R({{u"a", u"1"}}),
                aNull = R({{u"a", nullptr}});
    const Value list = L({b0, nullptr, a1, aText, aNull});
    // The null element in front of a1 has no fields and must be passed over without an error.
    EXPECT_EQ(ArrayUtil::findItem(list, u"a", 1).identity(), a1.identity());
    EXPECT_LIST(ArrayUtil::findItems(list, u"a", 1), L({a1, aText}));
    // b0 lacks the field: skipped even though its missing value is loosely equal to undefined.
    EXPECT_EQ(ArrayUtil::findItem(list, u"a", Value()).identity(), aNull.identity());
    EXPECT_TRUE(ArrayUtil::findItem(list, u"a", 5).isNullish());
    EXPECT_TRUE(ArrayUtil::findItem(Value::null(), u"a", 1).isNullish());
    // An absent list gives an absent result, whereas a list without a match gives an empty list,
    // as the next check shows. Callers can tell the two apart.
    EXPECT_TRUE(ArrayUtil::findItems(Value(), u"a", 1).isNullish());
    EXPECT_LIST(ArrayUtil::findItems(list, u"a", 7), L({}));
    EXPECT_LIST(ArrayUtil::findItem(L({L({9})}), u"length", 1), L({9}));  // a list owns "length"

    // One entry per element, so positions match the input; a null element and a record without the
    // field both give undefined.
    EXPECT_LIST(ArrayUtil::getVsByKey(list, u"a"), L({Value(), Value(), 1, u"1", nullptr}));
    EXPECT_LIST(ArrayUtil::getVsByKey(Value::null(), u"a"), L({}));

    // Loose equality counts 1, '1', true and ' 1 ', and leaves out 2.
    EXPECT_EQ(ArrayUtil::getCountByItem(L({1, u"1", true, 2, u" 1 "}), 1), 4);
    EXPECT_EQ(ArrayUtil::getCountByKV(list, u"a", 1), 2);
    // Counting does not ask whether the record owns the field, unlike findItem above, so the
    // undefined read from b0 loosely equals null and is counted.
    EXPECT_EQ(ArrayUtil::getCountByKV(list, u"a", nullptr),
              2);  // b0 (missing) and aNull; not the null element
    EXPECT_TRUE(ArrayUtil::objectIsInList(a1, list));
    // Membership goes by identity for records and by strict equality for plain values, so a
    // look-alike record and the text '1' are both not found.
    EXPECT_FALSE(ArrayUtil::objectIsInList(R({{u"a", 1}}), list));
    EXPECT_FALSE(ArrayUtil::objectIsInList(1, L({u"1"})));
    EXPECT_EQ(ArrayUtil::getKeyLength(R({{u"x", 1}, {u"y", 2}})), 2);
}

TEST(ArrayUtilSearch, SumAndSequence) {
    EXPECT_EQ(ArrayUtil::sum(L({1, u"2", nullptr})), 3);
    EXPECT_TRUE(std::isnan(ArrayUtil::sum(L({1, u"x"}))));
    EXPECT_EQ(ArrayUtil::sum(L({})), 0);
    // The values become numbers first: true is 1, '0x10' is 16 and ' 1.5 ' is 1.5, which adds up
    // to 18.5.
    EXPECT_EQ(ArrayUtil::sum(L({true, u"0x10", u" 1.5 "})), 18.5);

    // A fractional start is cut, so 1.9 counts from 1. As a 32-bit unsigned number -1 is
    // 4294967295, already above 5, which fits the empty result. In the last row the end lies
    // beyond that largest value, so the walk has to stop there; wrapping to 0 would never get past
    // 5e9.
    const ListCase seq[] = {
        {"3..5", L({3, 5}), L({3, 4, 5})},
        {"5..3", L({5, 3}), L({})},
        {"-1..5", L({-1, 5}), L({})},
        {"equal", L({7, 7}), L({7})},
        {"fraction", L({1.9, 3.5}), L({1, 2, 3})},
        {"top of the counter", L({4294967294.0, 5e9}), L({4294967294.0, 4294967295.0})},
    };
    for (const auto& c : seq)
        EXPECT_LIST(ArrayUtil::getSequence(c.in.at(0).asNumber(), c.in.at(1).asNumber()), c.out) << c.what;
}

TEST(ArrayUtilCompare, EqualSameAndShared) {
    const Value rec = R({{u"id", 1}});
    struct Case {
        const char* what;
        Value a, b;
        bool equal;
    };
    // Strict equality, position by position. Since NaN is not equal to itself, a list holding NaN
    // is not equal even to a list of the same contents, unlike in EXPECT_LIST, which uses
    // SameValue.
    const Case eq[] = {
        {"number vs its text", L({1}), L({u"1"}), false},
        {"same numbers", L({1, u"a", true}), L({1, u"a", true}), true},
        {"null vs undefined", L({nullptr}), L({Value()}), false},
        {"null vs null", L({nullptr}), L({nullptr}), true},
        {"same record", L({rec}), L({rec}), true},
        {"equal-looking records", L({rec}), L({R({{u"id", 1}})}), false},
        {"NaN", L({kNaN}), L({kNaN}), false},
        {"length", L({1}), L({1, 1}), false},
    };
    for (const auto& c : eq) EXPECT_EQ(ArrayUtil::isEqual(c.a, c.b), c.equal) << c.what;

    // The lengths must agree and each element of the first list must occur in the second. Repeats
    // are not matched up, so the answer depends on the argument order: {1, 1} fits into {1, 2},
    // but the 2 has no partner the other way round.
    EXPECT_TRUE(ArrayUtil::isSame(L({1, 1}), L({1, 2})));
    EXPECT_FALSE(ArrayUtil::isSame(L({1, 2}), L({1, 1})));
    EXPECT_FALSE(ArrayUtil::isSame(L({1}), L({1, 1})));
    EXPECT_FALSE(ArrayUtil::isSame(L({1}), L({u"1"})));
    // Keeps the elements of the first list that occur in the second, in their order and with
    // repeats. The text '3' is not the number 3 and is left out.
    EXPECT_LIST(ArrayUtil::getSame(L({1, 2, 2, 3, u"3"}), L({2, 3})), L({2, 2, 3}));
    EXPECT_TRUE(ArrayUtil::haveSmeData(L({5, rec}), L({rec})));
    EXPECT_FALSE(ArrayUtil::haveSmeData(L({5, kNaN}), L({u"5", kNaN})));
}

TEST(ArrayUtilCopy, CloneAndDeepCopy) {
    // Reachable twice, directly from the list and through inner, so the test can see whether a
    // deep copy keeps that sharing.
    const Value shared = L({1, 2});
    const Value inner = R({{u"list", shared}, {u"n", 3}});
    const Value list = L({shared, inner, u"t", nullptr});

    const Value shallow = ArrayUtil::clone(list);
    EXPECT_NE(shallow.identity(), list.identity());
    // Passes because the shallow copy holds the very same inner list and record, which are
    // compared by identity.
    EXPECT_LIST(shallow, list);

    const Value deep = ArrayUtil::copyArray(list);
    ASSERT_TRUE(deep.isList());
    const rt::List& d = deep.asList();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NE(d[0].identity(), shared.identity());
    EXPECT_NE(d[1].identity(), inner.identity());
    EXPECT_EQ(d[1].get(u"list").identity(), d[0].identity());  // referenced twice, copied once
    EXPECT_EQ(d[1].get(u"n").asNumber(), 3);
    EXPECT_TRUE(d[2].isString() && d[3].isNull());
    // Changes the original after copying; the copy must still have two elements.
    shared.asList().push_back(9);
    EXPECT_EQ(d[0].asList().size(), 2u);

    // A cycle is kept as a cycle.
    const Value loop = L({1});
    loop.asList().push_back(loop);
    const Value loopCopy = ArrayUtil::copyArray(loop);
    EXPECT_EQ(loopCopy.asList()[1].identity(), loopCopy.identity());
    // Lists are held by shared pointers, so a list that contains itself would never be freed.
    // Removing the inner reference from both breaks the cycles.
    loop.asList().pop_back();
    loopCopy.asList().pop_back();

    // Deep nesting does not exhaust the stack.
    Value nested = L({});
    for (int i = 0; i < 100000; ++i) nested = L({nested});
    Value nestedCopy = ArrayUtil::copyArray(nested);
    int depth = 0;
    // Walks down one level at a time until the empty innermost list, so the count equals the
    // number of wraps made above.
    for (Value v = nestedCopy; !v.asList().empty(); v = v.asList()[0]) ++depth;
    EXPECT_EQ(depth, 100000);
}

TEST(ArrayUtilRandom, SeededPicksAreRepeatableAndWellFormed) {
    // Seeds anew on each call, so both runs draw the same numbers. The test compares the runs with
    // each other and fixes no particular picks.
    auto run = [] {
        ArrayUtil::seedRandom(42);
        Value l = L({1, 2, 3, 4, 5, 6, 7, 8});
        ArrayUtil::shuffle(l);
        return show(l) + show(ArrayUtil::getRandomArr(5, 10)) + show(ArrayUtil::getRandomArrayByNum(l, 3));
    };
    EXPECT_EQ(run(), run());

    ArrayUtil::seedRandom(7);
    for (int round = 0; round < 50; ++round) {
        Value l = L({1, 2, 3, 4, 5});
        ArrayUtil::shuffle(l);
        // A multiset ignores order but not repeats, so it shows that shuffling neither lost nor
        // doubled an element.
        std::multiset<double> seen;
        for (const Value& e : l.asList()) seen.insert(e.asNumber());
        EXPECT_EQ(seen, (std::multiset<double>{1, 2, 3, 4, 5}));

        // The first argument is the count, the second the exclusive upper bound. Five different
        // numbers below 5 must be 0 to 4.
        const Value drawn = ArrayUtil::getRandomArr(5, 5);
        std::set<double> ds;
        for (const Value& e : drawn.asList()) ds.insert(e.asNumber());
        EXPECT_EQ(ds, (std::set<double>{0, 1, 2, 3, 4}));

        // Draws are cut toward zero, so a bound of -2.5 can give 0, -1 and -2 but never -3.
        const Value negative = ArrayUtil::getRandomArr(3, -2.5);
        for (const Value& e : negative.asList())
            EXPECT_TRUE(e.asNumber() == 0 || e.asNumber() == -1 || e.asNumber() == -2);

        const Value picks = ArrayUtil::getRandomArrayByNum(L({u"a", u"b", u"c", u"d"}), 2);
        ASSERT_EQ(picks.asList().size(), 2u);
        EXPECT_FALSE(rt::strictEquals(picks.asList()[0], picks.asList()[1]));
    }
    // Counts beyond what can be drawn stop at all there is, instead of drawing for ever.
    EXPECT_EQ(ArrayUtil::getRandomArr(10, 3).asList().size(), 3u);
    // With a bound of 0 there is nothing to draw but 0, so four requested numbers shrink to one.
    EXPECT_EQ(ArrayUtil::getRandomArr(4, 0).asList().size(), 1u);
    // Picks must differ by value, not by position: {1, 1, 1, 2} has just two different values, so
    // a third pick cannot be found.
    EXPECT_EQ(ArrayUtil::getRandomArrayByNum(L({1, 1, 1, 2}), 3).asList().size(), 2u);

    const Value small = L({1, 2, 3});
    // Asking for more than the list holds gives a copy in the original order, and not the list
    // itself.
    const Value copy = ArrayUtil::getRandomArrayByNum(small, 5);
    EXPECT_NE(copy.identity(), small.identity());
    EXPECT_LIST(copy, small);
}

TEST(ArrayUtilRandom, RandomArrayModes) {
    ArrayUtil::seedRandom(3);
    const Value a = L({1, 2}), b = L({}), c = L({3, 4, 5});
    const Value outer = L({a, b, 7, c});
    EXPECT_EQ(ArrayUtil::randomArray(outer, 2).identity(), outer.identity());
    EXPECT_EQ(a.asList().size(), 2u);
    EXPECT_EQ(b.asList().size(), 0u);
    EXPECT_EQ(c.asList().size(), 3u);
    // Pools both inner lists, because mode 2 may move elements between them. What must hold is the
    // size of each inner list, the elements taken together, and the 7 in its place.
    std::multiset<double> all;
    for (const Value& in : {a, c})
        for (const Value& e : in.asList()) all.insert(e.asNumber());
    EXPECT_EQ(all, (std::multiset<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(outer.asList()[2].asNumber(), 7);

    const Value kept = L({1, 2, 3});
    // Mode 3 must leave the list as it is.
    ArrayUtil::randomArray(kept, 3);
    EXPECT_LIST(kept, L({1, 2, 3}));

    // A replaced source that misbehaves cannot push a pick out of the list.
    for (double r : {1.0, 7.5, -0.25, kNaN}) {
        // An index is normally the random number times the length, with the number in [0, 1). Here
        // 1.0 would point just past the end, 7.5 far beyond it, -0.25 before the start, and NaN
        // nowhere.
        ArrayUtil::setRandomSource([r] { return r; });
        Value l = L({1, 2, 3});
        ArrayUtil::shuffle(l);
        EXPECT_EQ(l.asList().size(), 3u);
        EXPECT_EQ(ArrayUtil::getRandomArrayByNum(l, 1).asList().size(), 1u);
    }
    // The source is shared static state, so the constant one must not stay behind for later tests.
    ArrayUtil::setRandomSource(nullptr);
}

TEST(ArrayUtilMap, CallsWithEachElementInOrder) {
    std::vector<std::string> seen;
    const Value l = L({1, u"b", nullptr});
    ArrayUtil::map(l, [&](const Value& v) { seen.push_back(v.toUtf8()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "b", "null"}));
    ArrayUtil::map(Value::null(), [&](const Value&) { seen.push_back("x"); });
    EXPECT_EQ(seen.size(), 3u);

    // A function that grows the list sees the new elements; one that empties it stops the walk.
    int calls = 0;
    const Value grow = L({1});
    // The length has to be read again at each step: 1 adds 2, 2 adds 3, and 3 adds nothing, which
    // makes three calls.
    ArrayUtil::map(grow, [&](const Value& v) {
        ++calls;
        if (v.asNumber() < 3) grow.asList().push_back(v.asNumber() + 1);
    });
    EXPECT_EQ(calls, 3);
    const Value shrink = L({1, 2, 3});
    calls = 0;
    ArrayUtil::map(shrink, [&](const Value&) {
        ++calls;
        shrink.asList().clear();
    });
    EXPECT_EQ(calls, 1);

    std::vector<int> items{4, 5};
    int total = 0;
    // The overload for plain vectors. A null pointer is skipped, so the total stays 4 + 5 and is
    // not set to -1.
    ArrayUtil::map(items, [&](int i) { total += i; });
    ArrayUtil::map(static_cast<const std::vector<int>*>(nullptr), [&](int) { total = -1; });
    EXPECT_EQ(total, 9);
}

TEST(ArrayUtilSort, SortByField) {
    // Level and exp are passed as values, so a case can give them as text or as a fraction.
    auto rec = [](const char16_t* id, Value level, Value exp) {
        return R({{u"id", Value(id)}, {u"level", level}, {u"exp", exp}});
    };
    const Value a = rec(u"a", 2, 10), b = rec(u"b", 1, 5), c = rec(u"c", u"2", 30), d = rec(u"d", 1, 50),
                e = rec(u"e", 10, 0), f = rec(u"f", 2.9, 20);
    // By whole level, b and d are 1, a, c and f are 2, and e is 10. Ordering exp from high to low
    // then gives d (50), b (5), then c (30), f (20), a (10), then e.
    const Value list = L({a, b, c, d, e, f});
    EXPECT_EQ(ArrayUtil::sortByField(list, L({u"level", u"exp"}), L({-1, 1})).identity(), list.identity());
    // Lower levels first (the text "2" and 2.9 count as 2), within a level higher exp first.
    EXPECT_LIST(list, L({d, b, c, f, a, e}));

    ArrayUtil::sortByField(list, L({u"level"}), L({1}));  // any order but -1 is descending
    EXPECT_EQ(list.asList()[0].identity(), e.identity());
    // b and d tie at level 1, so the check names the level and not which of the two comes last.
    EXPECT_EQ(list.asList()[5].get(u"level").asNumber(), 1);

    // Sorting works in place, so a copy is needed to see that a refused call changed nothing.
    const Value before = ArrayUtil::clone(list);
    ArrayUtil::sortByField(list, L({u"level", u"exp"}), L({-1}));  // lengths differ: untouched
    EXPECT_LIST(list, before);
    ArrayUtil::sortByField(list, L({u"level"}), Value::null());
    EXPECT_LIST(list, before);
    EXPECT_TRUE(ArrayUtil::sortByField(Value::null(), L({}), L({})).isNull());
}

// Absent elements compare equal to everything, which is no consistent order; the sort must still
// return a permutation of the list.
TEST(ArrayUtilSort, SortByFieldWithAbsentElements) {
    ArrayUtil::seedRandom(11);
    rt::List items;
    for (int i = 0; i < 500; ++i)
        items.push_back(i % 7 == 0 ? Value::null() : R({{u"v", static_cast<int>(ArrayUtil::random() * 50)}}));
    // Copies the list but shares its records, so items keeps the original order for the comparison
    // below.
    const Value list(std::make_shared<rt::List>(items));
    // A null element ties with v = 1 and with v = 2, though those two differ. Handing such an
    // order to std::sort is undefined behaviour, so the sort has to cope with it in some other
    // way.
    ArrayUtil::sortByField(list, L({u"v"}), L({-1}));
    ASSERT_EQ(list.asList().size(), items.size());
    std::multiset<const void*> before, after;
    for (const Value& v : items) before.insert(v.identity());
    for (const Value& v : list.asList()) after.insert(v.identity());
    EXPECT_EQ(before, after);
    // Counts the nulls separately, to be sure that records and nulls kept their numbers.
    EXPECT_EQ(
        std::count_if(list.asList().begin(), list.asList().end(), [](const Value& v) { return v.isNull(); }),
        std::count_if(items.begin(), items.end(), [](const Value& v) { return v.isNull(); }));
}

TEST(ArrayUtilSort, SortByPinYin) {
    // The pinyin decides first and the text second. The two characters read zhong tie and fall
    // back to their code units. In the row beyond ASCII the emoji starts with the surrogate
    // 0xD83D, which is below 0xFF01, so it comes before the full-width mark although its code
    // point is higher.
    const ListCase cases[] = {
        {"an before ba", L({u"八", u"安"}), L({u"安", u"八"})},
        {"same pinyin: by the texts", L({u"钟", u"中"}), L({u"中", u"钟"})},
        {"names", L({u"张三", u"李四", u"王五", u"赵六", u"安娜"}),
         L({u"安娜", u"李四", u"王五", u"张三", u"赵六"})},
        {"code-unit order of the pinyin", L({u"b", u"安", u"A", u"a"}), L({u"A", u"a", u"安", u"b"})},
        {"syllable boundary: zhang < zhangsan < zhao", L({u"赵", u"张三", u"张"}),
         L({u"张", u"张三", u"赵"})},
        {"equal texts", L({u"中", u"x", u"中"}), L({u"x", u"中", u"中"})},
        {"beyond ASCII, by code units", L({u"\uFF01", u"\U0001F600", u"\u00E9", u"z"}),
         L({u"z", u"\u00E9", u"\U0001F600", u"\uFF01"})},
        {"long equal beginnings", L({u"张三丰b", u"张三丰a", u"张三风"}),
         L({u"张三风", u"张三丰a", u"张三丰b"})},  // "zhang san feng" is a prefix
    };
    for (const auto& c : cases) {
        ArrayUtil::sortByPinYin(c.in);
        EXPECT_LIST(c.in, c.out) << c.what;
    }
}

// Against the defining comparison (both texts converted afresh each time), on random texts with many
// shared beginnings and ties.
TEST(ArrayUtilSort, SortByPinYinMatchesTheDefinition) {
    // A fixed seed, so a failing round fails again on the next run.
    std::mt19937 rng(5);
    // Chosen for ties: the first two characters both read zhang, and the last two both read a,
    // just like the Latin letter. Equal pinyin with different texts is therefore frequent, and the
    // second comparison gets used.
    const std::u16string_view alphabet = u"张章三山a Ab\u00E9\uFF01\u9F44\uD55C\u554A\u963F";
    for (int round = 0; round < 200; ++round) {
        // The range starts at 0, so empty lists occur as well, and so do empty texts from the
        // inner loop.
        std::vector<rt::String> texts(std::uniform_int_distribution<int>(0, 60)(rng));
        for (auto& t : texts)
            for (int n = std::uniform_int_distribution<int>(0, 7)(rng); n > 0; --n)
                t += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        rt::List items(texts.begin(), texts.end());
        const Value list(std::make_shared<rt::List>(items));
        ArrayUtil::sortByPinYin(list);
        // Two entries tie here just when their texts are identical, so it does not matter that
        // std::sort is not stable: the expected order is unique.
        std::sort(texts.begin(), texts.end(), [](const rt::String& a, const rt::String& b) {
            const rt::String pa = pelmo::PinyinUtil::toPinyin(a), pb = pelmo::PinyinUtil::toPinyin(b);
            return pa != pb ? pa < pb : a < b;
        });
        ASSERT_EQ(list.asList().size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(list.asList()[i].asString(), texts[i]) << i;
    }
}

}  // namespace
