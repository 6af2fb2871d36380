/*
 * Implements list operations over shared script values: listOf turns an argument into a pointer to
 * the caller's own list, or null for anything else, and newList wraps a freshly built result.
 * In-place operations write through that pointer, while filtering and searching ones collect into
 * a separate list. Shuffles and picks by position go through randomBelow to random(), which asks
 * the replaced source if one is set and otherwise the engine; both persist between calls and are
 * shared by every caller. The sorts compute their keys first, order positions instead of elements,
 * and let permute rearrange the list at the end.
 */
#include "pelmo/system/util/ArrayUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pelmo/system/util/PinyinUtil.h"

namespace pelmo {

namespace {

using rt::List;
using rt::Value;

// The pointer is borrowed from the value's shared list, so it gives write access even through a
// const Value and must not outlive the last holder of that list.
List* listOf(const Value& v) { return v.isList() ? &v.asList() : nullptr; }

Value newList(List items = {}) { return Value(std::make_shared<List>(std::move(items))); }

// What "is in the list" means throughout: indexOf, so strict equality (NaN is never found).
bool contains(const List* list, const Value& v) {
    if (!list) return false;
    for (const Value& e : *list)
        if (rt::strictEquals(e, v)) return true;
    return false;
}

// hasOwnProperty for the values that have properties: a record's keys; a list's indices and "length".
bool hasOwn(const Value& v, rt::StringView key) {
    // A list index counts only while it is below the current size: for a list of 3, "2" and
    // "length" are owned but "3" is not.
    if (v.isRecord()) return v.asRecord().has(key);
    if (v.isList()) {
        std::uint32_t i = 0;
        return key == u"length" || (rt::isArrayIndex(key, &i) && i < v.asList().size());
    }
    return false;
}

std::mt19937_64& engine() {
    static std::mt19937_64 e{std::random_device{}()};
    return e;
}

std::function<double()>& customSource() {
    static std::function<double()> source;
    return source;
}

// floor(random() * n) for n > 0, kept in [0, n) whatever a replaced source returns.
std::size_t randomBelow(std::size_t n) {
    // With n = 5, a draw of 0.99 gives 4.95 and so 4. A source returning 1.0 would give 5 and is
    // lowered to 4; negative or NaN results fail the r > 0 test and give 0. The cap at n comes
    // before the cast because converting an oversized double to an integer is undefined. n must
    // not be 0, or n - 1 would wrap.
    const double r = ArrayUtil::random() * static_cast<double>(n);
    return r > 0 ? std::min(static_cast<std::size_t>(std::min(r, static_cast<double>(n))), n - 1) : 0;
}

void shuffleList(List& l) {
    // Fisher-Yates from the end: the last open position swaps with a random one at or before it,
    // possibly itself, and is then final. Lists of 0 or 1 elements draw no number, so they leave a
    // seeded sequence where it was.
    for (std::size_t i = l.size(); i > 1; --i) std::swap(l[i - 1], l[randomBelow(i)]);
}

// Stable merge sort of positions. Unlike std::sort it stays well-defined for a comparison that is not a
// strict weak order, which sortByField's "an absent element equals everything" is not.
template <class Less>
void mergeSort(std::vector<std::size_t>& v, Less less) {
    std::vector<std::size_t> buf(v.size());
    // Sorted runs double in length on each pass: 5 positions are merged with widths 1, 2 and 4.
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            // Both bounds are clamped, so a short last run, or one with no partner, is still
            // copied into buf whole.
            const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            // The right run's head is taken only when it is strictly less, so ties keep the left
            // one first and the sort stays stable.
            std::size_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi) buf[o++] = less(v[b], v[a]) ? v[b++] : v[a++];
            while (a < mid) buf[o++] = v[a++];
            while (b < hi) buf[o++] = v[b++];
        }
        // The pass has written every slot of buf, so the swap makes it the input of the next pass.
        v.swap(buf);
    }
}

// The first 8 bytes of a text with each code unit written as UTF-8 would write it, read big-endian. That
// form is prefix-free and keeps the order of values, so comparing prefixes orders texts in code-unit order
// wherever the prefixes differ; a sort then touches the texts themselves only on ties.
std::uint64_t orderedPrefix(rt::StringView s) {
    // "ab" gives 0x6162000000000000: unused low bytes stay zero, which places a text before its
    // longer continuations. A text ending in a zero character ties with the shorter one, so equal
    // prefixes still need a full comparison.
    std::uint64_t p = 0;
    int shift = 56;
    auto put = [&](unsigned byte) {
        // Once eight bytes are placed shift is negative, and the rest of a multi-byte character is
        // dropped.
        if (shift >= 0) p |= std::uint64_t(byte) << shift;
        shift -= 8;
    };
    for (std::size_t i = 0; i < s.size() && shift >= 0; ++i) {
        // Surrogates are encoded one by one as three bytes instead of being joined into a pair;
        // joining them would order by code point, not by code unit.
        const unsigned c = s[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return p;
}

struct SortEntry {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Puts the list's elements in the order of the positions given.
void permute(List& l, const std::vector<std::size_t>& order) {
    // Elements are moved out, so order must name each position exactly once; a repeated position
    // would pick up a moved-from value.
    List sorted;
    sorted.reserve(l.size());
    for (std::size_t i : order) sorted.push_back(std::move(l[i]));
    l.swap(sorted);
}

}  // namespace

// ---- random order and random picks ----

void ArrayUtil::seedRandom(std::uint64_t seed) {
    // A replaced source would otherwise still be asked first by random(), and the seed would have
    // no effect.
    customSource() = nullptr;
    engine().seed(seed);
}

void ArrayUtil::setRandomSource(std::function<double()> source) { customSource() = std::move(source); }

double ArrayUtil::random() {
    if (const auto& source = customSource()) return source();
    // Keeping the top 53 of 64 bits fits a double's precision exactly, so the largest result is 1
    // - 2^-53 and never rounds up to 1.
    return static_cast<double>(engine()() >> 11) * 0x1.0p-53;
}

void ArrayUtil::shuffle(const Value& list) {
    if (List* l = listOf(list)) shuffleList(*l);
}

Value ArrayUtil::randomArray(const Value& list, int mode) {
    List* l = listOf(list);
    if (!l) return list;
    if (mode == 1) {
        shuffleList(*l);
    } else if (mode == 2) {
        // For [[1, 2], [3]] the pool holds 1, 2, 3; after shuffling, the first inner list takes
        // two values and the second takes one. The second loop visits the same inner lists in the
        // same order, so next never passes the end of the pool.
        List pool;
        for (const Value& inner : *l)
            if (List* in = listOf(inner)) pool.insert(pool.end(), in->begin(), in->end());
        shuffleList(pool);
        std::size_t next = 0;
        for (const Value& inner : *l)
            if (List* in = listOf(inner))
                for (Value& e : *in) e = pool[next++];
    }
    return list;
}

Value ArrayUtil::getRandomArr(int count, double maximum) {
    // ToInt32(r * maximum) for r in [0, 1) reaches ceil(|maximum|) values (one, 0, when maximum is 0,
    // NaN or infinite), at most 2^32 of them.
    double reachable = 1;
    if (std::isfinite(maximum) && maximum != 0)
        reachable = std::min(std::ceil(std::fabs(maximum)), 4294967296.0);
    // With count 10 and maximum 2.5 only 0, 1 and 2 can be drawn, so n becomes 3; without the
    // limit the loop below would never end.
    const std::size_t n = count > 0 ? static_cast<std::size_t>(std::min<double>(count, reachable)) : 0;
    List out;
    std::unordered_set<std::int32_t> drawn;
    while (out.size() < n) {
        const std::int32_t v = rt::toInt32(random() * maximum);
        if (drawn.insert(v).second) out.emplace_back(static_cast<double>(v));
    }
    return newList(std::move(out));
}

Value ArrayUtil::getRandomArrayByNum(const Value& list, int count) {
    const List* l = listOf(list);
    // A negative count is raised to 0 before the cast, since it would otherwise become a huge size
    // and every list would look too short.
    if (!l || l->size() < static_cast<std::size_t>(std::max(count, 0))) return clone(list);
    if (count <= 0) return newList();
    // Picks already taken are skipped, so stop at the number of different values there are. A NaN is
    // never "already taken" (strict equality), so a list with one can always give `count` picks.
    std::size_t target = static_cast<std::size_t>(count);
    bool hasNaN = false;
    List distinct;
    for (const Value& e : *l) {
        if (e.isNumber() && std::isnan(e.asNumber()))
            hasNaN = true;
        else if (distinct.size() < target && !contains(&distinct, e))
            distinct.push_back(e);
    }
    // For [1, 1, 2] and count 3 there are two distinct values, so target drops to 2.
    if (!hasNaN) target = std::min(target, distinct.size());
    List out;
    while (out.size() < target) {
        // Positions are drawn, not values, so a repeated value is likelier: in [1, 1, 2] the first
        // pick is 1 two times out of three.
        const Value& e = (*l)[randomBelow(l->size())];
        if (!contains(&out, e)) out.push_back(e);
    }
    return newList(std::move(out));
}

// ---- copying, insertion and removal ----

Value ArrayUtil::clone(const Value& list) {
    const List* l = listOf(list);
    // The result is a new list even for an absent argument, so callers may change its length
    // without touching the original; nested lists remain shared.
    return l ? newList(*l) : newList();
}

Value ArrayUtil::copyArray(const Value& list) {
    // Null and undefined come back unchanged, whereas other non-objects, such as a number, become
    // an empty list.
    if (!list.isObject()) return list.isNullish() ? list : newList();
    return rt::deepCopy(list);
}

Value ArrayUtil::deleteAt(std::uint32_t index, const Value& list) {
    if (List* l = listOf(list); l && index < l->size()) l->erase(l->begin() + index);
    return list;
}

Value ArrayUtil::insertAt(const Value& element, std::uint32_t index, const Value& list) {
    // An index past the end appends: index 10 in a list of 2 inserts at position 2.
    if (List* l = listOf(list)) l->insert(l->begin() + std::min<std::size_t>(index, l->size()), element);
    return list;
}

Value ArrayUtil::deleteElement(const Value& element, const Value& list, bool firstOnly) {
    List* l = listOf(list);
    if (!l) return list;
    if (firstOnly) {
        // Loose equality lets the text "1" remove the number 1.
        auto it =
            std::find_if(l->begin(), l->end(), [&](const Value& e) { return rt::looseEquals(e, element); });
        if (it != l->end()) l->erase(it);
    } else {
        std::erase_if(*l, [&](const Value& e) { return rt::looseEquals(e, element); });
    }
    return list;
}

void ArrayUtil::fillWith(const Value& list, const Value& fill, double finalLength) {
    List* l = listOf(list);
    if (!l) return;
    // No list is longer than 2^32 - 1 elements; a larger or infinite length stops there.
    const double target = std::min(finalLength, 4294967295.0);
    // The negated test also returns for a NaN length, and a target at or below the present size
    // never shortens the list.
    if (!(target > static_cast<double>(l->size()))) return;
    // Fractions round up, so a list of 2 with length 2.5 grows to 3.
    l->resize(static_cast<std::size_t>(std::ceil(target)), fill);
}

void ArrayUtil::distinctArray(const Value& list) {
    List* l = listOf(list);
    if (!l) return;
    // Literally the defined procedure: index i stays put while earlier repeats are removed, so the element
    // at i may change under it. Loose equality is not transitive ("" == 0 == "0"), so a cleverer method
    // could keep different elements.
    for (std::size_t i = l->size(); i-- > 0;) {
        // For 1, 2, 1, 3, 2 with i = 4, the 2 at index 1 is erased and the list shrinks to 4, so
        // the inner loop breaks. The last 2 now sits at 3 and is compared there. At i = 1 the
        // first 1 goes, leaving 1, 3, 2.
        for (std::size_t j = i; j-- > 0;) {
            if (i >= l->size()) break;  // fallen past the end: matches nothing
            if (rt::looseEquals((*l)[i], (*l)[j])) l->erase(l->begin() + j);
        }
    }
}

Value ArrayUtil::removeNull(const Value& list) {
    List out;
    if (const List* l = listOf(list))
        std::copy_if(l->begin(), l->end(), std::back_inserter(out),
                     [](const Value& e) { return !e.isNullish(); });
    return newList(std::move(out));
}

Value ArrayUtil::removeEmptyString(const Value& list) {
    List out;
    if (const List* l = listOf(list))
        std::copy_if(l->begin(), l->end(), std::back_inserter(out), [](const Value& e) {
            return !(e.isString() ? e.asString().empty() : e.toString().empty());
        });
    return newList(std::move(out));
}

Value ArrayUtil::removeSomeData(const Value& list, const Value& removal) {
    const List* l = listOf(list);
    const List* r = listOf(removal);
    if (!l || !r || r->empty()) return list;
    // Matching by text form means the number 1 and the text "1" remove each other; the set spares
    // a scan of the removal list per element.
    std::unordered_set<rt::String> forms;
    for (const Value& e : *r) forms.insert(e.toString());
    List out;
    for (const Value& e : *l)
        if (!forms.count(e.toString())) out.push_back(e);
    // Elements can only be dropped here, so an equal size proves that nothing was removed and the
    // original can be returned.
    return out.size() == l->size() ? list : newList(std::move(out));
}

Value ArrayUtil::removeSomeDataNoString(const Value& list, const Value& removal) {
    const List* l = listOf(list);
    const List* r = listOf(removal);
    if (!l || !r || r->empty()) return list;
    List out;
    // Strict equality keeps the number 1 when the removal list holds only the text "1", unlike
    // removeSomeData.
    for (const Value& e : *l)
        if (!contains(r, e)) out.push_back(e);
    return out.size() == l->size() ? list : newList(std::move(out));
}

Value ArrayUtil::removeByKv(const Value& list, rt::StringView field, const Value& value) {
    // findItems gives null for a non-list and an empty list for no match; both make the removal
    // return the list as given.
    return removeSomeDataNoString(list, findItems(list, field, value));
}

Value ArrayUtil::getRemoveSameData(const Value& list, rt::StringView field) {
    List out;
    const List* l = listOf(list);
    if (!l) return newList();
    for (const Value& e : *l) {
        bool repeat;
        if (field.empty()) {
            repeat = contains(&out, e);
        } else {
            const Value mine = e.get(field);
            // Only already kept elements are compared, so the first of a group survives. The kept
            // one must own the field, so elements that all lack it are not merged.
            repeat = std::any_of(out.begin(), out.end(), [&](const Value& kept) {
                return hasOwn(kept, field) && rt::looseEquals(kept.get(field), mine);
            });
        }
        if (!repeat) out.push_back(e);
    }
    return newList(std::move(out));
}

// ---- searching and reading ----

namespace {
bool fieldMatches(const Value& e, rt::StringView field, const Value& value) {
    // The ownership test keeps an element without the field from matching a search for null or
    // undefined.
    return !e.isNullish() && hasOwn(e, field) && rt::looseEquals(e.get(field), value);
}
}  // namespace

Value ArrayUtil::findItem(const Value& list, rt::StringView field, const Value& value) {
    if (const List* l = listOf(list))
        for (const Value& e : *l)
            if (fieldMatches(e, field, value)) return e;
    return Value::null();
}

Value ArrayUtil::findItems(const Value& list, rt::StringView field, const Value& value) {
    const List* l = listOf(list);
    if (!l) return Value::null();
    List out;
    for (const Value& e : *l)
        if (fieldMatches(e, field, value)) out.push_back(e);
    return newList(std::move(out));
}

Value ArrayUtil::getVsByKey(const Value& list, rt::StringView field) {
    List out;
    if (const List* l = listOf(list)) {
        out.reserve(l->size());
        for (const Value& e : *l) out.push_back(e.get(field));
    }
    return newList(std::move(out));
}

bool ArrayUtil::objectIsInList(const Value& value, const Value& list) {
    return contains(listOf(list), value);
}

int ArrayUtil::getCountByItem(const Value& list, const Value& value) {
    const List* l = listOf(list);
    if (!l) return 0;
    return static_cast<int>(
        std::count_if(l->begin(), l->end(), [&](const Value& e) { return rt::looseEquals(e, value); }));
}

int ArrayUtil::getCountByKV(const Value& list, rt::StringView field, const Value& value) {
    const List* l = listOf(list);
    if (!l) return 0;
    return static_cast<int>(std::count_if(l->begin(), l->end(), [&](const Value& e) {
        // Ownership is not required here, unlike in fieldMatches: an element lacking the field is
        // compared by whatever get returns for it.
        return !e.isNullish() && rt::looseEquals(e.get(field), value);
    }));
}

int ArrayUtil::getKeyLength(const Value& record) {
    if (record.isRecord()) return static_cast<int>(record.asRecord().size());
    if (record.isList()) return static_cast<int>(record.asList().size());  // its index keys
    return 0;
}

double ArrayUtil::sum(const Value& list) {
    double total = 0;
    if (const List* l = listOf(list))
        for (const Value& e : *l) total += e.toNumber();
    return total;
}

Value ArrayUtil::getSequence(double low, double high) {
    List out;
    // From 2 to 4.5 gives 2, 3, 4. A low of -1 converts to 4294967295, so it yields nothing for an
    // ordinary high.
    for (std::uint32_t i = rt::toUint32(low); static_cast<double>(i) <= high; ++i) {
        out.emplace_back(static_cast<double>(i));
        // Incrementing past the maximum would wrap to 0 and, with a high this large, never end the
        // loop.
        if (i == std::numeric_limits<std::uint32_t>::max()) break;
    }
    return newList(std::move(out));
}

// ---- comparing lists ----

bool ArrayUtil::isEqual(const Value& a, const Value& b) {
    const List* x = listOf(a);
    const List* y = listOf(b);
    if (!x || !y || x->size() != y->size()) return false;
    // The type check comes on top of loose equality, so the number 1 and the text "1" at the same
    // position make the lists differ.
    for (std::size_t i = 0; i < x->size(); ++i)
        if ((*x)[i].type() != (*y)[i].type() || !rt::looseEquals((*x)[i], (*y)[i])) return false;
    return true;
}

bool ArrayUtil::haveSmeData(const Value& a, const Value& b) {
    const List* x = listOf(a);
    const List* y = listOf(b);
    return x && std::any_of(x->begin(), x->end(), [&](const Value& e) { return contains(y, e); });
}

Value ArrayUtil::getSame(const Value& a, const Value& b) {
    List out;
    const List* y = listOf(b);
    // The result follows the first list's order and keeps its repeats: [1, 1, 2] against [1] gives
    // [1, 1].
    if (const List* x = listOf(a))
        std::copy_if(x->begin(), x->end(), std::back_inserter(out),
                     [&](const Value& e) { return contains(y, e); });
    return newList(std::move(out));
}

bool ArrayUtil::isSame(const Value& a, const Value& b) {
    const List* x = listOf(a);
    const List* y = listOf(b);
    if (!x || !y || x->size() != y->size()) return false;
    // Position does not matter, so [1, 2] and [2, 1] are the same, as are two empty lists.
    return std::all_of(x->begin(), x->end(), [&](const Value& e) { return contains(y, e); });
}

// ---- converting elements in place and running a function ----

Value ArrayUtil::intArray(const Value& list) {
    if (List* l = listOf(list))
        for (Value& e : *l) e = Value(static_cast<double>(e.toInt32()));
    return list;
}

Value ArrayUtil::itemToString(const Value& list) {
    if (List* l = listOf(list))
        for (Value& e : *l)
            if (!e.isString()) e = Value(e.toString());
    return list;
}

void ArrayUtil::map(const Value& list, const std::function<void(const Value&)>& f) {
    const List* l = listOf(list);
    if (!l || !f) return;
    for (std::size_t i = 0; i < l->size(); ++i) {
        // A copy is needed because growth of the list could move its storage and leave a reference
        // dangling during the call.
        const Value item = (*l)[i];  // f may change the list
        f(item);
    }
}

// ---- sorting ----

Value ArrayUtil::sortByField(const Value& list, const Value& fieldNames, const Value& orders) {
    List* l = listOf(list);
    const List* names = listOf(fieldNames);
    const List* dirs = listOf(orders);
    if (!l || !names || !dirs || names->size() != dirs->size()) return list;

    // Each element's integer field values, converted once (conversion has no side effects).
    const std::size_t k = names->size();
    std::vector<rt::String> fields;
    std::vector<bool> ascending;
    for (std::size_t f = 0; f < k; ++f) {
        fields.push_back((*names)[f].toString());
        ascending.push_back(rt::looseEquals((*dirs)[f], Value(-1)));
    }
    // One flat table holds k keys per element, field f of element i at i * k + f. Rows of absent
    // elements stay 0 and are never read.
    std::vector<std::int32_t> keys(l->size() * k);
    std::vector<bool> absent(l->size());
    for (std::size_t i = 0; i < l->size(); ++i) {
        absent[i] = (*l)[i].isNullish();
        if (!absent[i])
            for (std::size_t f = 0; f < k; ++f) keys[i * k + f] = (*l)[i].get(fields[f]).toInt32();
    }
    // Sorting positions leaves the list untouched, so keys and absent still line up with it
    // throughout the comparisons.
    std::vector<std::size_t> order(l->size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    mergeSort(order, [&](std::size_t a, std::size_t b) {
        if (absent[a] || absent[b]) return false;
        // The first differing field decides. With orders -1 and 1, the pairs (1, 5), (1, 9), (0,
        // 3) become (0, 3), (1, 9), (1, 5).
        for (std::size_t f = 0; f < k; ++f) {
            const std::int32_t x = keys[a * k + f], y = keys[b * k + f];
            if (x != y) return ascending[f] ? x < y : x > y;
        }
        return false;
    });
    permute(*l, order);
    return list;
}

void ArrayUtil::sortByPinYin(const Value& list) {
    List* l = listOf(list);
    if (!l || l->size() < 2) return;
    // Comparing by (pinyin, text) with the pinyin made once per element orders exactly as converting
    // both texts in every comparison, with n conversions instead of n log n.
    const std::size_t n = l->size();
    // The views in text may point into owned, which is given its full size first because growing
    // it could move short strings. The list must also stay unchanged until the sort ends.
    std::vector<rt::String> pinyin(n), owned(n);
    std::vector<rt::StringView> text(n);
    std::vector<SortEntry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value& e = (*l)[i];
        if (e.isString()) {
            text[i] = e.asString();
        } else if (!e.isNullish()) {
            owned[i] = e.toString();
            text[i] = owned[i];
        }
        pinyin[i] = PinyinUtil::toPinyin(text[i]);
        entries[i] = {orderedPrefix(pinyin[i]), static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        // Differing prefixes settle the order without reading the texts. "zhangsan" and
        // "zhangsanfeng" share their first 8 bytes, so the full pinyin decides, then the original
        // text; complete ties keep their list order.
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = pinyin[a.index].compare(pinyin[b.index]);
        return c != 0 ? c < 0 : text[a.index] < text[b.index];
    });
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].index;
    permute(*l, order);
}

}  // namespace pelmo
