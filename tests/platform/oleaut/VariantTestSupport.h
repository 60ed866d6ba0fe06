// Test helpers: VARIANTs that clear themselves and a short text of a VARIANT's type and value, so that a
// table of cases can state what a conversion must give ("I4 2", "BSTR '1.5'", "OVERFLOW").
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/oleaut/oleaut.h"

// VARIANT that clears itself when it goes out of scope, so BSTRs, interfaces and arrays it holds
// are released even when an assertion ends the test early.
struct Var : VARIANT {
    Var() {
        VariantInit(this);
        // VariantInit sets only the type; zeroing the 8 value bytes means a test that sets a
        // smaller member, such as cVal, leaves no stray bytes in the rest.
        llVal = 0;
    }
    ~Var() { VariantClear(this); }
    // Copying is deleted because two copies would both clear the same owned BSTR, interface or
    // array.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

inline std::string Narrow(const wchar_t* text, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return s;
}

// The shortest decimal form that reads back as the same double (or float): whole numbers in full.
inline std::string ShortestNumber(double d, bool single) {
    char buf[48];
    // Whole numbers below 1e16 print in full with %.0f, so 1e15 reads "1000000000000000" rather
    // than "1e+15".
    if (d == std::floor(d) && std::fabs(d) < 1e16) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    // Tries precisions 1 to 17 and stops at the first that reads back equal, for example 0.1 stops
    // at "0.1"; with single set the comparison is made as float, so 0.1f also gives "0.1" and not
    // its longer double form.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (single ? std::strtof(buf, nullptr) == float(d) : std::strtod(buf, nullptr) == d) break;
    }
    // A NaN never compares equal, so it leaves the loop with its 17-digit form, "nan".
    return buf;
}
inline std::string ShortestDouble(double d) { return ShortestNumber(d, false); }

// Maps the conversion failures used in the tables to short words; any other HRESULT prints as 8
// hex digits, so S_OK gives "hr 00000000".
inline std::string HrName(HRESULT hr) {
    switch (hr) {
    case DISP_E_OVERFLOW: return "OVERFLOW";
    case DISP_E_TYPEMISMATCH: return "MISMATCH";
    case DISP_E_BADVARTYPE: return "BADVARTYPE";
    case E_INVALIDARG: return "INVALIDARG";
    default: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "hr %08X", unsigned(hr));
        return buf;
    }
    }
}

inline std::string Describe(const VARIANT& v) {
    auto num = [](const char* type, long long x) { return std::string(type) + " " + std::to_string(x); };
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    // char may be unsigned, so the cast makes a stored -1 print as "I1 -1" on every platform.
    case VT_I1: return num("I1", static_cast<signed char>(v.cVal));
    case VT_UI1: return num("UI1", v.bVal);
    case VT_I2: return num("I2", v.iVal);
    case VT_UI2: return num("UI2", v.uiVal);
    case VT_I4: return num("I4", v.lVal);
    case VT_UI4: return num("UI4", v.ulVal);
    case VT_INT: return num("INT", v.intVal);
    case VT_UINT: return num("UINT", v.uintVal);
    case VT_I8: return num("I8", v.llVal);
    // Not passed through num, whose long long parameter would turn values above LLONG_MAX
    // negative.
    case VT_UI8: return "UI8 " + std::to_string(v.ullVal);
    case VT_BOOL: return num("BOOL", v.boolVal);
    case VT_R4: return "R4 " + ShortestNumber(v.fltVal, true);
    case VT_R8: return "R8 " + ShortestDouble(v.dblVal);
    case VT_DATE: return "DATE " + ShortestDouble(v.date);
    // CY is stored as an integer scaled by 10000, so 1.5 is kept as 15000 and prints "CY
    // 15000e-4".
    case VT_CY: return num("CY", v.cyVal.int64) + "e-4";
    case VT_DECIMAL: {
        // The 96-bit mantissa is joined into 128 bits with Hi32 above Lo64; the do-while emits at
        // least one digit, so a zero mantissa prints "0", and mantissa 15 with scale 1 prints "DEC
        // 15e-1".
        unsigned __int128 m = (static_cast<unsigned __int128>(v.decVal.Hi32) << 64) | v.decVal.Lo64;
        std::string digits;
        do {
            digits.insert(digits.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m != 0);
        return std::string("DEC ") + (v.decVal.sign ? "-" : "") + digits + "e-" + std::to_string(v.decVal.scale);
    }
    case VT_BSTR:
        if (v.bstrVal == nullptr) return "BSTR null";
        // Uses SysStringLen, not the first NUL, so embedded NULs appear in the text.
        return "BSTR '" + Narrow(v.bstrVal, SysStringLen(v.bstrVal)) + "'";
    default: {
        char buf[16];
        // Any type without its own case prints its number as 4 hex digits.
        std::snprintf(buf, sizeof buf, "vt %04X", unsigned(v.vt));
        return buf;
    }
    }
}

// A source value for a table row; Build fills a VARIANT with it.
struct Src {
    // Only the member matching vt is read by Build: i for signed types, CY and the decimal
    // mantissa, u for unsigned types and the decimal scale, d for floating types and dates, text
    // for BSTR.
    VARTYPE vt;
    long long i;
    unsigned long long u;
    double d;
    const wchar_t* text;

    void Build(VARIANT* v) const {
        VariantInit(v);
        // Clears the 8 value bytes so that a small member such as bVal leaves the rest zero.
        v->llVal = 0;
        v->vt = vt;
        switch (vt) {
        case VT_I1: v->cVal = static_cast<CHAR>(i); break;
        case VT_UI1: v->bVal = static_cast<BYTE>(u); break;
        case VT_I2: v->iVal = static_cast<SHORT>(i); break;
        case VT_UI2: v->uiVal = static_cast<USHORT>(u); break;
        case VT_I4:
        // VT_INT shares lVal's storage and VT_UINT shares ulVal's, so each pair is filled the same
        // way.
        case VT_INT: v->lVal = static_cast<LONG>(i); break;
        case VT_UI4:
        case VT_UINT: v->ulVal = static_cast<ULONG>(u); break;
        case VT_I8: v->llVal = i; break;
        case VT_UI8: v->ullVal = u; break;
        case VT_BOOL: v->boolVal = static_cast<VARIANT_BOOL>(i); break;
        case VT_R4: v->fltVal = static_cast<float>(d); break;
        case VT_R8: v->dblVal = d; break;
        case VT_DATE: v->date = d; break;
        case VT_CY: v->cyVal.int64 = i; break;
        case VT_DECIMAL: {
            DECIMAL dec = {};
            // A signed mantissa becomes sign plus magnitude; Dec(-15, 1) gives sign DECIMAL_NEG,
            // Lo64 15 and scale 1.
            dec.sign = i < 0 ? DECIMAL_NEG : 0;
            dec.Lo64 = static_cast<ULONGLONG>(i < 0 ? -i : i);
            dec.scale = static_cast<BYTE>(u);
            v->decVal = dec;
            // Assigning decVal overwrites all 16 bytes, the type word included, so vt is set again
            // afterwards.
            v->vt = VT_DECIMAL;
            break;
        }
        // The BSTR is allocated here, so the caller owns it and must clear v.
        case VT_BSTR: v->bstrVal = SysAllocString(text); break;
        // VT_EMPTY, VT_NULL and any other type keep the zeroed value.
        default: break;
        }
    }
    // Builds into a temporary Var, so a BSTR made for the name is freed on return.
    std::string Name() const {
        Var v;
        Build(&v);
        return Describe(v);
    }
};

inline Src Empty() { return {VT_EMPTY, 0, 0, 0, nullptr}; }
inline Src Null() { return {VT_NULL, 0, 0, 0, nullptr}; }
inline Src I1(long long x) { return {VT_I1, x, 0, 0, nullptr}; }
inline Src I2(long long x) { return {VT_I2, x, 0, 0, nullptr}; }
inline Src I4(long long x) { return {VT_I4, x, 0, 0, nullptr}; }
inline Src I8(long long x) { return {VT_I8, x, 0, 0, nullptr}; }
inline Src UI1(unsigned long long x) { return {VT_UI1, 0, x, 0, nullptr}; }
inline Src UI4(unsigned long long x) { return {VT_UI4, 0, x, 0, nullptr}; }
inline Src UI8(unsigned long long x) { return {VT_UI8, 0, x, 0, nullptr}; }
inline Src Bool(long long x) { return {VT_BOOL, x, 0, 0, nullptr}; }
inline Src R4(double x) { return {VT_R4, 0, 0, x, nullptr}; }
inline Src R8(double x) { return {VT_R8, 0, 0, x, nullptr}; }
inline Src Date(double x) { return {VT_DATE, 0, 0, x, nullptr}; }
inline Src Cy(long long raw) { return {VT_CY, raw, 0, 0, nullptr}; }  // raw: value * 10000
// The scale travels in the unsigned field, so Dec(15, 2) describes as "DEC 15e-2".
inline Src Dec(long long mantissa, unsigned scale) { return {VT_DECIMAL, mantissa, scale, 0, nullptr}; }
inline Src Str(const wchar_t* x) { return {VT_BSTR, 0, 0, 0, x}; }
