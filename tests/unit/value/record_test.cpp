// Record: own-property key order, set/remove semantics, and the large-record index against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/value/value.h"

namespace {

using rt::Record;
using rt::String;
using rt::Value;

std::vector<String> keysOf(const Record& r) { return r.keys(); }

// Keys that spell an array index come first and compare as numbers, so "10" follows "2", although
// it would precede it as text. Every other key keeps the order it was inserted in, including "01",
// "-1" and the empty string.
TEST(RecordOrder, ArrayIndexKeysAscendThenInsertionOrder) {
    Record r;
    for (const char16_t* k : {u"b", u"2", u"a", u"1", u"10", u"01", u"4294967295", u"4294967294", u"-1",
                              u"1.5", u"0", u"", u" 3"})
        r.set(k, 1);
    // 4294967294 is the largest array index, so 4294967295 counts as a plain name and stays
    // between "01" and "-1", where it was inserted.
    const std::vector<String> expected = {u"0",  u"1",          u"2",  u"10",  u"4294967294", u"b", u"a",
                                          u"01", u"4294967295", u"-1", u"1.5", u"",           u" 3"};
    EXPECT_EQ(expected, keysOf(r));
}

TEST(RecordOrder, ExistingKeyKeepsItsPlaceAndRemovedKeyReturnsLast) {
    Record r{{u"x", 1}, {u"y", 2}, {u"z", 3}};
    r.set(u"x", 10);
    EXPECT_EQ((std::vector<String>{u"x", u"y", u"z"}), keysOf(r));
    EXPECT_EQ(10, r.get(u"x").asNumber());
    // remove() reports whether the key was there, so the same call a second time returns false.
    // Setting the key again then counts as a new insertion and puts it last.
    EXPECT_TRUE(r.remove(u"x"));
    EXPECT_FALSE(r.remove(u"x"));
    r.set(u"x", 4);
    EXPECT_EQ((std::vector<String>{u"y", u"z", u"x"}), keysOf(r));
    Record dup{{u"a", 1}, {u"b", 2}, {u"a", 3}};  // last wins, first place kept
    EXPECT_EQ((std::vector<String>{u"a", u"b"}), keysOf(dup));
    EXPECT_EQ(3, dup.get(u"a").asNumber());
}

TEST(RecordOrder, FindGivesALiveSlot) {
    Record r{{u"n", 1}};
    // find() returns a pointer into the record, so writing through it changes what get() returns.
    // An absent key gives null from find() but undefined from get().
    ASSERT_NE(nullptr, r.find(u"n"));
    *r.find(u"n") = Value(5);
    EXPECT_EQ(5, r.get(u"n").asNumber());
    EXPECT_EQ(nullptr, r.find(u"m"));
    EXPECT_TRUE(r.has(u"n"));
    EXPECT_FALSE(r.has(u"m"));
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(r.get(u"n").isUndefined());
}

// Random mixes of set/remove on many keys (index and plain) against a simple model of the order rule.
TEST(RecordOrder, LargeRecordsMatchAModel) {
    // A fixed seed makes the same sequence of operations run each time, so a failure can be
    // repeated.
    std::mt19937 rng(1234);
    Record r;
    std::vector<std::pair<String, int>> model;  // insertion order
    // States the order rule independently of Record: split off the array-index keys, sort them by
    // number, then append the rest as inserted.
    auto modelOrder = [&] {
        std::vector<std::pair<String, int>> idx, rest;
        for (auto& e : model) (rt::isArrayIndex(e.first) ? idx : rest).push_back(e);
        std::stable_sort(idx.begin(), idx.end(), [](auto& a, auto& b) {
            return std::stoull(rt::toUtf8(a.first)) < std::stoull(rt::toUtf8(b.first));
        });
        idx.insert(idx.end(), rest.begin(), rest.end());
        return idx;
    };
    for (int step = 0; step < 6000; ++step) {
        // 400 numbers in two spellings allow up to 800 keys, about a third of the picks being
        // array indexes. With 6000 steps keys recur often, so overwrites, removals and
        // reinsertions all happen.
        const int n = static_cast<int>(rng() % 400);
        String key = rt::fromUtf8(rng() % 3 == 0 ? std::to_string(n) : "k" + std::to_string(n));
        auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
        if (rng() % 4 == 0) {
            // The removal result is compared before the model erases its entry, because erase()
            // invalidates the iterator.
            EXPECT_EQ(it != model.end(), r.remove(key));
            if (it != model.end()) model.erase(it);
        } else {
            r.set(key, step);
            if (it != model.end())
                it->second = step;
            else
                model.emplace_back(key, step);
        }
        ASSERT_EQ(model.size(), r.size());
        // The size is checked at every step, the full order only at every 500th. 5999 is named
        // because the last step is not a multiple of 500.
        if (step % 500 == 0 || step == 5999) {
            auto expected = modelOrder();
            // Must stop the test on a mismatch, since the loop below indexes entries() by the
            // model's size.
            ASSERT_EQ(expected.size(), r.entries().size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(expected[i].first, r.entries()[i].first);
                EXPECT_EQ(expected[i].second, r.entries()[i].second.asNumber());
                // Looks the key up instead of going by position, so an index that disagrees with
                // the entries shows here.
                EXPECT_EQ(expected[i].second, r.get(expected[i].first).asNumber());
            }
        }
    }
    // Clearing the source before the lookups shows that the copy does not depend on the source's
    // storage or index.
    Record copy = r;  // a copy answers lookups on its own
    r.clear();
    for (auto& e : model) EXPECT_EQ(e.second, copy.get(e.first).asNumber());
}

TEST(RecordOrder, MovedFromRecordStartsEmpty) {
    Record a{{u"1", 1}, {u"x", 2}};
    Record b = std::move(a);
    a.set(u"2", 3);  // NOLINT(bugprone-use-after-move): a moved-from record is valid and empty
    EXPECT_EQ((std::vector<String>{u"2"}), keysOf(a));
    Record c;
    // Move assignment is checked separately from move construction above. In both cases the source
    // must accept new keys without showing old ones.
    c = std::move(b);
    b.set(u"y", 4);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ((std::vector<String>{u"y"}), keysOf(b));
    EXPECT_EQ((std::vector<String>{u"1", u"x"}), keysOf(c));
}

// Filling a record in one go gives what a put() per member gives: order, values and lookups, with
// repeated keys (small and indexed records), array-index keys and an existing content replaced.
TEST(RecordOrder, AssignMatchesAPutPerMember) {
    // Builds k0 to k(n-1) followed by the extra keys, so many(40, {u"k3"}) has 41 keys, 40 of them
    // distinct.
    auto many = [](int n, std::vector<String> extra) {
        std::vector<String> keys;
        for (int i = 0; i < n; ++i) keys.push_back(u"k" + rt::numberToString(i));
        keys.insert(keys.end(), extra.begin(), extra.end());
        return keys;
    };
    const std::vector<std::vector<String>> cases = {
        {},
        {u"a", u"b", u"c"},
        {u"a", u"b", u"a"},
        {u"a", u"a", u"a", u"b", u"a"},
        {u"b", u"2", u"a", u"1", u"01", u"2"},
        {u"", u"", u"x"},
        {u"abcdefghijklmnop", u"abcdefghijklmnoq", u"abcdefghijklmnop"},
        many(12, {}),
        many(13, {}),
        many(40, {u"k3"}),
        many(40, {u"k39", u"k0", u"new", u"k0"}),
        many(40, {u"7", u"k1"}),
    };
    for (const auto& keys : cases) {
        std::vector<Record::Entry> entries;
        Record expected;
        // Each value is the position of its key, which shows which duplicate won: for a, b, a the
        // record holds a = 2 and b = 1, with a still first.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.emplace_back(keys[i], Value(int(i)));
            expected.put(keys[i], Value(int(i)));
        }
        // The old content includes k0, which also occurs in the longer cases, so a leftover place
        // or value of it would show.
        Record r{{u"old", -1}, {u"k0", -2}};
        r.assign(entries.data(), entries.data() + entries.size());
        ASSERT_EQ(keysOf(expected), keysOf(r)) << keys.size();
        for (const auto& k : keys)
            EXPECT_EQ(expected.get(k).asNumber(), r.get(k).asNumber()) << rt::toUtf8(k);
        EXPECT_FALSE(r.has(u"old"));
        r.set(u"after", 1);  // the index, when there is one, still answers after a later insert
        EXPECT_EQ(expected.size() + 1, r.size());
        for (const auto& k : keys) EXPECT_TRUE(r.has(k)) << rt::toUtf8(k);
    }
}

TEST(ArrayIndex, CanonicalKeysOnly) {
    std::uint32_t i = 0;
    EXPECT_TRUE(rt::isArrayIndex(u"0", &i));
    EXPECT_EQ(0u, i);
    EXPECT_TRUE(rt::isArrayIndex(u"4294967294", &i));
    EXPECT_EQ(4294967294u, i);
    // Only the exact decimal spelling counts, since "01" and "1" are different property names.
    // Signs, spaces, fractions, exponents and values past 4294967294 are refused.
    for (const char16_t* k :
         {u"", u"00", u"01", u"-0", u"+1", u"1.0", u"4294967295", u"99999999999", u" 1", u"1e3"})
        EXPECT_FALSE(rt::isArrayIndex(k)) << rt::toUtf8(k);
}

}  // namespace
