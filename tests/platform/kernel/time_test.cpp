/*
 * Checks the kernel time functions: that SYSTEMTIME and FILETIME convert both ways using known
 * values, that bad dates are rejected, that the system clock follows both the real clock and the
 * offset set with PdSetSystemTimeOffset, and that the tick count advances. The two helpers pack
 * and unpack the 64-bit count of 100-nanosecond units kept in a FILETIME. The offset test sets the
 * offset back to zero before its only early-returning assertion, so later tests see the real
 * clock.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/kernel/kernel.h"

namespace {

// Joins the two 32-bit halves into the 64-bit count, with the high word shifted up.
ULONGLONG Value(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Splits a 64-bit count into its low and high words, in the order that FILETIME declares them.
FILETIME Make(ULONGLONG v) { return FILETIME{DWORD(v), DWORD(v >> 32)}; }

TEST(SystemTime, ConversionTable) {
    struct Case {
        SYSTEMTIME st;  // wDayOfWeek is what the conversion back must report
        ULONGLONG ft;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ULL},
        {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ULL},
        {{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ULL},
    };
    // memcmp compares every field, wDayOfWeek included, so the round trip must work out the
    // weekday itself. For example, 1970-01-01 must come back as 4.
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        EXPECT_EQ(Value(ft), c.ft) << c.st.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(0, memcmp(&back, &c.st, sizeof back)) << c.st.wYear << "-" << back.wMonth << "-" << back.wDay
                                                       << " dow " << back.wDayOfWeek;
    }
}

TEST(SystemTime, InvalidInputsFail) {
    // Each entry breaks exactly one rule: a year before 1601, February 29 in 2001 (not a leap
    // year), month 13, day 0, hour 24 and millisecond 1000.
    SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    // A count with the top bit set is past the largest convertible time.
    FILETIME tooLarge = Make(0x8000000000000000ULL);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

TEST(SystemTime, FollowsTheRealClockAndTheTestOffset) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // Dividing by 10^7 gives seconds since 1601. Subtracting 11644473600, the seconds from 1601 to
    // 1970, gives Unix seconds to compare with time().
    LONGLONG unixSeconds = LONGLONG(Value(ft) / 10000000ULL) - 11644473600LL;
    EXPECT_LE(std::llabs(unixSeconds - LONGLONG(time(nullptr))), 2);

    // One day in 100-ns units: 86400 s × 10^7.
    const LONGLONG day = 864000000000LL;
    PdSetSystemTimeOffset(-3 * day);
    FILETIME shifted;
    GetSystemTimeAsFileTime(&shifted);
    SYSTEMTIME st;
    GetSystemTime(&st);
    PdSetSystemTimeOffset(0);
    FILETIME after;
    GetSystemTimeAsFileTime(&after);
    // Reading `after` without the offset should come out three days later plus the elapsed time.
    // 20000000 units gives a 2 s margin.
    LONGLONG diff = LONGLONG(Value(after) - Value(shifted));
    EXPECT_GE(diff, 3 * day);
    EXPECT_LT(diff, 3 * day + 20000000LL);
    FILETIME fromSt;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &fromSt));
    // GetSystemTime must apply the same offset as GetSystemTimeAsFileTime.
    EXPECT_LT(std::llabs(LONGLONG(Value(fromSt) - Value(shifted))), 20000000LL);
}

TEST(TickCount, AdvancesAcrossASleep) {
    DWORD before = GetTickCount();
    Sleep(30);
    // Unsigned subtraction still gives the right difference if the 32-bit counter wraps between
    // the two reads.
    DWORD elapsed = GetTickCount() - before;
    // One millisecond below the sleep allows for tick granularity.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
