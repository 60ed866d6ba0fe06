// OLE dates (days since 1899-12-30; the fraction is the time of day, also for negative dates) as
// calendar parts and as en-US text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/oleaut/oleaut.h"

// Calendar parts of a date, rounded to the second; false outside 0100-01-01 .. 9999-12-31 (or NaN).
bool PdOleDateToSystemTime(DATE date, SYSTEMTIME* st);
// The date of calendar parts; false for parts that are no valid date and time.
bool PdSystemTimeToOleDate(const SYSTEMTIME& st, DATE* date);

// "M/D/YYYY h:mm:ss AM": the date alone when the time is midnight, the time alone on 12/30/1899.
// E_INVALIDARG outside the valid range.
HRESULT PdFormatDate(DATE date, std::wstring* out);

// Reads "M/D/YYYY", "YYYY-MM-DD" (each optionally followed by a time) or a time alone "h:mm[:ss] [AM|PM]";
// two-digit years 0-29 are 2000-2029, 30-99 are 1930-1999. DISP_E_TYPEMISMATCH for anything else.
HRESULT PdParseDate(const wchar_t* text, size_t length, DATE* out);
