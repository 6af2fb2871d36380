// Decimal text <-> double, the one place that holds the floating-point conversions: fast_float reads,
// Dragonbox finds the shortest digits that read back. Both are header-only, so every build (the browser's
// too, whose C++ library has no floating-point from_chars / to_chars) uses the same code.
#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/value/value_detail.h"

namespace rt::detail {

namespace {

// Exact powers of ten as doubles: 10^22 is the largest one a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short literal ("0.65", "12.5e3") in one correctly rounded operation (exactDecimal). False
// when the literal is not of that kind.
bool shortDecimal(const char* p, const char* end, double* out) {
    std::uint64_t m = 0;
    int digits = 0, scale = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if ((m = m * 10 + std::uint64_t(*p - '0')) != 0) ++digits;
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if ((m = m * 10 + std::uint64_t(*p - '0')) != 0) ++digits;
            --scale;
        }
    if (digits > 15) return false;
    if (p < end) {
        ++p;  // e or E
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        if (end - p > 4) return false;
        int e = 0;
        for (; p < end; ++p) e = e * 10 + (*p - '0');
        scale += neg ? -e : e;
    }
    return exactDecimal(m, scale, out);
}

}  // namespace

bool exactDecimal(std::uint64_t m, int scale, double* out) {
    if (m > (std::uint64_t(1) << 53) || scale < -22 || scale > 22) return false;
    const double v = static_cast<double>(m);
    *out = scale < 0 ? v / kExactPow10[-scale] : v * kExactPow10[scale];
    return true;
}

double decimalToDouble(const char* begin, const char* end, bool negative) {
    double d = 0;
    if (shortDecimal(begin, end, &d)) return negative ? -d : d;
    // Correctly rounded; beyond the range the result is Infinity, below it 0, as ECMAScript reads them.
    fast_float::from_chars(begin, end, d, fast_float::chars_format::general);
    return negative ? -d : d;
}

int shortestDigits(double x, char* digits, int& point) {
    const auto r = jkj::dragonbox::to_decimal(x);  // trailing zeros removed
    char rev[20];
    int k = 0;
    for (std::uint64_t s = r.significand; s != 0; s /= 10) rev[k++] = char('0' + s % 10);
    for (int i = 0; i < k; ++i) digits[i] = rev[k - 1 - i];
    point = r.exponent + k;
    return k;
}

char* formatScientific(double x, char* out) {
    if (x < 0) {
        *out++ = '-';
        x = -x;
    }
    char digits[20];
    int point = 0;
    const int k = shortestDigits(x, digits, point);
    *out++ = digits[0];
    if (k > 1) {
        *out++ = '.';
        for (int i = 1; i < k; ++i) *out++ = digits[i];
    }
    const int e = point - 1;
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const int a = std::abs(e);
    if (a >= 100) *out++ = char('0' + a / 100);
    *out++ = char('0' + a / 10 % 10);
    *out++ = char('0' + a % 10);
    return out;
}

}  // namespace rt::detail
