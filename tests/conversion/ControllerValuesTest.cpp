// Controller byte images and VARIANTs by PLC data type code, in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/ByteImages.h"
#include "conversion/ControllerValues.h"
#include "conversion/ValueRange.h"
#include "core/PdOpcErrorCode.h"
#include "platform/atl/Exceptions.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "platform/oleaut/alloc_hook.h"

namespace {

// The marker byte 0xEE that CheckWrites puts in `out` before each write prints as "EE". A case
// that expects this string asserts that the call left the buffer exactly as it was, whether the
// call failed or the code has no byte image.
const char* kUntouched = "EE";  // what `out` holds before each write case

// One write row: the PLC type code to convert to, a source value that Src builds into a VARIANT,
// the HRESULT expected from VariantToControllerBytes, and the hex text expected in the buffer
// afterwards.
struct WriteCase {
    LONG code;
    Src value;
    HRESULT hr;
    const char* bytes;  // the buffer afterwards
};

// For each case, builds the VARIANT, preloads a one-byte buffer and converts. It then checks three
// things: the HRESULT, the hex of the buffer, and that Describe of the source still equals its
// name. A conversion that changes or clears the caller's VARIANT fails the third check even when
// the bytes are right.
void CheckWrites(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
        Var value;
        c.value.Build(&value);
        ByteBuffer out;
        BYTE marker = 0xEE;
        // Starting from one known byte rather than an empty buffer lets a failed or skipped write
        // be told apart from a write that clears or shrinks the buffer.
        out.Assign(&marker, 1);
        HRESULT hr = VariantToControllerBytes(value, c.code, &out);
        // Comparing as unsigned makes a mismatch print both codes as plain numbers, and the
        // trailer names the code and source so a failing row can be found in the list.
        EXPECT_EQ(unsigned(hr), unsigned(c.hr)) << "code " << c.code << " with " << c.value.Name();
        EXPECT_EQ(Hex(out.m_pData, out.m_nSize), c.bytes) << "code " << c.code << " with " << c.value.Name();
        EXPECT_EQ(Describe(value), c.value.Name()) << "the value is only read";
    }
}

// Unsigned codes check the value against the type's range on the double before rounding. So R8
// 4294967295.4 is refused even though it rounds to the maximum, and R8 254.6 passes and rounds to
// 255. The results 0.5 -> 00 and 1.5 -> 02 show rounding half to even. Worked: 100000 is
// 0x000186A0, stored low byte first as "A0 86 01 00". A string that cannot change to a number
// passes the range check as 0.0 and then fails in the change with DISP_E_TYPEMISMATCH.
TEST(VariantToControllerBytes, UnsignedCodesCheckTheRangeFirst) {
    CheckWrites({
        {PlcTypeUdint, I4(100000), S_OK, "A0 86 01 00"},
        {PlcTypeUdint, R8(4294967295.0), S_OK, "FF FF FF FF"},
        {PlcTypeUdint, I4(-1), PDOPC_E_VALUE_CONVERSION, kUntouched},
        {PlcTypeUdint, R8(4294967295.4), PDOPC_E_VALUE_CONVERSION, kUntouched},
        {PlcTypeTime, I4(100000), S_OK, "A0 86 01 00"},
        {PlcTypeTime, UI8(4294967295ull), S_OK, "FF FF FF FF"},
        {PlcTypeTime, I4(-1), PDOPC_E_VALUE_CONVERSION, kUntouched},
        {PlcTypeByte, R8(254.6), S_OK, "FF"},  // the change takes the nearest integer
        {PlcTypeByte, R8(255.4), PDOPC_E_VALUE_CONVERSION, kUntouched},
        {PlcTypeByte, R8(-0.4), PDOPC_E_VALUE_CONVERSION, kUntouched},
        {PlcTypeByte, R8(0.5), S_OK, "00"},
        {PlcTypeByte, R8(1.5), S_OK, "02"},
        {PlcTypeByte, R8(std::nan("")), PDOPC_E_VALUE_CONVERSION, kUntouched},
        // The range check sees a BOOL as 1, the change casts VARIANT_TRUE as OLE Automation does.
        {PlcTypeByte, Bool(VARIANT_TRUE), S_OK, "FF"},
        {PlcTypeUint, Str(L"12"), S_OK, "0C 00"},
        {PlcTypeUint, Str(L"x"), DISP_E_TYPEMISMATCH, kUntouched},  // the range check saw 0.0
        {PlcTypeUint, I4(65535), S_OK, "FF FF"},
        {PlcTypeUint, I4(65536), PDOPC_E_VALUE_CONVERSION, kUntouched},
    });
}

// Signed and floating codes have no separate range check, so an out-of-range value fails in the
// change itself with DISP_E_OVERFLOW. Halves round to even here too: 2.5 -> 2 and -1.5 -> -2 ("FE
// FF FF FF"). The text "1,000" is accepted as 1000 = 0x3E8. REAL 1.5 is 0x3FC00000, and 1e39 lies
// beyond the largest float, so it overflows.
TEST(VariantToControllerBytes, SignedAndFloatingCodesReportTheChange) {
    CheckWrites({
        {PlcTypeSint, I4(300), DISP_E_OVERFLOW, kUntouched},
        {PlcTypeSint, I4(-128), S_OK, "80"},
        {PlcTypeInt, I4(-2), S_OK, "FE FF"},
        {PlcTypeInt, R8(2.5), S_OK, "02 00"},
        {PlcTypeInt, I4(40000), DISP_E_OVERFLOW, kUntouched},
        {PlcTypeDint, R8(-1.5), S_OK, "FE FF FF FF"},
        {PlcTypeDint, Str(L"1,000"), S_OK, "E8 03 00 00"},
        {PlcTypeDint, Null(), DISP_E_TYPEMISMATCH, kUntouched},
        {PlcTypeReal, R8(1.5), S_OK, "00 00 C0 3F"},
        {PlcTypeReal, Str(L"0.5"), S_OK, "00 00 00 3F"},
        {PlcTypeReal, R8(1e39), DISP_E_OVERFLOW, kUntouched},
        {PlcTypeLreal, R8(1.5), S_OK, "00 00 00 00 00 00 F8 3F"},
        {PlcTypeLreal, I4(-1), S_OK, "00 00 00 00 00 00 F0 BF"},
    });
}

// Any nonzero number is written as 01, and text is parsed, so "True" gives 01 while "maybe" is
// refused.
TEST(VariantToControllerBytes, BoolIsOneByteOneOrZero) {
    CheckWrites({
        {PlcTypeBool, Bool(VARIANT_TRUE), S_OK, "01"},
        {PlcTypeBool, Bool(VARIANT_FALSE), S_OK, "00"},
        {PlcTypeBool, I4(5), S_OK, "01"},
        {PlcTypeBool, I4(0), S_OK, "00"},
        {PlcTypeBool, Str(L"True"), S_OK, "01"},
        {PlcTypeBool, Str(L"maybe"), DISP_E_TYPEMISMATCH, kUntouched},
    });
}

// Strings are written in the ANSI code page with a terminating NUL, and numbers are first
// formatted as text: -12 becomes "2D 31 32 00". The euro and a-umlaut rows hold only where that
// code page maps them to 0x80 and 0xE4. A null BSTR and VT_EMPTY both write just the NUL.
TEST(VariantToControllerBytes, StringIsAnsiTextWithNul) {
    CheckWrites({
        {PlcTypeString, Str(L"abc"), S_OK, "61 62 63 00"},
        {PlcTypeString, Str(L""), S_OK, "00"},
        {PlcTypeString, Str(nullptr), S_OK, "00"},
        {PlcTypeString, Str(L"a\x20AC\x00E4"), S_OK, "61 80 E4 00"},
        {PlcTypeString, Str(L"\x4E2D"), S_OK, "3F 00"},  // not in the ANSI code page
        {PlcTypeString, I4(-12), S_OK, "2D 31 32 00"},
        {PlcTypeString, R8(1.5), S_OK, "31 2E 35 00"},
        {PlcTypeString, Empty(), S_OK, "00"},
    });
    // The text ends at its first NUL.
    Var value;
    // A BSTR with an embedded NUL: SysAllocStringLen keeps all four characters, so the length
    // alone would include 'c'.
    value.vt = VT_BSTR;
    const wchar_t text[] = {L'a', L'b', L'\0', L'c'};
    value.bstrVal = SysAllocStringLen(text, 4);
    ByteBuffer out;
    // There is no marker preload here, so the expected "61 62 00" is the whole buffer and not an
    // overwrite of an older byte.
    EXPECT_EQ(VariantToControllerBytes(value, PlcTypeString, &out), S_OK);
    EXPECT_EQ(Hex(out.m_pData, out.m_nSize), "61 62 00");
}

// The codes PlcTypeUnknown, 44 and -1 have no image. The call still returns S_OK but leaves the
// buffer holding its marker byte.
TEST(VariantToControllerBytes, CodesWithoutImageStoreNothing) {
    CheckWrites({
        {PlcTypeUnknown, I4(5), S_OK, kUntouched},
        {44, I4(5), S_OK, kUntouched},
        {-1, Str(L"x"), S_OK, kUntouched},
    });
}

// An empty VARIANT writes zero bytes of the width each numeric code takes, as listed in the table.
// Codes 0 and 44 write nothing and leave the buffer empty.
TEST(VariantToControllerBytes, EmptyValueGivesEachCodesWidth) {
    struct {
        LONG code;
        const char* bytes;
    } cases[] = {{2, "00 00"}, {3, "00 00 00 00"}, {4, "00 00 00 00"}, {5, "00 00 00 00 00 00 00 00"},
                 {16, "00"},   {17, "00"},          {18, "00 00"},       {19, "00 00 00 00"},
                 {33, "00"},   {65, "00 00 00 00"}, {30, "00"},          {0, ""},
                 {44, ""}};
    for (const auto& c : cases) {
        VARIANT empty;
        // VariantInit gives VT_EMPTY; a plain VARIANT is used here rather than Var.
        VariantInit(&empty);
        ByteBuffer out;
        EXPECT_EQ(VariantToControllerBytes(empty, c.code, &out), S_OK) << c.code;
        EXPECT_EQ(Hex(out.m_pData, out.m_nSize), c.bytes) << c.code;
    }
}

// The write path throws on a failed allocation rather than returning an HRESULT, so the test
// catches CAtlException and checks that it carries E_OUTOFMEMORY.
TEST(VariantToControllerBytes, UncopyableValueThrowsCAtlException) {
    Var value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"12");
    ByteBuffer out;
    // Fails the first OLE Automation allocation after this point. The hook must be cleared before
    // the buffer is checked.
    PdOleautFailAllocation(1);  // the copy for the range check
    try {
        VariantToControllerBytes(value, PlcTypeByte, &out);
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
    }
    PdOleautFailAllocation(0);
    // The exception leaves before anything is stored, so the buffer is still unallocated.
    EXPECT_EQ(out.m_pData, nullptr);
}

// One read row: the code, the stored image as hex, and the Describe text of the VARIANT expected
// back.
struct ReadCase {
    LONG code;
    const char* bytes;
    const char* value;  // Describe() of the VARIANT
};

// Reading maps signed codes to I1/I2/I4, unsigned codes to UI1/UI2/UI4, REAL to R4 and LREAL to
// R8. Only the byte 01 reads as true (-1); 02, FF and 00 all read as false. Strings stop at the
// first NUL, so a leading NUL gives a null BSTR. PlcTypeUnknown and 44 are read as text. A short
// block is padded with zeros, so "01" read as DINT gives 1.
TEST(ControllerBytesToVariant, ByCode) {
    const ReadCase cases[] = {
        {PlcTypeInt, "FE FF", "I2 -2"},
        {PlcTypeDint, "FE FF FF FF", "I4 -2"},
        {PlcTypeReal, "00 00 C0 3F", "R4 1.5"},
        {PlcTypeLreal, "00 00 00 00 00 00 F8 3F", "R8 1.5"},
        {PlcTypeSint, "80", "I1 -128"},
        {PlcTypeByte, "FF", "UI1 255"},
        {PlcTypeUint, "FE FF", "UI2 65534"},
        {PlcTypeUdint, "A0 86 01 00", "UI4 100000"},
        {PlcTypeTime, "FF FF FF FF", "UI4 4294967295"},
        {PlcTypeBool, "01", "BOOL -1"},
        {PlcTypeBool, "02", "BOOL 0"},
        {PlcTypeBool, "FF", "BOOL 0"},
        {PlcTypeBool, "00", "BOOL 0"},
        {PlcTypeString, "61 62 63 00 78 79", "BSTR 'abc'"},
        {PlcTypeString, "", "BSTR null"},
        {PlcTypeString, "00 61", "BSTR null"},
        {PlcTypeUnknown, "34 32", "BSTR '42'"},
        {44, "34 32 00", "BSTR '42'"},
        {PlcTypeDint, "01", "I4 1"},  // a short block: the missing bytes count as zero
        {PlcTypeLreal, "", "R8 0"},
    };
    for (const ReadCase& c : cases) {
        // The block is copied into a ByteBuffer of exactly the image's size, so the code sees no
        // bytes beyond the image.
        std::vector<BYTE> bytes = Bytes(c.bytes);
        ByteBuffer buffer;
        buffer.Assign(bytes.data(), ULONG(bytes.size()));
        Var out;
        EXPECT_EQ(ControllerBytesToVariant(c.code, buffer, &out), S_OK);
        EXPECT_EQ(Describe(out), c.value) << "code " << c.code << " from " << c.bytes;
    }
}

// Text reads in the ANSI code page up to the first NUL, or the whole block when there is none. An
// empty buffer gives a null BSTR. Unlike the write path, a failed allocation here is returned as
// E_OUTOFMEMORY and not thrown.
TEST(ControllerBytesToVariant, TextIsAnsiUpToNulOrTheWholeBlock) {
    std::vector<BYTE> block(80, 'x');
    // With no NUL anywhere in the 80 bytes, the string must be all 80 characters long, and this
    // first byte must come back as U+20AC.
    block[0] = 0x80;  // the euro sign in the ANSI code page
    ByteBuffer buffer;
    buffer.Assign(block.data(), 80);
    Var all;
    ASSERT_EQ(ControllerBytesToVariant(PlcTypeString, buffer, &all), S_OK);
    ASSERT_EQ(SysStringLen(all.bstrVal), 80u);
    EXPECT_EQ(all.bstrVal[0], L'\x20AC');

    block.assign(80, 0);
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    buffer.Assign(block.data(), 80);
    Var text;
    ASSERT_EQ(ControllerBytesToVariant(PlcTypeString, buffer, &text), S_OK);
    EXPECT_EQ(Describe(text), "BSTR 'abc'");

    ByteBuffer none;
    Var fromNothing;
    ASSERT_EQ(ControllerBytesToVariant(PlcTypeString, none, &fromNothing), S_OK);
    EXPECT_EQ(Describe(fromNothing), "BSTR null");

    PdOleautFailAllocation(1);
    Var failed;
    EXPECT_EQ(ControllerBytesToVariant(PlcTypeString, buffer, &failed), E_OUTOFMEMORY);
    PdOleautFailAllocation(0);
    // After a failed read the output stays VT_EMPTY, so the caller has nothing to clear.
    EXPECT_EQ(failed.vt, VT_EMPTY);
}

// VariantToDouble gives 1.0 only for VARIANT_TRUE; BOOL 1 counts as 0.0. Values that cannot change
// to a double (text "x", NULL, EMPTY) also give 0.0. The largest UI8 becomes the nearest double,
// 1.8446744073709552e19. IsInRange includes both bounds.
TEST(ValueRange, BoolCountsAsOneAndWhatDoesNotChangeAsZero) {
    struct {
        Src value;
        double number;
    } cases[] = {{Bool(VARIANT_TRUE), 1.0}, {Bool(1), 0.0}, {I4(-7), -7.0}, {Str(L"2.5"), 2.5},
                 {Str(L"x"), 0.0},          {Null(), 0.0},  {Empty(), 0.0}, {UI8(18446744073709551615ull), 1.8446744073709552e19}};
    for (const auto& c : cases) {
        Var v;
        c.value.Build(&v);
        EXPECT_EQ(VariantToDouble(v), c.number) << c.value.Name();
    }
    Var v;
    Src{VT_R8, 0, 0, 255.0, nullptr}.Build(&v);
    EXPECT_TRUE(IsInRange(v, 0.0, 255.0));
    EXPECT_FALSE(IsInRange(v, 0.0, 254.9));
    EXPECT_FALSE(IsInRange(v, 255.1, 300.0));
    // NaN compares false against both bounds, so it is never in range, however wide the range is.
    v.dblVal = std::nan("");
    EXPECT_FALSE(IsInRange(v, -1e308, 1e308));
}

// Assign copies and resizes the block, and it works when the source lies inside its own block. A
// move leaves the source null with size 0. Assign(nullptr, 0) empties the buffer, while
// Assign(nullptr, 3) returns false.
TEST(ByteBuffer, AssignResizesAndCopies) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.m_pData, nullptr);
    const BYTE four[] = {1, 2, 3, 4};
    ASSERT_TRUE(buffer.Assign(four, 4));
    EXPECT_EQ(Hex(buffer.m_pData, buffer.m_nSize), "01 02 03 04");
    ASSERT_TRUE(buffer.Assign(buffer.m_pData + 2, 2));  // from its own block
    EXPECT_EQ(Hex(buffer.m_pData, buffer.m_nSize), "03 04");
    ByteBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.m_pData, nullptr);
    EXPECT_EQ(buffer.m_nSize, 0u);
    EXPECT_EQ(moved.m_nSize, 2u);
    ASSERT_TRUE(moved.Assign(nullptr, 0));
    EXPECT_EQ(moved.m_pData, nullptr);
    EXPECT_EQ(moved.m_nSize, 0u);
    EXPECT_FALSE(moved.Assign(nullptr, 3));
}

}  // namespace
