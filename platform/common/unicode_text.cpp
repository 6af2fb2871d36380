/*
 * Lower-cases UTF-16 text through ICU, trying first with a buffer as long as the input and again
 * when the result is longer.
 */
#include "platform/common/unicode_text.h"

#include <unicode/ustring.h>

namespace rt::common {

String lowerCase(StringView s) {
    if (s.empty()) return {};
    String out(s.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                             reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), "", &status);
    // ICU leaves the needed length in n: U+0130 alone becomes two units, so the one-unit buffer
    // overflows and the second pass gets two.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(std::size_t(n), u'\0');
        status = U_ZERO_ERROR;
        n = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                         reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), "", &status);
    }
    if (U_FAILURE(status)) return String(s);
    out.resize(std::size_t(n));
    return out;
}

}  // namespace rt::common
