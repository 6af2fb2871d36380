// Percent escapes of addresses, the one decoder every platform and service uses.
#include "runtime/value/value.h"

namespace rt {

namespace {

// Decodes into out; false at the first bad escape or escaped NUL when Strict.
template <bool Strict>
bool decodePercent(std::string_view s, std::string& out) {
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            int hi = i + 2 < s.size() ? hexDigitValue(s[i + 1]) : -1;
            int lo = hi >= 0 ? hexDigitValue(s[i + 2]) : -1;
            if (lo >= 0 && !(Strict && hi == 0 && lo == 0)) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
            if (Strict) return false;
        }
        out.push_back(s[i]);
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
