/*
 * Parses en-US number text into an exact OleNumber and formats doubles and exact numbers as text.
 * PdParseNumber moves a Scanner through prefix, sign, digits, fraction, exponent and suffix. Each
 * digit goes to AddDigit, which keeps up to kMaxDigits significant digits in the magnitude and
 * moves the decimal exponent for the rest. PdFormatExact expands magnitude and exponent into plain
 * digits with PdFormatMagnitude.
 */
#include "platform/oleaut/number_text.h"

#include <cmath>
#include <cstdio>

namespace {

const int kMaxDigits = 36;           // significant digits kept exactly; more only round
const long kExponentLimit = 100000;  // far beyond any type's range

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x00A0; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

struct Scanner {
    const wchar_t* p;
    const wchar_t* end;
    bool AtEnd() const { return p == end; }
    bool Take(wchar_t c) {
        if (p != end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    void SkipSpace() {
        while (p != end && IsSpace(*p)) ++p;
    }
};

// Leading zeros add nothing to the magnitude, but each one in the fraction still lowers the
// exponent, so "0.005" ends as magnitude 5, exponent -3. Past kMaxDigits an integer digit only
// raises the exponent and a fraction digit is dropped; a dropped non-zero digit sets sticky.
void AddDigit(OleNumber* n, int digit, bool fraction, int* significant) {
    if (n->magnitude == 0 && digit == 0) {
        if (fraction) --n->exponent;
        return;
    }
    if (*significant < kMaxDigits) {
        n->magnitude = n->magnitude * 10 + PdUInt128(digit);
        ++*significant;
        if (fraction) --n->exponent;
    } else {
        if (digit != 0) n->sticky = true;
        if (!fraction) ++n->exponent;
    }
}

}  // namespace

HRESULT PdParseNumber(const wchar_t* text, size_t length, OleNumber* out) {
    Scanner s{text, text + length};
    OleNumber n;
    s.SkipSpace();
    // Parentheses exclude a leading sign. "$" may stand before or after the sign, so "-$5" and
    // "$-5" both read -5.
    bool parens = s.Take(L'(');
    bool currency = s.Take(L'$');
    bool leadingSign = false;
    if (!parens) {
        if (s.Take(L'-')) {
            n.negative = leadingSign = true;
        } else if (s.Take(L'+')) {
            leadingSign = true;
        }
    }
    if (!currency) s.Take(L'$');

    int significant = 0;
    int digits = 0;
    // A comma is skipped anywhere after the first digit, so "1,2,,3" reads 123.
    while (!s.AtEnd() && (IsDigit(*s.p) || (*s.p == L',' && digits > 0))) {
        if (*s.p != L',') {
            AddDigit(&n, int(*s.p - L'0'), false, &significant);
            ++digits;
        }
        ++s.p;
    }
    if (s.Take(L'.')) {
        while (!s.AtEnd() && IsDigit(*s.p)) {
            AddDigit(&n, int(*s.p - L'0'), true, &significant);
            ++digits;
            ++s.p;
        }
    }
    // Both parts count, so ".5" passes but "." alone does not.
    if (digits == 0) return DISP_E_TYPEMISMATCH;

    if (s.Take(L'e') || s.Take(L'E')) {
        bool negativeExponent = s.Take(L'-');
        if (!negativeExponent) s.Take(L'+');
        if (s.AtEnd() || !IsDigit(*s.p)) return DISP_E_TYPEMISMATCH;
        long e = 0;
        while (!s.AtEnd() && IsDigit(*s.p)) {
            // Digits past the limit are consumed but not added, and the total is clamped, so huge
            // exponents stay within long and int.
            if (e < kExponentLimit) e = e * 10 + long(*s.p - L'0');
            ++s.p;
        }
        long total = long(n.exponent) + (negativeExponent ? -e : e);
        if (total > kExponentLimit) total = kExponentLimit;
        if (total < -kExponentLimit) total = -kExponentLimit;
        n.exponent = int(total);
    }

    if (parens) {
        if (!s.Take(L')')) return DISP_E_TYPEMISMATCH;
        n.negative = true;
    } else if (!leadingSign) {
        if (s.Take(L'-'))
            n.negative = true;
        else
            s.Take(L'+');
    }
    s.SkipSpace();
    if (!s.AtEnd()) return DISP_E_TYPEMISMATCH;
    // "-0.00" reads as plain 0.
    if (n.magnitude == 0) {
        n.negative = false;
        n.exponent = 0;
    }
    *out = n;
    return S_OK;
}

std::wstring PdFormatDouble(double value, int digits) {
    if (std::isnan(value)) return L"NaN";
    if (std::isinf(value)) return value < 0 ? L"-Infinity" : L"Infinity";
    // Also catches -0.0, which %G would print as "-0".
    if (value == 0.0) return L"0";
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*G", digits, value);
    return text;
}

std::wstring PdFormatExact(const OleNumber& value) {
    char digits[48];
    PdFormatMagnitude(value.magnitude, digits, sizeof digits);
    std::string d(digits);
    if (value.magnitude != 0 && value.exponent > 0) d.append(size_t(value.exponent), '0');
    std::string integer = d;
    std::string fraction;
    if (value.exponent < 0) {
        size_t places = size_t(-value.exponent);
        // Pads so one integer digit remains: magnitude 5, exponent -3 becomes "0005", which splits
        // into "0" and "005".
        if (d.size() <= places) d.insert(0, places - d.size() + 1, '0');
        integer = d.substr(0, d.size() - places);
        fraction = d.substr(d.size() - places);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    std::wstring out;
    if (value.negative && value.magnitude != 0) out.push_back(L'-');
    out.append(integer.begin(), integer.end());
    // A CY of 1.5 (15000, exponent -4) prints "1.5"; 20000 prints "2" with no point.
    if (!fraction.empty()) {
        out.push_back(L'.');
        out.append(fraction.begin(), fraction.end());
    }
    return out;
}
