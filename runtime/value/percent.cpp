// Percent escapes of addresses, the one decoder every platform and service uses.
#include "runtime/value/value.h"

namespace rt {

namespace {

// Decodes into out; false at the first bad escape or escaped NUL when Strict.
template <bool Strict>
bool decodePercent(std::string_view s, std::string& out) {
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // The text up to the next "%" as it stands.
        std::size_t at = s.find('%', i);
        if (at == std::string_view::npos) at = s.size();
        out.append(s.substr(i, at - i));
        if (at == s.size()) break;
        int hi = at + 2 < s.size() ? hexDigitValue(s[at + 1]) : -1;
        int lo = hi >= 0 ? hexDigitValue(s[at + 2]) : -1;
        if (lo >= 0 && !(Strict && hi == 0 && lo == 0)) {
            out.push_back(char(hi * 16 + lo));
            i = at + 3;
            continue;
        }
        if (Strict) return false;
        out.push_back('%');
        i = at + 1;
    }
    return true;
}

}  // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    decodePercent<false>(text, out);
    return out;
}

std::optional<std::string> percentDecodedStrict(std::string_view text) {
    std::string out;
    if (!decodePercent<true>(text, out)) return std::nullopt;
    return out;
}

}  // namespace rt
