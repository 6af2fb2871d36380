// Records and lists: conversions, JSON parsing, copies that keep shared references, weighted choice.
#include "runtime/value/json.h"
#include "tests/unit/objects/objects_fixture.h"

namespace objects_test {
namespace {

// Checks the value helpers of ObjectUtil: list and record conversions, text parsing, copying and
// weighted choice. Inputs are largely written as JSON and turned into values by json, and many
// results are turned back by text for comparison. Where it matters whether two values are the same
// object or a copy, the tests compare identity(), since equal JSON cannot show that. The choice
// tests control the random source, either with fixed draws through Scripted or with a seed. A
// parse error in json marks the test as failed but does not stop it.
rt::Value json(std::string_view text) {
    auto p = rt::parseJsonUtf8(text);
    EXPECT_TRUE(p.ok()) << p.error;
    return p.value;
}
std::string text(const rt::Value& v) { return rt::stringifyUtf8(v); }

TEST_F(ObjectsTest, ListToRecordByKeyAndValueFields) {
    // Covers the awkward keys: the second "a" overwrites the first, so 3 wins over 1; the number 7
    // becomes the key "7"; and an element without a key is filed under "undefined". The expected
    // text also has "7" ahead of the keys that came before it in the list.
    rt::Value list = json(R"([{"key":"a","value":1},{"key":"b","value":2},{"key":"a","value":3},)"
                          R"({"key":7,"value":"seven"},{"value":"lost key"}])");
    EXPECT_EQ(text(rt::Value(ObjectUtil::change2Obj(list))),
              R"({"7":"seven","a":3,"b":2,"undefined":"lost key"})");

    rt::Value people = json(R"([{"id":"p1","name":"Ann"},{"id":"p2","name":"Bo"}])");
    EXPECT_EQ(text(rt::Value(ObjectUtil::change2Obj(people, u"id", u"name"))), R"({"p1":"Ann","p2":"Bo"})");
    // An empty value field name means that the whole element is stored instead of one of its
    // fields.
    auto whole = ObjectUtil::change2Obj(people, u"id", u"");
    EXPECT_EQ(whole->get(u"p2").identity(), people.at(1).identity());  // the element itself

    // An undefined list gives an empty record and not null, so the result can be used without a
    // check.
    EXPECT_EQ(ObjectUtil::change2Obj(rt::Value())->size(), 0u);
}

TEST_F(ObjectsTest, RecordToListAndKeys) {
    rt::Value record = json(R"({"x":1,"y":{"z":true}})");
    auto list = ObjectUtil::change2Array(record);
    EXPECT_EQ(text(rt::Value(list)), R"([{"key":"x","value":1},{"key":"y","value":{"z":true}}])");
    // The nested record is shared with the source, not copied, so a change made through the list
    // would show in the record.
    EXPECT_EQ(list->at(1).get(u"value").identity(), record.get(u"y").identity());
    EXPECT_EQ(text(rt::Value(ObjectUtil::change2Array(record, u"k", u"v"))),
              R"([{"k":"x","v":1},{"k":"y","v":{"z":true}}])");

    EXPECT_EQ(ObjectUtil::getObjectNum(record), 2);
    EXPECT_EQ(text(rt::Value(ObjectUtil::getKeyArray(record))), R"(["x","y"])");
    EXPECT_EQ(ObjectUtil::getObjectNum(rt::Value::record()), 0);
    EXPECT_EQ(ObjectUtil::getObjectNum(json("[5,6,7]")), 3);  // a list's index keys
    EXPECT_EQ(text(rt::Value(ObjectUtil::getKeyArray(json("[5,6]")))), R"(["0","1"])");
    EXPECT_EQ(ObjectUtil::getObjectNum(rt::Value(nullptr)), 0);
}

TEST_F(ObjectsTest, TextToObject) {
    struct Case {
        const char* name;
        rt::Value in;
        // Chooses what comes back when there is nothing usable: an empty record if true, null if
        // false. It has no effect on input that parses or is already a value.
        bool returnRecord;
        const char* out;  // JSON of the result
    };
    for (const Case& c : {
             // Malformed text, empty text, zero, false and undefined all lead to the fallback.
             // "12" still gives 12 with returnRecord set, so the flag does not force the result to
             // be a record.
             Case{"record text", rt::Value(u"{\"a\":[1,2]}"), true, R"({"a":[1,2]})"},
             Case{"list text", rt::Value(u"[1]"), false, "[1]"},
             Case{"number text", rt::Value(u"12"), true, "12"},
             Case{"malformed", rt::Value(u"{a:1"), true, "{}"},
             Case{"malformed, no record", rt::Value(u"{a:1"), false, "null"},
             Case{"empty text", rt::Value(u""), true, "{}"},
             Case{"zero", rt::Value(0), true, "{}"},
             Case{"false, no record", rt::Value(false), false, "null"},
             Case{"undefined", rt::Value(), true, "{}"},
             Case{"a number", rt::Value(5), false, "5"},
             Case{"true", rt::Value(true), true, "true"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(ObjectUtil::str2obj(c.in, c.returnRecord)), c.out);
    }
    rt::Value record = rt::Value::record({{u"k", 1}});
    EXPECT_EQ(ObjectUtil::str2obj(record).identity(), record.identity());  // returned unchanged
    // Each fallback is a new record, so a caller that writes into one does not change what another
    // caller received.
    EXPECT_NE(ObjectUtil::str2obj(rt::Value()).identity(), ObjectUtil::str2obj(rt::Value()).identity());
}

TEST_F(ObjectsTest, DeepCopyKeepsSharedReferencesSharedAndCycles) {
    rt::Value shared = json(R"([1,{"n":2}])");
    rt::Value root = rt::Value::record({{u"first", shared}, {u"second", shared}, {u"s", u"text"}});
    root.asRecord().set(u"self", root);                  // a cycle through the root
    shared.asList().push_back(root);                     // and one through a nested list
    shared.at(1).asRecord().set(u"back", shared.at(1));  // a record holding itself

    // A copy that followed every reference without remembering what it had copied would never
    // finish here, because root is reachable from itself.
    rt::Value copy = ObjectUtil::copyObject(root);
    ASSERT_TRUE(copy.isRecord());
    EXPECT_NE(copy.identity(), root.identity());
    rt::Value first = copy.get(u"first");
    EXPECT_NE(first.identity(), shared.identity());
    // Both fields pointed to one list, so the copy must hold one new list twice and not two equal
    // lists.
    EXPECT_EQ(first.identity(), copy.get(u"second").identity());
    EXPECT_EQ(copy.get(u"self").identity(), copy.identity());
    // Index 2 is the root pushed onto the list above; in the copy it must lead to the new root and
    // not back to the original.
    EXPECT_EQ(first.at(2).identity(), copy.identity());
    EXPECT_EQ(first.at(1).get(u"back").identity(), first.at(1).identity());
    EXPECT_NE(first.at(1).identity(), shared.at(1).identity());
    EXPECT_EQ(copy.asRecord().keys(), root.asRecord().keys());
    EXPECT_EQ(first.at(1).get(u"n").asNumber(), 2);
    EXPECT_EQ(copy.get(u"s").asString(), u"text");

    // The copy is separate: changing it leaves the original alone.
    first.asList()[0] = rt::Value(100);
    EXPECT_EQ(shared.at(0).asNumber(), 1);

    // Break the cycles so the values can be released (the records holding themselves too).
    shared.at(1).asRecord().clear();
    first.at(1).asRecord().clear();
    root.asRecord().clear();
    // The lists are emptied after the records inside them, since at(1) could no longer reach those
    // records once its list was cleared.
    shared.asList().clear();
    copy.asRecord().clear();
    first.asList().clear();
}

TEST_F(ObjectsTest, DeepCopyOfDeepNestingAndOfPlainValues) {
    // Built, not parsed: JSON texts stop at 512 levels, values made in code do not.
    rt::Value deep = rt::Value::list({});
    // Counting starts at 1 because the innermost empty list already exists: 49999 wrappers make
    // 50000 lists. A copy that used one nested call per level could run out of stack.
    for (int i = 1; i < 50000; ++i) deep = rt::Value::list({deep});
    rt::Value copy = ObjectUtil::copyObject(deep);
    int depth = 0;
    // Steps inwards until the empty list, so it counts the wrappers and not the lists, which gives
    // 49999.
    for (rt::Value v = copy; v.isList() && !v.asList().empty(); v = v.at(0)) ++depth;
    EXPECT_EQ(depth, 49999);
    EXPECT_EQ(ObjectUtil::copyObject(rt::Value(3)).asNumber(), 3);
    EXPECT_TRUE(ObjectUtil::copyObject(json("[1,[2]]")).isList());
}

TEST_F(ObjectsTest, ShallowCopySharesTheValues) {
    rt::Value inner = rt::Value::list({1});
    rt::Value root = rt::Value::record({{u"a", inner}, {u"b", 2}});
    // The second argument turns off deep copying: the outer record is new, but its values are the
    // same objects.
    rt::Value copy = ObjectUtil::copyObject(root, false);
    EXPECT_NE(copy.identity(), root.identity());
    EXPECT_EQ(copy.get(u"a").identity(), inner.identity());
    EXPECT_EQ(text(copy), R"({"a":[1],"b":2})");
}

// Feeds fixed draws to ObjectUtil for as long as it lives. The source keeps this object's address,
// so the object must not be copied or moved, and the destructor removes the source before the
// address goes stale. Asking for more draws than were given throws from at().
struct Scripted {
    std::vector<double> draws;
    std::size_t next = 0;
    Scripted(std::initializer_list<double> d) : draws(d) {
        ObjectUtil::setRandomSource([this] { return draws.at(next++); });
    }
    ~Scripted() { ObjectUtil::setRandomSource(nullptr); }
};

// The draw is multiplied by the total of the rates to give r, and the first positive rate whose
// running sum reaches r is chosen. With [1,2,3] the total is 6: a draw of 0.17 gives 1.02, which
// is past the sum 1 at index 0 but within the sum 3 at index 1.
TEST_F(ObjectsTest, WeightedChoiceWalksThePositiveRates) {
    struct Case {
        const char* rates;
        double draw;
        int index;
    };
    for (const Case& c : {
             Case{"[1,2,3]", 0.0, 0},
             Case{"[1,2,3]", 0.1, 0},   // r 0.6
             Case{"[1,2,3]", 0.17, 1},  // r 1.02
             Case{"[1,2,3]", 0.5, 1},   // r 3: the running sum reaches it at index 1
             Case{"[1,2,3]", 0.51, 2},
             Case{"[1,2,3]", 0.999, 2},
             Case{"[0,0,5]", 0.0, 2},    // a zero rate is never chosen, not even by a draw of 0
             Case{"[-1,2]", 0.5, 1},     // r = (2 - 1) x 0.5; negative rates only lower the total
             Case{"[0,0,0,0]", 0.7, 2},  // uniform: 4 x 0.7
             Case{"[3,-5]", 0.99, 1},    // total below 0: uniform
             Case{"[]", 0.99, 0},
         }) {
        SCOPED_TRACE(std::string(c.rates) + " " + std::to_string(c.draw));
        rt::List items;
        // Kept in a variable so that the list being looped over stays alive for the whole loop.
        rt::Value rates = json(c.rates);
        for (auto& r : rates.asList()) items.push_back(rt::Value::record({{u"rate", r}}));
        Scripted source{c.draw};
        EXPECT_EQ(ObjectUtil::getRdArray(rt::Value(std::make_shared<rt::List>(items))), c.index);
        EXPECT_EQ(source.next, 1u);  // one draw each time
    }
}

TEST_F(ObjectsTest, WeightedChoiceFallsBackToUniformWithoutNumericRates) {
    // One missing rate or one rate given as text makes the whole list uniform. If "4" were read as
    // a number, the total would be 10 and r 5, and index 0 would be chosen.
    for (const char* list : {R"([{"rate":5},{},{"rate":1}])", R"([{"rate":5},{"rate":"4"},{"rate":1}])"}) {
        SCOPED_TRACE(list);
        Scripted source{0.5};
        EXPECT_EQ(ObjectUtil::getRdArray(json(list)), 1);  // 3 x 0.5, not the weight of index 0
    }
}

TEST_F(ObjectsTest, SeededChoiceIsRepeatableAndFollowsTheWeights) {
    rt::Value list = json(R"([{"rate":1},{"rate":0},{"rate":3}])");
    auto run = [&] {
        std::vector<int> picks;
        for (int i = 0; i < 400; ++i) picks.push_back(ObjectUtil::getRdArray(list));
        return picks;
    };
    ObjectUtil::seedRandom(42);
    auto a = run();
    // Seeding again with the same number must restart the sequence, so the second run has to match
    // all 400 picks.
    ObjectUtil::seedRandom(42);
    EXPECT_EQ(run(), a);
    int counts[3] = {};
    for (int p : a) ++counts[p];
    EXPECT_EQ(counts[1], 0);
    // About 100 picks of index 0 and 300 of index 2 are expected from 400, and the bounds leave
    // room for chance. The fixed seed keeps the outcome the same on each run.
    EXPECT_GT(counts[2], 2 * counts[0]);  // 3 : 1 expected
    EXPECT_GT(counts[0], 50);
    ObjectUtil::seedRandom(7);
    for (int i = 0; i < 1000; ++i) {
        double r = ObjectUtil::random();
        ASSERT_GE(r, 0);
        // The upper end must be excluded: a uniform pick among 4 items with a draw of 1 would give
        // 4, one past the last index.
        ASSERT_LT(r, 1);
    }
}

}  // namespace
}  // namespace objects_test
