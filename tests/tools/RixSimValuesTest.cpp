// The simulator's symbols: types and values as text, symbol files, handles and their renumbering.
#include <gtest/gtest.h>

#include "rixsim/RixSimSymbols.h"

namespace {

// One conversion case: a type name, the input text, the bytes it must become, and the text those
// bytes format back to. The returned text can differ from the input, as when 0 comes back as FALSE
// or a long string is cut.
struct ValueCase {
    const char* type;
    const char* text;
    std::vector<uint8_t> bytes;
    const char* back;  // the text the bytes give again
};

// Each case parses the type, parses the text into bytes, compares them, then formats them back;
// SCOPED_TRACE names the failing case.
TEST(RixSimValues, TypesTurnTextIntoLittleEndianBytesAndBack) {
    const ValueCase cases[] = {
        {"BOOL", "TRUE", {1}, "TRUE"},
        {"BOOL", "0", {0}, "FALSE"},
        {"BYTE", "255", {0xFF}, "255"},
        {"SINT", "-128", {0x80}, "-128"},
        {"INT", "-2", {0xFE, 0xFF}, "-2"},
        {"UINT16", "801", {0x21, 0x03}, "801"},
        {"UDINT", "100000", {0xA0, 0x86, 0x01, 0x00}, "100000"},
        {"DINT", "-1", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"REAL", "1.5", {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
        {"LREAL", "0.1", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
        {"STRING(3)", "abcdef", {'a', 'b', 'c', 0}, "abc"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        RixSimType type;
        ASSERT_TRUE(RixSimParseType(c.type, type));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(RixSimParseValue(type, c.text, bytes));
        EXPECT_EQ(c.bytes, bytes);
        EXPECT_EQ(c.back, RixSimFormatValue(type, bytes));
    }
}

// Type names are case sensitive, so "int" is refused, and STRING needs a positive number in
// parentheses. A bare STRING is taken with a size of 81.
TEST(RixSimValues, RefusesUnknownTypesAndValuesThatDoNotFit) {
    RixSimType type;
    for (const char* name : {"int", "", "STRING()", "STRING(0)", "STRING(x)", "BIT"})
        EXPECT_FALSE(RixSimParseType(name, type)) << name;
    ASSERT_TRUE(RixSimParseType("STRING", type));
    EXPECT_EQ(81u, type.size);
    // Refused values: numbers outside the type's range, text that is not a number, trailing
    // characters after a number, a BOOL other than 0 or 1 in digits, and empty text.
    const std::pair<const char*, const char*> bad[] = {
        {"BYTE", "256"}, {"BYTE", "-1"}, {"SINT", "128"}, {"INT", "x"}, {"BOOL", "2"}, {"REAL", "1.5x"}, {"DINT", ""},
    };
    for (const auto& b : bad) {
        ASSERT_TRUE(RixSimParseType(b.first, type));
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(RixSimParseValue(type, b.second, bytes)) << b.first << " " << b.second;
    }
}

TEST(RixSimSymbolsTest, LoadsAFileAndFindsNamesWithoutRegardToCase) {
    RixSimSymbols symbols;
    std::string problem;
    // The # line and the blank line are skipped and surrounding spaces are trimmed. The value is
    // the rest of the line after the type, so it can hold spaces, and a symbol without a value
    // formats as 0.
    ASSERT_TRUE(symbols.Load("# name type value\n\nMAIN.a INT 7\n  MAIN.text STRING(20) hello world  \nMAIN.b REAL\n",
                             problem))
        << problem;
    ASSERT_EQ(3u, symbols.All().size());
    RixSimSymbol* text = symbols.FindByName("main.TEXT");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("hello world", RixSimFormatValue(text->type, text->value));
    EXPECT_EQ("0", RixSimFormatValue(symbols.All()[2].type, symbols.All()[2].value));
    EXPECT_EQ(nullptr, symbols.FindByName("MAIN.c"));

    // The same object is loaded three times and each failure names the first bad line. The third
    // load clashes with the a left from the failed first load, compared without case, so a failed
    // load keeps the symbols read before the bad line.
    RixSimSymbols broken;
    EXPECT_FALSE(broken.Load("a INT 1\nb\n", problem));
    EXPECT_EQ("line 2: a symbol needs a name and a type", problem);
    EXPECT_FALSE(broken.Load("c LINT 1\n", problem));
    EXPECT_EQ("line 1: unknown type LINT", problem);
    EXPECT_FALSE(broken.Load("A BYTE 1\n", problem));
    EXPECT_EQ("line 1: symbol A is there twice", problem);
}

// Handles are given out in file order starting at kRixSimFirstHandle. After Renumber each old
// handle must still find a symbol, but never the one it found before.
TEST(RixSimSymbolsTest, RenumberingGivesEveryOldHandleToAnotherSymbol) {
    RixSimSymbols symbols;
    std::string problem;
    ASSERT_TRUE(symbols.Load("a INT\nb INT\nc INT\n", problem));
    std::vector<uint32_t> before;
    for (auto& s : symbols.All()) before.push_back(s.handle);
    EXPECT_EQ((std::vector<uint32_t>{kRixSimFirstHandle, kRixSimFirstHandle + 1, kRixSimFirstHandle + 2}), before);
    symbols.Renumber();
    for (size_t i = 0; i < before.size(); ++i) {
        RixSimSymbol* now = symbols.FindByHandle(before[i]);
        ASSERT_NE(nullptr, now);
        EXPECT_NE(symbols.All()[i].name, now->name);
    }
}

}  // namespace
