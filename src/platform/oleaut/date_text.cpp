/*
 * Converts OLE dates to and from calendar parts and en-US text. Split turns a date into a whole
 * day index and the seconds of that day, rounded. DaysFromCivil and CivilFromDays map between
 * calendar dates and a day count in which 1970-01-01 is 0, and kOleEpochFromUnix moves between
 * that count and the OLE day. PdFormatDate goes through Split and PdOleDateToSystemTime.
 * PdParseDate runs a Scanner through ParseDateAndTime and ParseTime into a SYSTEMTIME, which
 * PdSystemTimeToOleDate then validates and converts.
 */
#include "platform/oleaut/date_text.h"

#include <cmath>
#include <cwchar>

namespace {

const long kOleEpochFromUnix = -25569;  // 1899-12-30 in days since 1970-01-01
const long kSecondsPerDay = 86400;

// Years are counted from March, so January and February belong to the previous year and the leap
// day ends that year. era is the floored 400-year cycle of 146097 days. Trace for 1970-01-01: y
// becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

// Inverse of DaysFromCivil: z is shifted into the same March-based count and split into era, day
// of era, year of era, day of year and month. mp 10 and 11 are January and February of the next
// year, which is why 1 is added back to the year.
void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = long(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

// m must be 1..12 because it indexes kDays; PdSystemTimeToOleDate checks the month before calling
// this.
unsigned DaysInMonth(long y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Day index and seconds of the day of a valid date, rounded to the second.
bool Split(DATE date, long* day, long* seconds) {
    // The bounds lie one day beyond the valid days, so fractions of the first and last day pass,
    // e.g. -657434.5; the caller checks the calendar range after rounding.
    if (std::isnan(date) || date <= PD_OLE_DATE_MIN_DAY - 1.0 || date >= PD_OLE_DATE_MAX_DAY + 1.0) return false;
    double whole = std::trunc(date);
    // The absolute fraction is used because a negative date keeps its time as a positive fraction:
    // -1.25 gives whole -1 and 21600 seconds, 06:00.
    long s = long(std::llround(std::fabs(date - whole) * kSecondsPerDay));
    long d = long(whole);
    if (s >= kSecondsPerDay) {  // rounded up to the next midnight
        s -= kSecondsPerDay;
        d += 1;
    }
    *day = d;
    *seconds = s;
    return true;
}

// A cursor over [p, end); every read compares p with end, so the text needs no terminator.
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
    // Accepts the capital letter or its lowercase form, found by adding the distance from 'A' to
    // 'a'.
    bool TakeNoCase(wchar_t upper) {
        if (p != end && (*p == upper || *p == upper + (L'a' - L'A'))) {
            ++p;
            return true;
        }
        return false;
    }
    void SkipSpace() {
        while (p != end && (*p == L' ' || *p == L'\t')) ++p;
    }
    // Up to `maxDigits` decimal digits; the count read in *count.
    bool Number(long* value, int maxDigits, int* count = nullptr) {
        int n = 0;
        long v = 0;
        // Stops after maxDigits even if more digits follow: with 2, "123" reads 12 and leaves p on
        // '3'.
        while (p != end && *p >= L'0' && *p <= L'9' && n < maxDigits) {
            v = v * 10 + long(*p - L'0');
            ++p;
            ++n;
        }
        if (count != nullptr) *count = n;
        *value = v;
        return n > 0;
    }
};

// "h:mm[:ss] [AM|PM]"
bool ParseTime(Scanner& s, SYSTEMTIME* st) {
    long h = 0, mi = 0, se = 0;
    // Hours and minutes are required, one or two digits each; seconds are optional and default to
    // 0.
    if (!s.Number(&h, 2) || !s.Take(L':') || !s.Number(&mi, 2)) return false;
    if (s.Take(L':') && !s.Number(&se, 2)) return false;
    // Space before the marker is optional, so "3:00PM" and "3:00 PM" both parse.
    s.SkipSpace();
    bool am = false, pm = false;
    if (s.TakeNoCase(L'A'))
        am = true;
    else if (s.TakeNoCase(L'P'))
        pm = true;
    if ((am || pm) && !s.TakeNoCase(L'M')) return false;
    if (am || pm) {
        if (h < 1 || h > 12) return false;
        // 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
        h = h % 12 + (pm ? 12 : 0);
    }
    // Without a marker the hour is read as 0..23.
    if (h > 23 || mi > 59 || se > 59) return false;
    st->wHour = WORD(h);
    st->wMinute = WORD(mi);
    st->wSecond = WORD(se);
    return true;
}

// Only one- or two-digit years are expanded: 29 gives 2029, 30 gives 1930, 5 gives 2005.
long FullYear(long year, int digits) {
    if (digits > 2) return year;
    return year < 30 ? 2000 + year : 1900 + year;
}

bool ParseDateAndTime(Scanner& s, SYSTEMTIME* st) {
    const wchar_t* start = s.p;
    long a = 0, b = 0, c = 0;
    int digitsA = 0, digitsC = 0;
    // Up to four digits: a month, a year or an hour, told apart by the character that follows.
    if (!s.Number(&a, 4, &digitsA)) return false;
    if (s.AtEnd() || *s.p == L':') {  // a time alone, on 12/30/1899
        s.p = start;
        // Day 0 of the OLE calendar, so the result is only the fraction of the day.
        st->wYear = 1899;
        st->wMonth = 12;
        st->wDay = 30;
        return ParseTime(s, st);
    }
    if (digitsA <= 2 && s.Take(L'/')) {  // M/D/Y
        // A three-digit year is rejected. Day and month ranges are checked later by
        // PdSystemTimeToOleDate, so 2/30/2001 passes here and fails there.
        if (!s.Number(&b, 2) || !s.Take(L'/') || !s.Number(&c, 4, &digitsC) || digitsC == 3) return false;
        st->wMonth = WORD(a);
        st->wDay = WORD(b);
        st->wYear = WORD(FullYear(c, digitsC));
    } else if (digitsA == 4 && s.Take(L'-')) {  // Y-M-D
        if (!s.Number(&b, 2) || !s.Take(L'-') || !s.Number(&c, 2)) return false;
        st->wYear = WORD(a);
        st->wMonth = WORD(b);
        st->wDay = WORD(c);
    } else {
        return false;
    }
    st->wHour = st->wMinute = st->wSecond = 0;
    const wchar_t* beforeSpace = s.p;
    s.SkipSpace();
    if (s.AtEnd()) return true;
    // A time after the date needs at least one space or tab before it.
    if (s.p == beforeSpace) return false;
    return ParseTime(s, st);
}

}  // namespace

bool PdOleDateToSystemTime(DATE date, SYSTEMTIME* st) {
    long day = 0, seconds = 0;
    if (!Split(date, &day, &seconds)) return false;
    long y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day + kOleEpochFromUnix, &y, &m, &d);
    // Catches days that rounding pushed past 9999-12-31.
    if (y < 100 || y > 9999) return false;
    st->wYear = WORD(y);
    st->wMonth = WORD(m);
    st->wDay = WORD(d);
    // 0 is Sunday, and adding 7 corrects C++'s negative remainder. For day 0: -25569 % 7 is -5,
    // and (-5 + 7 + 4) % 7 = 6, Saturday.
    st->wDayOfWeek = WORD(((day + kOleEpochFromUnix) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    st->wHour = WORD(seconds / 3600);
    st->wMinute = WORD(seconds / 60 % 60);
    st->wSecond = WORD(seconds % 60);
    st->wMilliseconds = 0;
    return true;
}

bool PdSystemTimeToOleDate(const SYSTEMTIME& st, DATE* date) {
    if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return false;
    // 1899-12-30 gives -25569 - (-25569) = 0.
    long day = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kOleEpochFromUnix;
    double time = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond + st.wMilliseconds / 1000.0) / kSecondsPerDay;
    *date = day < 0 ? double(day) - time : double(day) + time;
    return true;
}

HRESULT PdFormatDate(DATE date, std::wstring* out) {
    SYSTEMTIME st;
    long day = 0, seconds = 0;
    if (!Split(date, &day, &seconds) || !PdOleDateToSystemTime(date, &st)) return E_INVALIDARG;
    wchar_t datePart[32];
    wchar_t timePart[32];
    std::swprintf(datePart, 32, L"%u/%u/%u", unsigned(st.wMonth), unsigned(st.wDay), unsigned(st.wYear));
    unsigned hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::swprintf(timePart, 32, L"%u:%02u:%02u %ls", hour12, unsigned(st.wMinute), unsigned(st.wSecond),
                  st.wHour < 12 ? L"AM" : L"PM");
    // Day 0 prints the time alone, midnight included ("12:00:00 AM"), and -0.5 counts too because
    // trunc gives -0. On any other day midnight prints the date alone.
    if (day == 0)
        *out = timePart;
    else if (seconds == 0)
        *out = datePart;
    else
        *out = std::wstring(datePart) + L" " + timePart;
    return S_OK;
}

// Surrounding spaces and tabs are allowed. Leftover text, an unknown form or an impossible date
// all give DISP_E_TYPEMISMATCH.
HRESULT PdParseDate(const wchar_t* text, size_t length, DATE* out) {
    Scanner s{text, text + length};
    SYSTEMTIME st = {};
    s.SkipSpace();
    if (!ParseDateAndTime(s, &st)) return DISP_E_TYPEMISMATCH;
    s.SkipSpace();
    if (!s.AtEnd()) return DISP_E_TYPEMISMATCH;
    return PdSystemTimeToOleDate(st, out) ? S_OK : DISP_E_TYPEMISMATCH;
}
