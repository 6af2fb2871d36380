/*
 * Undoes percent escapes in one pass from left to right, so decoded text is not decoded again:
 * "%2541" becomes "%41". Text without a percent sign is returned unchanged.
 */
#include "pelmo/bridge/Unescape.h"

namespace pelmo {

rt::String unescape(rt::StringView s) {
    if (s.find(u'%') == rt::StringView::npos) return rt::String(s);
    rt::String out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            // The fourth digit sits at i + 5, so "%u0041" just fits and gives "A". If a digit is
            // bad, the percent sign is copied alone.
            if (i + 5 < s.size() && s[i + 1] == u'u') {
                int a = rt::hexDigitValue(s[i + 2]), b = rt::hexDigitValue(s[i + 3]),
                    c = rt::hexDigitValue(s[i + 4]), d = rt::hexDigitValue(s[i + 5]);
                if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
                    out.push_back(char16_t((a << 12) | (b << 8) | (c << 4) | d));
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < s.size()) {
                int a = rt::hexDigitValue(s[i + 1]), b = rt::hexDigitValue(s[i + 2]);
                if (a >= 0 && b >= 0) {
                    out.push_back(char16_t((a << 4) | b));
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace pelmo
