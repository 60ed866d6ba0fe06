/*
 * Checks the BSTR allocator: the stored length is independent of the terminating NUL, a null BSTR
 * acts as the empty text, reallocation may read from the string it replaces, and a failed
 * allocation returns null or FALSE without touching the existing string. PdOleautFailAllocation
 * makes a chosen later allocation fail, and 0 turns that off.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/oleaut/alloc_hook.h"
#include "platform/oleaut/oleaut.h"

namespace {

TEST(Bstr, HoldsTextWithItsLengthAndNul) {
    BSTR s = SysAllocString(L"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);  // two bytes per character, as on the device
    EXPECT_EQ(std::wcscmp(s, L"abc"), 0);
    EXPECT_EQ(s[3], L'\0');
    SysFreeString(s);
}

// The length comes from the stored count, not from wcslen. That count would stop at the embedded
// NUL and give 1.
TEST(Bstr, LengthCountsEmbeddedNuls) {
    const wchar_t text[] = {L'a', L'\0', L'b'};
    BSTR s = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[2], L'b');
    EXPECT_EQ(s[3], L'\0');
    SysFreeString(s);
}

TEST(Bstr, NullIsTheEmptyText) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, AllocWithoutTextGivesZeroedCharacters) {
    BSTR s = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    // The loop also checks index 4, the terminator after the four characters.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(s[i], L'\0');
    SysFreeString(s);
}

TEST(Bstr, ReAllocMayTakeItsOwnText) {
    BSTR s = SysAllocString(L"hello world");
    // s + 6 points inside the old buffer at "world", so the text must be copied before the old
    // buffer is freed.
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 6, 5));
    EXPECT_EQ(std::wcscmp(s, L"world"), 0);
    EXPECT_EQ(SysStringLen(s), 5u);
    ASSERT_TRUE(SysReAllocString(&s, L"x"));
    EXPECT_EQ(SysStringLen(s), 1u);
    SysFreeString(s);
}

TEST(Bstr, FailedAllocationGivesNullAndKeepsTheOld) {
    // The next allocation fails.
    PdOleautFailAllocation(1);
    EXPECT_EQ(SysAllocString(L"abc"), nullptr);
    BSTR s = SysAllocString(L"keep");
    PdOleautFailAllocation(1);
    EXPECT_FALSE(SysReAllocString(&s, L"new"));
    EXPECT_EQ(std::wcscmp(s, L"keep"), 0);
    SysFreeString(s);
    // Turns the hook off so later allocations succeed again.
    PdOleautFailAllocation(0);
}

}  // namespace
