// The PLC byte image of a VARIANT for the simple read, with the capacity the caller gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conversion/ByteImages.h"
#include "conversion/VariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "platform/atl/Exceptions.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "platform/oleaut/alloc_hook.h"

namespace {

const ULONG kOutSize = 32;

struct Result {
    HRESULT hr;
    ULONG length;
    std::string bytes;  // the first `length` bytes on success, the untouched marker bytes otherwise
};

// Fills a 32-byte buffer with the 0xEE marker and passes the capacity in and the image length out
// through `length`. On success it returns the hex of the first `length` bytes. On failure it
// returns the first two bytes, which read "EE EE" only if nothing was written. For example, I4 258
// with capacity 3 fails, `length` stays 3 and the bytes stay "EE EE".
Result Image(const VARIANT& value, ULONG capacity) {
    std::vector<BYTE> out(kOutSize, 0xEE);
    ULONG length = capacity;
    HRESULT hr = VariantToBytes(&value, out.data(), &length);
    return {hr, length, SUCCEEDED(hr) ? Hex(out.data(), length) : Hex(out.data(), 2)};
}

// One row of a table: a label for failure messages, a builder for the VARIANT, the capacity handed
// in, and the expected HRESULT and hex image.
struct Case {
    std::string what;
    std::function<void(VARIANT*)> make;
    ULONG capacity;
    HRESULT hr;
    const char* bytes;  // on failure: "EE EE", nothing written
};

// A failed case must leave `length` equal to the capacity given. A successful one must set it to
// the count of expected bytes, so "02 01 00 00" means 4.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Var value;
        c.make(&value);
        Result r = Image(value, c.capacity);
        EXPECT_EQ(unsigned(r.hr), unsigned(c.hr)) << c.what;
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        if (FAILED(r.hr)) {
            EXPECT_EQ(r.length, c.capacity) << c.what << ": the length keeps its value";
        } else {
            EXPECT_EQ(r.length, Bytes(c.bytes).size()) << c.what;
        }
    }
}

// Wraps a Src builder in the same function type as the hand-written lambdas, so both kinds of row
// fit one Case table.
std::function<void(VARIANT*)> Of(Src s) {
    return [s](VARIANT* v) { s.Build(v); };
}

// A vector of plain values (element types whose PutElement takes a pointer to the value).
template <class T>
std::function<void(VARIANT*)> ArrayOf(VARTYPE vt, std::vector<T> items) {
    // The lambda copies `vt` and `items`, so the builder stays valid after ArrayOf returns. Each
    // element is copied into a local of type T because SafeArrayPutElement takes a pointer to the
    // value at the zero-based index `i`.
    return [vt, items](VARIANT* v) {
        v->vt = VT_ARRAY | vt;
        v->parray = SafeArrayCreateVector(vt, 0, ULONG(items.size()));
        for (LONG i = 0; i < LONG(items.size()); ++i) {
            T item = items[size_t(i)];
            SafeArrayPutElement(v->parray, &i, &item);
        }
    };
}

// Writes `bits` through `ullVal`, which covers the whole 8-byte value. A narrower type reads its
// low bytes, so VT_UI2 with 0xFFFE gives "FE FF" on little-endian Windows.
std::function<void(VARIANT*)> Typed(VARTYPE vt, ULONGLONG bits = 0) {
    return [vt, bits](VARIANT* v) {
        v->vt = vt;
        v->ullVal = bits;
    };
}

const char* kNothing = "EE EE";

// Each scalar's image is its little-endian value, at its own width. Capacity below the width
// fails, and capacity above it still yields just the width: 258 is 0x0102, so it gives "02 01 00
// 00", and E_FAIL 0x80004005 gives "05 40 00 80". For BOOL, only VARIANT_TRUE gives 01; the value
// 1 gives 00.
TEST(VariantToBytes, FixedWidthScalars) {
    Check({
        {"I4 258", Of(I4(258)), 4, S_OK, "02 01 00 00"},
        {"I4 258, capacity 3", Of(I4(258)), 3, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"I4 258, capacity 32", Of(I4(258)), 32, S_OK, "02 01 00 00"},
        {"R8 1.5, capacity 16", Of(R8(1.5)), 16, S_OK, "00 00 00 00 00 00 F8 3F"},
        {"R8, capacity 7", Of(R8(1.5)), 7, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"R4 1.5", Of(R4(1.5)), 4, S_OK, "00 00 C0 3F"},
        {"I2 -2", Of(I2(-2)), 2, S_OK, "FE FF"},
        {"UI2", Typed(VT_UI2, 0xFFFE), 2, S_OK, "FE FF"},
        {"UI4", Of(UI4(100000)), 4, S_OK, "A0 86 01 00"},
        {"I8 -2", Of(I8(-2)), 8, S_OK, "FE FF FF FF FF FF FF FF"},
        {"UI8", Of(UI8(0x0102030405060708ull)), 8, S_OK, "08 07 06 05 04 03 02 01"},
        {"HRESULT", Typed(VT_HRESULT, ULONG(E_FAIL)), 4, S_OK, "05 40 00 80"},
        {"I1 -1", Of(I1(-1)), 1, S_OK, "FF"},
        {"UI1 7", Of(UI1(7)), 1, S_OK, "07"},
        {"UI1, capacity 0", Of(UI1(7)), 0, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"BOOL true", Of(Bool(VARIANT_TRUE)), 1, S_OK, "01"},
        {"BOOL false", Of(Bool(VARIANT_FALSE)), 1, S_OK, "00"},
        {"BOOL 1 (not VARIANT_TRUE)", Of(Bool(1)), 1, S_OK, "00"},
        {"BOOL, capacity 0", Of(Bool(VARIANT_TRUE)), 0, PDOPC_E_VALUE_CONVERSION, kNothing},
    });
}

// 25569.0 is the OLE date of 1970-01-01 00:00. The image is the whole seconds since then as an
// unsigned 32-bit number. Adding 10/86400 of a day gives 10, which is "0A 00 00 00". Dates before
// 1970 or past 4294967295 seconds fail. Capacity 8 still yields only 4 bytes.
TEST(VariantToBytes, DateIsSecondsSince1970) {
    Check({
        {"1970-01-01 00:00:10", Of(Date(25569.0 + 10.0 / 86400.0)), 4, S_OK, "0A 00 00 00"},
        {"1970-01-01 00:00:00", Of(Date(25569.0)), 8, S_OK, "00 00 00 00"},
        {"2106-02-07 06:28:15", Of(Date(25569.0 + 4294967295.0 / 86400.0)), 4, S_OK, "FF FF FF FF"},
        {"2106-02-07 06:28:16", Of(Date(25569.0 + 4294967296.0 / 86400.0)), 4, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"1969-12-31", Of(Date(25568.0)), 4, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"date, capacity 3", Of(Date(25569.0)), 3, PDOPC_E_VALUE_CONVERSION, kNothing},
    });
}

// Text becomes ANSI bytes plus a terminating NUL, and the capacity must cover the NUL, so "abc"
// needs 4. A null BSTR gives a lone NUL like empty text. A character with no ANSI form becomes 3F.
TEST(VariantToBytes, TextIsAnsiWithNul) {
    const wchar_t embedded[] = {L'a', L'b', L'\0', L'c', L'd'};
    Check({
        {"abc, capacity 4", Of(Str(L"abc")), 4, S_OK, "61 62 63 00"},
        {"abc, capacity 3", Of(Str(L"abc")), 3, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"null BSTR, capacity 1", Of(Str(nullptr)), 1, S_OK, "00"},
        {"null BSTR, capacity 0", Of(Str(nullptr)), 0, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"empty text", Of(Str(L"")), 5, S_OK, "00"},
        {"euro, a-umlaut and a character without ANSI form", Of(Str(L"\x20AC\x00E4\x4E2D")), 8, S_OK,
         "80 E4 3F 00"},
        {"text up to the first NUL",
         [&](VARIANT* v) {
             v->vt = VT_BSTR;
             // SysAllocStringLen keeps all 5 characters, including the NUL at index 2. Conversion
             // stops there, so "ab" plus NUL fits capacity 3.
             v->bstrVal = SysAllocStringLen(embedded, 5);
         },
         3, S_OK, "61 62 00"},
    });
}

// Most arrays give their elements' memory as stored. BOOL elements shrink to one byte each, so
// three need capacity 3 rather than 6. DATE elements give the raw double, not seconds. An empty
// array with capacity 0 succeeds with no bytes.
TEST(VariantToBytes, ArraysGiveTheirElementMemory) {
    Check({
        {"I2[3]", ArrayOf<SHORT>(VT_I2, {1, 2, -1}), 6, S_OK, "01 00 02 00 FF FF"},
        {"I2[3], capacity 5", ArrayOf<SHORT>(VT_I2, {1, 2, -1}), 5, PDOPC_E_VALUE_CONVERSION, kNothing},
        {"BOOL[3]", ArrayOf<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}), 3, S_OK,
         "01 00 01"},
        {"BOOL[3], capacity 2", ArrayOf<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}), 2,
         PDOPC_E_VALUE_CONVERSION, kNothing},
        {"DATE[1] as its double", ArrayOf<DATE>(VT_DATE, {1.5}), 8, S_OK, "00 00 00 00 00 00 F8 3F"},
        {"UI1[2]", ArrayOf<BYTE>(VT_UI1, {0xAB, 0xCD}), 2, S_OK, "AB CD"},
        {"I1[1]", ArrayOf<CHAR>(VT_I1, {CHAR(-2)}), 1, S_OK, "FE"},
        {"R4[1]", ArrayOf<float>(VT_R4, {1.5f}), 4, S_OK, "00 00 C0 3F"},
        {"UI4[1]", ArrayOf<ULONG>(VT_UI4, {100000}), 4, S_OK, "A0 86 01 00"},
        {"I8[1]", ArrayOf<LONGLONG>(VT_I8, {-2}), 8, S_OK, "FE FF FF FF FF FF FF FF"},
        {"HRESULT[1]", ArrayOf<LONG>(VT_HRESULT, {E_FAIL}), 4, S_OK, "05 40 00 80"},
        {"empty I4 array", ArrayOf<LONG>(VT_I4, {}), 0, S_OK, ""},
        {"2 x 2 I2 matrix: every element",
         [](VARIANT* v) {
             // Each bound is 2 elements from 0. The data is written directly in storage order, and
             // the image must hold all four elements, not just the first row.
             SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
             v->vt = VT_ARRAY | VT_I2;
             v->parray = SafeArrayCreate(VT_I2, 2, bounds);
             SHORT* data = static_cast<SHORT*>(v->parray->pvData);
             for (SHORT i = 0; i < 4; ++i) data[i] = SHORT(i + 1);
         },
         8, S_OK, "01 00 02 00 03 00 04 00"},
    });
}

// These types are refused with unsupported-vartype even when the capacity is ample. The empty
// BSTR, VARIANT and CY arrays show that refusal follows the element type, not the element count.
TEST(VariantToBytes, TypesWithoutImage) {
    Check({
        {"EMPTY", Of(Empty()), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"NULL", Of(Null()), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"CY", Of(Cy(1)), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"DECIMAL", Of(Dec(1, 0)), 16, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"ERROR", Typed(VT_ERROR), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"INT", Typed(VT_INT), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"UINT", Typed(VT_UINT), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"DISPATCH", Typed(VT_DISPATCH), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"UNKNOWN", Typed(VT_UNKNOWN), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"BSTR array", ArrayOf<LONG>(VT_BSTR, {}), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"VARIANT array", ArrayOf<VARIANT>(VT_VARIANT, {}), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"CY array", ArrayOf<CY>(VT_CY, {}), 8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
        {"reference to I4",
         [](VARIANT* v) {
             // Static, so the pointer stays valid after the builder returns.
             static LONG target = 5;
             v->vt = VT_BYREF | VT_I4;
             v->plVal = &target;
         },
         8, PDOPC_E_UNSUPPORTED_VARTYPE, kNothing},
    });
}

TEST(VariantToBytes, TextCopyWithoutMemoryThrowsCAtlException) {
    Var value;
    Str(L"abc").Build(&value);
    BYTE out[8];
    ULONG length = sizeof out;
    // Allocation is made to fail while the text is converted. The conversion must then throw
    // CAtlException carrying E_OUTOFMEMORY rather than return a code, and `length` must keep its
    // value.
    PdOleautFailAllocation(1);
    try {
        VariantToBytes(&value, out, &length);
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
    }
    // Turns the failing allocation off again so that later tests allocate normally.
    PdOleautFailAllocation(0);
    EXPECT_EQ(length, sizeof out);
}

TEST(ResultCodes, WrapWin32AndControllerErrors) {
    // ERROR_INSUFFICIENT_BUFFER is 122, or 0x7A, and it lands in the low 16 bits under 0xE4DB.
    // RixErrorCode keeps the controller code's low 16 bits, 0x0705, under 0xE4DA.
    EXPECT_EQ(unsigned(Win32ErrorCode(ERROR_INSUFFICIENT_BUFFER)), 0xE4DB007Au);
    EXPECT_EQ(unsigned(RixErrorCode(0x98110705u)), 0xE4DA0705u);
}

}  // namespace
