// Internals shared by the value layer's sources (and its tests); not for use outside runtime/value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "runtime/value/json.h"
#include "runtime/value/node_pool.h"
#include "runtime/value/value.h"

namespace rt::detail {

// Correctly rounded value of an ASCII decimal literal already checked against the grammar
// [digits][.digits][(e|E)[+|-]digits] (no sign, at least one digit in the mantissa). Out-of-range
// magnitudes give Infinity or 0 as ECMAScript does.
double decimalToDouble(const char* begin, const char* end, bool negative);
// m × 10^scale in one correctly rounded operation, when m (at most 2^53) and 10^scale (|scale| <= 22) are
// both exact doubles; false otherwise.
bool exactDecimal(std::uint64_t m, int scale, double* out);

// The shortest decimal digits that read back as x (finite, > 0), without leading or trailing zeros:
// x = 0.d1d2…dk × 10^point. Writes at most 17 digits and returns k.
int shortestDigits(double x, char* digits, int& point);

// x (finite, not 0) in the form d[.ddd]e±XX (at least two exponent digits); returns the end. At most 25
// chars.
char* formatScientific(double x, char* out);

// Number::toString(x) into buf (at least 32 chars); returns the end. numberToUtf8 is this as a string.
char* formatNumber(double x, char* buf);

// JSON.parse of ordinary well-formed text in one pass (UTF-16 units, or UTF-8 bytes); false, with *out
// untouched, for anything it leaves to parseJsonChecked: errors, numbers near the ends of the double range,
// nesting deeper than a few hundred levels, bytes that are not well-formed UTF-8.
bool readJson(StringView text, Value* out);
bool readJson(std::string_view utf8, Value* out);
bool readJsonLatin1(std::string_view bytes, Value* out);  // one character per byte

// JSON.parse on RapidJSON's reader, with the repairs for what it refuses and JSON.parse accepts: every
// text, its errors and their offsets. parseJson and parseJsonUtf8 are readJson, then these.
JsonParse parseJsonChecked(StringView text);
JsonParse parseJsonUtf8Checked(std::string_view utf8);
// A value built as a JSON reader meets it, shared by both readers. A container is attached to its parent
// when it opens, so the stack holds plain pointers and the root keeps everything alive; its members wait on
// the caller's scratch stacks until it closes, so that each container is filled once at its final size.
class ValueTree {
public:
    ValueTree(std::vector<Value>& items, std::vector<Record::Entry>& members)
        : items_(items), members_(members), items0_(items.size()), members0_(members.size()) {}

    std::size_t depth() const { return stack_.size(); }
    bool inList() const { return stack_.back().list != nullptr; }  // at depth 1 or more

    // A value: the root, the next item of the open list, or the value of the open record's last key.
    void add(Value v) {
        if (stack_.empty())
            root_ = std::move(v);
        else if (stack_.back().list)
            items_.push_back(std::move(v));
        else
            members_.back().second = std::move(v);
    }
    // The open record's next key (the arguments make its text); its value follows with add().
    template <class... Text>
    void key(Text&&... text) {
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Text>(text)...),
                              std::forward_as_tuple());
    }
    void openRecord() {
        auto r = makeNode<Record>();
        Record* raw = r.get();
        add(Value(std::move(r)));
        stack_.push_back({nullptr, raw, members_.size()});
    }
    void openList() {
        auto l = makeNode<List>();
        List* raw = l.get();
        add(Value(std::move(l)));
        stack_.push_back({raw, nullptr, items_.size()});
    }
    void closeRecord() {
        const Frame f = stack_.back();
        stack_.pop_back();
        f.record->assign(members_.data() + f.first, members_.data() + members_.size());
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(f.first), members_.end());
    }
    void closeList() {
        const Frame f = stack_.back();
        stack_.pop_back();
        auto first = items_.begin() + static_cast<std::ptrdiff_t>(f.first);
        f.list->assign(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
        items_.erase(first, items_.end());
    }
    Value take() { return std::move(root_); }
    // After a failed read: the scratch stacks as they were before it.
    void abandon() {
        items_.resize(items0_);
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(members0_), members_.end());
    }

private:
    struct Frame {
        List* list;
        Record* record;
        std::size_t first;  // where its members start on items_ or members_
    };

    std::vector<Value>& items_;
    std::vector<Record::Entry>& members_;
    const std::size_t items0_, members0_;
    std::vector<Frame> stack_;
    Value root_;
};

// ToPrimitive of a list: Array.prototype.join(",") with undefined and null items as "" and a list
// that contains itself (directly or deeper) joined as "" at the repeat. Iterative, so depth is free.
String joinList(const List& list);

// The containers on the current path of a depth-first walk, for cycle checks. Shallow paths are scanned
// linearly; the part beyond the first few levels is hashed so that a deep walk stays linear.
class PathSet {
public:
    bool contains(const void* p) const {
        const std::size_t n = std::min(path_.size(), kLinear);
        for (std::size_t i = 0; i < n; ++i)
            if (path_[i] == p) return true;
        return !deep_.empty() && deep_.count(p) != 0;
    }
    void push(const void* p) {
        if (path_.size() >= kLinear) deep_.insert(p);
        path_.push_back(p);
    }
    void pop() {
        if (path_.size() > kLinear) deep_.erase(path_.back());
        path_.pop_back();
    }
    std::size_t depth() const { return path_.size(); }

private:
    static constexpr std::size_t kLinear = 32;
    std::vector<const void*> path_;
    std::unordered_set<const void*> deep_;
};

}  // namespace rt::detail
