/*
 * Checks _snprintf and _snwprintf against fixed texts, and checks the debug-output sink. N and W
 * format into a 256-element buffer and return the text together with its returned length, adding a
 * marker when the call returns -1 or writes no NUL. Tables of conversions are then compared whole.
 * The overflow test calls the functions directly with short counts to see exactly which characters
 * they write, and the last test routes OutputDebugStringW to a sink and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"

namespace {

// The formatted text, and its length as returned.
template <typename... A>
std::string N(const char* format, A... args) {
    char buf[256];
    int n = _snprintf(buf, sizeof buf, format, args...);
    // -1 becomes "<-1>"; otherwise the n characters are kept and, if buf[n] is not NUL, "<no NUL>"
    // is added, so an unterminated result cannot pass as equal.
    return n < 0 ? "<-1>" : std::string(buf, size_t(n)) + (buf[n] == 0 ? "" : "<no NUL>");
}

template <typename... A>
std::wstring W(const wchar_t* format, A... args) {
    wchar_t buf[256];
    int n = _snwprintf(buf, 256, format, args...);
    return n < 0 ? L"<-1>" : std::wstring(buf, size_t(n)) + (buf[n] == 0 ? L"" : L"<no NUL>");
}

TEST(Format, NarrowConversions) {
    struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {N("%s|%S|%hs|%ls|%ws", "a", L"b\x20AC", "c", L"d", L"e"), "a|b\x80|c|d|e"},
        {N("%c%C%lc%hc", 'x', L'y', L'\x0100', 'z'), "xy?z"},
        {N("%5d|%-5d|%05.1f|%x|%I64u|%lld", 42, -3, 2.25, 255u, ULONGLONG(1) << 40, -(1LL << 40)),
         "   42|-3   |002.2|ff|1099511627776|-1099511627776"},
        {N("%08X|%hu|%zu|%%|%5.2s|%-4S|", 0xBEEFu, 70000, size_t(9), "abc", L"w"), "0000BEEF|4464|9|%|   ab|w   |"},
        {N("%*d|%-*s|%.*s", 4, 7, 3, "a", 1, "xyz"), "   7|a  |x"},
        {N("%s|%S", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)), "(null)|(null)"},
        {N("%y|%"), "%y|%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, WideConversions) {
    struct {
        std::wstring got;
        const wchar_t* expected;
    } cases[] = {
        {W(L"%s|%S|%hs|%ls|%ws", L"a\x20AC", "b\x80", "c", L"d", L"e"), L"a\x20AC|b\x20AC|c|d|e"},
        {W(L"%c%C%hc%lc|%3s|%-3S|", L'\x00E9', 'x', 'y', L'z', L"w", "n"), L"\x00E9xyz|  w|n  |"},
        {W(L"%u %d %.3f %I64d %c", 4000000000u, -5, 1.5, -(1LL << 40), L'\x4E2D'),
         L"4000000000 -5 1.500 -1099511627776 \x4E2D"},
        {W(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, OverflowKeepsTheFirstCountCharactersWithoutNul) {
    char narrow[8];
    memset(narrow, '#', sizeof narrow);
    // Six characters with a count of 4: the first four are written, no NUL, the fifth byte keeps
    // its '#', and -1 is returned.
    EXPECT_EQ(_snprintf(narrow, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(narrow, 5), "abcd#");
    memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(_snprintf(narrow, 4, "%d", 1234), 4);  // exactly fits: no room for the NUL, none written
    EXPECT_EQ(std::string(narrow, 5), "1234#");
    // With a count of 5 the four digits plus the NUL fit.
    EXPECT_EQ(_snprintf(narrow, 5, "%d", 1234), 4);
    EXPECT_STREQ(narrow, "1234");
    // A null buffer with count 0 does not act as a size query here; it reports -1 like any
    // overflow.
    EXPECT_EQ(_snprintf(nullptr, 0, "x"), -1);

    wchar_t wide[8];
    wmemset(wide, L'#', 8);
    // Non-ASCII text too: the overflow must not depend on the C locale.
    EXPECT_EQ(_snwprintf(wide, 3, L"%s%S", L"\x20AC\x00FC", "\xE4xyz"), -1);
    // Three characters fit: the two wide ones and the first converted character of the narrow
    // argument, with wide[3] untouched.
    EXPECT_EQ(std::wstring(wide, 4), L"\x20AC\x00FC\x00E4#");
    wmemset(wide, L'#', 8);
    EXPECT_EQ(_snwprintf(wide, 2, L"%d", 12), 2);
    EXPECT_EQ(std::wstring(wide, 3), L"12#");
    EXPECT_EQ(_snwprintf(wide, 8, L"%ls", L"\x4E2D"), 1);
    EXPECT_EQ(std::wstring(wide), L"\x4E2D");
}

TEST(DebugOutput, GoesToTheSinkWhileOneIsSet) {
    std::wstring seen;
    int calls = 0;
    // The sink captures locals by reference, so it is cleared at the end of the test before they
    // go out of scope.
    PdSetDebugOutputSink([&](const std::wstring& text) {
        seen += text;
        ++calls;
    });
    OutputDebugStringW(L"line \x20AC\r\n");
    // A null string does not reach the sink, which is why calls stays at 1.
    OutputDebugStringW(nullptr);
    PdSetDebugOutputSink(nullptr);
    OutputDebugStringW(L"");  // goes to stderr, not to the old sink
    EXPECT_EQ(seen, L"line \x20AC\r\n");
    EXPECT_EQ(calls, 1);
}

}  // namespace
