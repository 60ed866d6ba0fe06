#include "platform/oleaut/ole_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/oleaut/number_text.h"

namespace {

const int kMaxPow10 = 38;  // 10^38 < 2^128 < 10^39

PdUInt128 Pow10(int n) {
    PdUInt128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

const PdUInt128 kMaxUInt128 = ~PdUInt128(0);

// magnitude * 10^(exponent - target), rounded half to even; false when it exceeds 128 bits.
bool Rescale(const OleNumber& n, int target, PdUInt128* out) {
    if (n.magnitude == 0) {
        *out = 0;
        return true;
    }
    // Example: magnitude 25, exponent -1, target 0 divides by 10 and leaves remainder 5, a tie.
    // The quotient 2 is even, so the result is 2, while 35 gives 4. sticky rounds a tie up,
    // because the true value lies above it.
    long shift = long(n.exponent) - target;
    if (shift >= 0) {
        // 10^39 does not fit in 128 bits.
        if (shift > kMaxPow10) return false;
        PdUInt128 factor = Pow10(int(shift));
        if (n.magnitude > kMaxUInt128 / factor) return false;
        *out = n.magnitude * factor;
        return true;
    }
    // magnitude is below 2^128, about 3.4e38, which is under half of 10^39, so the result is 0.
    if (-shift > kMaxPow10) {  // far below one half of the last place
        *out = 0;
        return true;
    }
    PdUInt128 divisor = Pow10(int(-shift));
    PdUInt128 quotient = n.magnitude / divisor;
    PdUInt128 remainder = n.magnitude % divisor;
    PdUInt128 half = divisor / 2;  // divisor is a power of ten, so even
    bool up = remainder > half || (remainder == half && (n.sticky || (quotient & 1) != 0));
    *out = quotient + (up ? 1 : 0);
    return true;
}

}  // namespace

OleNumber OleNumber::FromInteger(PdInt128 value) {
    OleNumber n;
    n.negative = value < 0;
    // Negating value + 1 keeps the smallest PdInt128 from overflowing: -5 gives 4 + 1 = 5.
    n.magnitude = n.negative ? PdUInt128(-(value + 1)) + 1 : PdUInt128(value);
    return n;
}

OleNumber OleNumber::FromUnsigned(ULONGLONG value) {
    OleNumber n;
    n.magnitude = value;
    return n;
}

OleNumber OleNumber::FromDouble(double value) {
    OleNumber n;
    n.kind = Binary;
    n.binary = value;
    return n;
}

OleNumber OleNumber::FromCy(const CY& value) {
    OleNumber n = FromInteger(value.int64);
    // CY counts ten-thousandths.
    n.exponent = -4;
    return n;
}

OleNumber OleNumber::FromDecimal(const DECIMAL& value) {
    OleNumber n;
    n.negative = (value.sign & DECIMAL_NEG) != 0;
    n.magnitude = (PdUInt128(value.Hi32) << 64) | value.Lo64;
    n.exponent = -int(value.scale);
    return n;
}

bool OleNumber::IsZero() const { return kind == Binary ? binary == 0.0 : magnitude == 0; }

HRESULT OleNumber::ToInteger(PdInt128 low, PdInt128 high, PdInt128* out) const {
    PdInt128 value = 0;
    if (kind == Binary) {
        if (std::isnan(binary)) return DISP_E_OVERFLOW;
        double rounded = std::nearbyint(binary);  // the default rounding mode: half to even
        // Keeps the conversion to PdInt128 defined; low and high do the real range check.
        if (!(std::fabs(rounded) < 1.8e19)) return DISP_E_OVERFLOW;
        value = PdInt128(rounded);
    } else {
        PdUInt128 m = 0;
        // The 2^100 cap keeps m inside PdInt128 before it is negated.
        if (!Rescale(*this, 0, &m) || m > (PdUInt128(1) << 100)) return DISP_E_OVERFLOW;
        value = negative ? -PdInt128(m) : PdInt128(m);
    }
    if (value < low || value > high) return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

HRESULT OleNumber::ToDouble(double* out) const {
    double value = 0.0;
    if (kind == Binary) {
        value = binary;
    } else if (magnitude != 0) {
        char text[80];
        PdFormatMagnitude(magnitude, text, 48);
        size_t len = std::strlen(text);
        // Text such as "15e-1" for magnitude 15, exponent -1, so strtod does the rounding to a
        // double.
        std::snprintf(text + len, sizeof text - len, "e%d", exponent);
        value = std::strtod(text, nullptr);
        if (std::isinf(value)) return DISP_E_OVERFLOW;
        if (negative) value = -value;
    }
    *out = value;
    return S_OK;
}

HRESULT OleNumber::ToCy(CY* out) const {
    const double kLimit = 9223372036854775808.0;  // 2^63
    if (kind == Binary) {
        double scaled = std::nearbyint(binary * 10000.0);
        if (std::isnan(scaled) || scaled >= kLimit || scaled < -kLimit) return DISP_E_OVERFLOW;
        out->int64 = LONGLONG(scaled);
        return S_OK;
    }
    PdUInt128 m = 0;
    if (!Rescale(*this, -4, &m)) return DISP_E_OVERFLOW;
    PdUInt128 limit = PdUInt128(1) << 63;
    // A negative value may reach 2^63, the smallest int64.
    if (negative ? m > limit : m >= limit) return DISP_E_OVERFLOW;
    out->int64 = negative ? LONGLONG(-PdInt128(m)) : LONGLONG(m);
    return S_OK;
}

HRESULT OleNumber::ToDecimal(DECIMAL* out) const {
    OleNumber exact = *this;
    if (kind == Binary) {
        // OLE Automation takes a double's first 15 significant digits.
        if (!std::isfinite(binary)) return DISP_E_OVERFLOW;
        wchar_t text[64];
        // 0.1 prints as 1.00000000000000E-01, which parses to magnitude 100000000000000 with
        // exponent -15. The loop strips trailing zeros down to magnitude 1, exponent -1. It stops
        // at exponent 0, so 100.0 keeps magnitude 100.
        std::swprintf(text, 64, L"%.14E", binary);
        if (PdParseNumber(text, std::wcslen(text), &exact) != S_OK) return DISP_E_OVERFLOW;
        while (exact.magnitude != 0 && exact.magnitude % 10 == 0 && exact.exponent < 0) {
            exact.magnitude /= 10;
            ++exact.exponent;
        }
    }
    const PdUInt128 kMax96 = (PdUInt128(1) << 96) - 1;
    PdUInt128 m = 0;
    int scale = exact.exponent >= 0 ? 0 : -exact.exponent;
    // Each lower scale drops one more decimal place, rounded half to even; overflow at scale 0 is
    // final.
    if (scale > 28) scale = 28;
    // Use the largest scale (up to 28) at which the value still fits in 96 bits.
    while (true) {
        if (Rescale(exact, -scale, &m) && m <= kMax96) break;
        if (scale == 0) return DISP_E_OVERFLOW;
        --scale;
    }
    // wReserved overlays vt when the DECIMAL sits in a VARIANT's decVal.
    out->wReserved = VT_DECIMAL;
    out->scale = BYTE(scale);
    out->sign = (exact.negative && m != 0) ? DECIMAL_NEG : 0;
    out->Hi32 = ULONG(m >> 64);
    out->Lo64 = ULONGLONG(m);
    return S_OK;
}

void PdFormatMagnitude(PdUInt128 magnitude, char* out, size_t size) {
    char digits[48];
    int n = 0;
    // Digits are collected least significant first and copied back reversed; the do-while makes 0
    // yield "0". The output is cut to size - 1 characters.
    do {
        digits[n++] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    size_t i = 0;
    while (n > 0 && i + 1 < size) out[i++] = digits[--n];
    out[i] = '\0';
}
