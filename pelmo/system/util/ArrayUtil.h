// List operations of the utility library, all static. A list is an rt::Value holding an rt::List (held
// by reference, so in-place operations change the caller's list); in-place operations return that same
// Value unless they return nothing.
//
// Comparisons, as each operation names them: "is in the list" is strict equality (rt::strictEquals, as
// indexOf), "loosely equal" is rt::looseEquals, "text form" is rt::Value::toString.
//
// Absent lists (null, undefined, or a value that is not a list): operations that define a result for
// them give it; the others treat the absent list as empty and change nothing, instead of failing.
//
// Randomness: uniform numbers in [0, 1) from the class's own 64-bit Mersenne Twister, seeded from the
// device's entropy at first use. seedRandom(n) makes every later shuffle and pick repeatable (tests do
// this); setRandomSource replaces the source (nullptr puts the engine back). The picks that draw until
// they meet a new value need a source that keeps varying: a constant one would make them draw for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "runtime/value/value.h"

namespace pelmo {

class ArrayUtil {
public:
    // ---- random order and random picks ----
    static void seedRandom(std::uint64_t seed);
    static void setRandomSource(std::function<double()> source);
    static double random();  // uniform in [0, 1)

    static void shuffle(const rt::Value& list);
    // Mode 1 shuffles the list; mode 2 shuffles the elements of its inner lists across them, each inner
    // list keeping its length (elements that are not lists count as empty). Other modes do nothing.
    static rt::Value randomArray(const rt::Value& list, int mode = 1);
    // `count` different whole numbers, each ToInt32(random() * maximum), in the order drawn. A count above
    // the number of values that can be drawn is lowered to it rather than drawing for ever.
    static rt::Value getRandomArr(int count, double maximum);
    // A shallow copy when the list is shorter than `count`; otherwise `count` elements picked at random
    // positions, skipping those already picked. When the list holds fewer different values than `count`,
    // the result stops at all of them.
    static rt::Value getRandomArrayByNum(const rt::Value& list, int count);

    // ---- copying, insertion and removal ----
    static rt::Value clone(const rt::Value& list);
    // Deep copy of the data: nested lists and records are copied; a list or record reached twice (or
    // through a cycle) is copied once and shared in the copy the same way.
    static rt::Value copyArray(const rt::Value& list);
    static rt::Value deleteAt(std::uint32_t index, const rt::Value& list);
    static rt::Value insertAt(const rt::Value& element, std::uint32_t index, const rt::Value& list);
    static rt::Value deleteElement(const rt::Value& element, const rt::Value& list, bool firstOnly = false);
    static void fillWith(const rt::Value& list, const rt::Value& fill, double finalLength);
    // Keeps the last of loosely equal elements: 1, 2, 1, 3, 2 becomes 1, 3, 2.
    static void distinctArray(const rt::Value& list);
    template <class... Lists>
    static void distinctArrays(const Lists&... lists) {
        (distinctArray(lists), ...);
    }
    static rt::Value removeNull(const rt::Value& list);
    static rt::Value removeEmptyString(const rt::Value& list);
    // The removal operations return the very list given when they remove nothing.
    static rt::Value removeSomeData(const rt::Value& list, const rt::Value& removal);
    static rt::Value removeSomeDataNoString(const rt::Value& list, const rt::Value& removal);
    static rt::Value removeByKv(const rt::Value& list, rt::StringView field, const rt::Value& value);
    static rt::Value getRemoveSameData(const rt::Value& list, rt::StringView field = {});

    // ---- searching and reading ----
    static rt::Value findItem(const rt::Value& list, rt::StringView field,
                              const rt::Value& value);  // null if none
    static rt::Value findItems(const rt::Value& list, rt::StringView field, const rt::Value& value);
    static rt::Value getVsByKey(const rt::Value& list, rt::StringView field);
    static bool objectIsInList(const rt::Value& value, const rt::Value& list);
    static int getCountByItem(const rt::Value& list, const rt::Value& value);
    // Absent elements have no fields and are not counted.
    static int getCountByKV(const rt::Value& list, rt::StringView field, const rt::Value& value);
    static int getKeyLength(const rt::Value& record);
    static double sum(const rt::Value& list);
    // low .. high counted with an unsigned 32-bit counter from ToUint32(low); it stops at 4294967295
    // instead of wrapping.
    static rt::Value getSequence(double low, double high);

    // ---- comparing lists ----
    static bool isEqual(const rt::Value& a, const rt::Value& b);
    static bool haveSmeData(const rt::Value& a, const rt::Value& b);
    static rt::Value getSame(const rt::Value& a, const rt::Value& b);
    static bool isSame(const rt::Value& a, const rt::Value& b);

    // ---- converting elements in place and running a function ----
    static rt::Value intArray(const rt::Value& list);
    static rt::Value itemToString(const rt::Value& list);
    // Calls f with each element in index order (the list may change meanwhile; the length is read
    // afresh each step). An absent list is ignored.
    static void map(const rt::Value& list, const std::function<void(const rt::Value&)>& f);
    template <class T, class F>
    static void map(const std::vector<T>& list, F&& f) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            T item = list[i];  // f may change the list
            f(item);
        }
    }
    template <class T, class F>
    static void map(const std::vector<T>* list, F&& f) {
        if (list) map(*list, std::forward<F>(f));
    }

    // ---- sorting, in place ----
    // By the fields in turn, each converted with ToInt32; order -1 ascending, anything else descending.
    // Does nothing unless the list, names and orders are present and names and orders are equally long.
    static rt::Value sortByField(const rt::Value& list, const rt::Value& fieldNames, const rt::Value& orders);
    // By PinyinUtil::toPinyin of each text, then by the texts themselves, both in code-unit order.
    // Elements that are not texts sort by their text form; absent elements as the empty text.
    static void sortByPinYin(const rt::Value& list);
};

}  // namespace pelmo
