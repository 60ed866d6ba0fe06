/*
 * Checks conversion between SYSTEMTIME and DATE in both directions: a calendar moment becomes a
 * day count with the time of day as its fraction, and a DATE is rounded to the second when split
 * back. Days before the base date give negative values, and an impossible calendar date or an
 * out-of-range DATE is refused.
 */
#include <gtest/gtest.h>

#include "platform/oleaut/oleaut.h"

namespace {

TEST(VariantTime, CalendarPartsToTheSecond) {
    SYSTEMTIME st = {2023, 3, 0, 15, 18, 0, 0, 999};  // milliseconds are ignored
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
    EXPECT_EQ(date, 45000.75);

    SYSTEMTIME back = {};
    ASSERT_TRUE(VariantTimeToSystemTime(45000.75 + 0.4 / 86400.0, &back));  // rounds to the second
    EXPECT_EQ(back.wYear, 2023);
    EXPECT_EQ(back.wMonth, 3);
    EXPECT_EQ(back.wDay, 15);
    EXPECT_EQ(back.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(back.wHour, 18);
    EXPECT_EQ(back.wMinute, 0);
    EXPECT_EQ(back.wSecond, 0);

    // For a negative DATE the whole part counts days back while the fraction still adds time
    // forward, so -1.25 is one day back at 06:00, not 18:00.
    ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &back));
    EXPECT_EQ(back.wYear, 1899);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wHour, 6);

    SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &back));
}

}  // namespace
