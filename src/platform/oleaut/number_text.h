// Numbers as en-US text, the way OLE Automation reads and writes them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/oleaut/ole_number.h"

// Reads a number: surrounding white space, a leading or trailing sign or parentheses (negative), a "$",
// thousands separators "," in the integer part, a decimal point and an exponent. DISP_E_TYPEMISMATCH when
// the text holds anything else or no digit.
HRESULT PdParseNumber(const wchar_t* text, size_t length, OleNumber* out);

// A double with at most `digits` significant digits, without trailing zeros, in exponent form ("1E+20",
// "1.5E-07") when the exponent is below -4 or not below `digits`.
std::wstring PdFormatDouble(double value, int digits);

// An exact number (integer, CY, DECIMAL) in full, without trailing zeros behind the decimal point.
std::wstring PdFormatExact(const OleNumber& value);
