// The number a coercion reads from its source: exact (integers, CY, DECIMAL, parsed text) or binary
// (R4, R8, DATE). Integer targets round it half to even, as OLE Automation does, and check the range after
// rounding.
#pragma once

#include "platform/oleaut/oleaut.h"

typedef unsigned __int128 PdUInt128;
typedef __int128 PdInt128;

struct OleNumber {
    enum Kind { Exact, Binary };
    Kind kind = Exact;
    // Exact: (negative ? -1 : 1) * magnitude * 10^exponent; `sticky` tells that non-zero digits were
    // dropped behind the magnitude (the value is a little larger than the magnitude says).
    bool negative = false;
    PdUInt128 magnitude = 0;
    int exponent = 0;
    bool sticky = false;
    // Binary
    double binary = 0.0;

    static OleNumber FromInteger(PdInt128 value);
    static OleNumber FromUnsigned(ULONGLONG value);
    static OleNumber FromDouble(double value);
    static OleNumber FromCy(const CY& value);
    static OleNumber FromDecimal(const DECIMAL& value);

    bool IsZero() const;
    // The value rounded half to even to an integer in [low, high]; DISP_E_OVERFLOW outside (or NaN).
    HRESULT ToInteger(PdInt128 low, PdInt128 high, PdInt128* out) const;
    // The nearest double; DISP_E_OVERFLOW when it is beyond the double range.
    HRESULT ToDouble(double* out) const;
    HRESULT ToCy(CY* out) const;
    HRESULT ToDecimal(DECIMAL* out) const;
};

// Decimal digits of a 128-bit magnitude.
void PdFormatMagnitude(PdUInt128 magnitude, char* out, size_t size);
