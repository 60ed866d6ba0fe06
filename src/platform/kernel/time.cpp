/*
 * Converts between the Unix real-time clock and FILETIME, and between FILETIME and calendar
 * SYSTEMTIME, and provides a millisecond tick count and sleeping. Every system time read goes
 * through GetSystemTimeAsFileTime, which adds the test offset, and GetSystemTime then splits that
 * value through FileTimeToSystemTime. The calendar code counts whole days from 1601-01-01 and
 * keeps the time of day as a separate remainder in 100 ns units.
 */
#include "platform/kernel/time.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/kernel/handles.h"

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
const LONGLONG kEpochDifference = 116444736000000000LL;
// 86400 seconds of 10,000,000 units each.
const LONGLONG kUnitsPerDay = 864000000000LL;
// Largest FILETIME that FileTimeToSystemTime accepts; any value with the top bit set is refused.
const LONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFLL;

// Added to every system time reading; atomic so a test can shift it while other threads read the
// clock.
std::atomic<LONGLONG> g_offset{0};

// Days since 1601-01-01 of a date in the proleptic Gregorian calendar.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of a year and January and
    // February belong to the year before. For 1601-01-01, y becomes 1600, era 4, yoe 0 and doy
    // 306, and the sum 4*146097+306-719468 is -134774, which the last line turns into 0.
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const LONGLONG daysSince1970 = era * 146097 + LONGLONG(doe) - 719468;
    return daysSince1970 + 134774;  // 1601-01-01 is 134774 days before 1970-01-01
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

void PdSetSystemTimeOffset(LONGLONG offset100ns) { g_offset.store(offset100ns); }

void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ULONGLONG t = ULONGLONG(kEpochDifference + LONGLONG(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + g_offset.load());
    lpSystemTimeAsFileTime->dwLowDateTime = DWORD(t);
    lpSystemTimeAsFileTime->dwHighDateTime = DWORD(t >> 32);
}

void GetSystemTime(SYSTEMTIME* lpSystemTime) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, lpSystemTime);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
    const SYSTEMTIME& s = *lpSystemTime;
    // Feb 29 passes only in leap years, so 1900-02-29 fails because 1900 is divisible by 100 but
    // not by 400. wDayOfWeek is not read.
    bool valid = s.wYear >= 1601 && s.wYear <= 30827 && s.wMonth >= 1 && s.wMonth <= 12 && s.wDay >= 1 &&
                 s.wDay <= DaysInMonth(s.wYear, s.wMonth) && s.wHour < 24 && s.wMinute < 60 && s.wSecond < 60 &&
                 s.wMilliseconds < 1000;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG t = DaysFromCivil(s.wYear, s.wMonth, s.wDay) * kUnitsPerDay +
                 ((LONGLONG(s.wHour) * 60 + s.wMinute) * 60 + s.wSecond) * 10000000LL + s.wMilliseconds * 10000LL;
    lpFileTime->dwLowDateTime = DWORD(ULONGLONG(t));
    lpFileTime->dwHighDateTime = DWORD(ULONGLONG(t) >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
    ULONGLONG t = (ULONGLONG(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    if (t > ULONGLONG(kMaxFileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG days = LONGLONG(t / ULONGLONG(kUnitsPerDay));
    LONGLONG rest = LONGLONG(t % ULONGLONG(kUnitsPerDay));
    // Civil date from days since 1970-01-01.
    LONGLONG z = days - 134774 + 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const LONGLONG y = LONGLONG(yoe) + era * 400 + (m <= 2);

    SYSTEMTIME& s = *lpSystemTime;
    s.wYear = WORD(y);
    s.wMonth = WORD(m);
    s.wDay = WORD(d);
    // Day 0 gives 1, which is Monday when Sunday is 0.
    s.wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
    s.wHour = WORD(rest / 36000000000LL);
    s.wMinute = WORD(rest / 600000000LL % 60);
    s.wSecond = WORD(rest / 10000000LL % 60);
    s.wMilliseconds = WORD(rest / 10000LL % 1000);
    return TRUE;
}

DWORD GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncated to 32 bits, so the count wraps about every 49.7 days.
    return DWORD(ULONGLONG(ts.tv_sec) * 1000u + ULONGLONG(ts.tv_nsec) / 1000000u);
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec ts{time_t(dwMilliseconds / 1000), long(dwMilliseconds % 1000) * 1000000L};
    // On EINTR nanosleep leaves the unslept rest in ts, so each retry sleeps only that rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
