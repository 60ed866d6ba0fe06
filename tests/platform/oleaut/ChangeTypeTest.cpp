// The coercion rules of VariantChangeTypeEx, as tables of what OLE Automation gives for each case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/oleaut/oleaut.h"
#include "platform/oleaut/VariantTestSupport.h"

namespace {

// One row of a coercion table. `to` is the requested variant type, and `flags` is passed as wFlags
// to VariantChangeTypeEx.
struct Case {
    Src from;
    VARTYPE to;
    const char* expected;  // Describe() of the result, or the failure's name
    USHORT flags = 0;
};

// Converts each row under the en-US locale and compares the result's text, or the failing
// HRESULT's name, with the expected string. It also checks that a failure leaves the destination
// empty and that the source is never changed.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Var src;
        c.from.Build(&src);
        Var dst;
        HRESULT hr = VariantChangeTypeEx(&dst, &src, LCID_EN_US, c.flags, c.to);
        std::string got = SUCCEEDED(hr) ? Describe(dst) : HrName(hr);
        EXPECT_EQ(got, c.expected) << c.from.Name() << " to vt " << c.to;
        if (FAILED(hr)) {
            EXPECT_EQ(dst.vt, VT_EMPTY) << "a failed change leaves the destination alone";
        }
        EXPECT_EQ(Describe(src), c.from.Name()) << "the source is only read";
    }
}

// Ties go to the even neighbour: 2.5→2, 3.5→4, -2.5→-2. Currency is scaled by 10000, so Cy(25000)
// is 2.5. Dec(25, 1) is also 2.5. The literal 9007199254740993.0 is 2^53+1, which a double cannot
// hold, so it is already 2^53 before conversion.
TEST(VariantChangeType, FloatingValuesRoundHalfToEven) {
    Check({
        {R8(2.5), VT_I4, "I4 2"},
        {R8(3.5), VT_I4, "I4 4"},
        {R8(-2.5), VT_I4, "I4 -2"},
        {R8(-3.5), VT_I4, "I4 -4"},
        {R8(0.5), VT_I4, "I4 0"},
        {R8(1.5), VT_I4, "I4 2"},
        {R8(2.4999999), VT_I4, "I4 2"},
        {R8(2.5000001), VT_I4, "I4 3"},
        {R8(254.6), VT_UI1, "UI1 255"},
        {R8(255.4), VT_UI1, "UI1 255"},
        {R8(-0.5), VT_UI1, "UI1 0"},
        {R4(2.5), VT_I2, "I2 2"},
        {R4(-1.5), VT_I1, "I1 -2"},
        {Date(2.5), VT_I4, "I4 2"},
        {Date(3.75), VT_UI2, "UI2 4"},
        {Cy(25000), VT_I4, "I4 2"},
        {Cy(35000), VT_I4, "I4 4"},
        {Cy(-25001), VT_I8, "I8 -3"},
        {Dec(25, 1), VT_I4, "I4 2"},
        {Dec(35, 1), VT_I4, "I4 4"},
        {Dec(-250000001, 8), VT_I4, "I4 -3"},
        {R8(4294967295.4), VT_UI4, "UI4 4294967295"},
        {R8(-2147483648.5), VT_I4, "I4 -2147483648"},
        {R8(9007199254740993.0), VT_I8, "I8 9007199254740992"},
    });
}

TEST(VariantChangeType, OutOfRangeOverflowsAfterRounding) {
    Check({
        {R8(255.5), VT_UI1, "OVERFLOW"},
        {R8(-0.6), VT_UI1, "OVERFLOW"},
        {I4(300), VT_I1, "OVERFLOW"},
        {I4(-129), VT_I1, "OVERFLOW"},
        {I4(-128), VT_I1, "I1 -128"},
        {I4(127), VT_I1, "I1 127"},
        {I4(256), VT_UI1, "OVERFLOW"},
        {I4(-1), VT_UI1, "OVERFLOW"},
        {R8(32767.5), VT_I2, "OVERFLOW"},
        {R8(-32768.5), VT_I2, "I2 -32768"},
        {I4(65536), VT_UI2, "OVERFLOW"},
        {R8(2147483647.5), VT_I4, "OVERFLOW"},
        {I4(-1), VT_UI4, "OVERFLOW"},
        {UI4(4294967295ull), VT_I4, "OVERFLOW"},
        {UI4(4294967295ull), VT_INT, "OVERFLOW"},
        {I8(-1), VT_UI8, "OVERFLOW"},
        {UI8(18446744073709551615ull), VT_I8, "OVERFLOW"},
        {I8(9223372036854775807ll), VT_UI8, "UI8 9223372036854775807"},
        {R8(9223372036854775808.0), VT_I8, "OVERFLOW"},
        {R8(18446744073709551616.0), VT_UI8, "OVERFLOW"},
        {R8(std::numeric_limits<double>::quiet_NaN()), VT_I4, "OVERFLOW"},  // NaN has no integer
        {R8(1e39), VT_R4, "OVERFLOW"},
        {R8(-1e39), VT_R4, "OVERFLOW"},
        {R8(3.4e38), VT_R4, "R4 3.4e+38"},
        {R8(1e300), VT_CY, "OVERFLOW"},
        {R8(3e6), VT_DATE, "OVERFLOW"},
        {R8(-657435.0), VT_DATE, "OVERFLOW"},
        {R8(-657434.0), VT_DATE, "DATE -657434"},
        {R8(2958465.5), VT_DATE, "DATE 2958465.5"},
        {R8(2958466.0), VT_DATE, "OVERFLOW"},
        {Cy(-32768 * 10000ll - 5000), VT_I2, "I2 -32768"},
        {Cy(32767 * 10000ll + 5000), VT_I2, "OVERFLOW"},
    });
}

// en-US text allows commas between thousands, surrounding spaces, a leading sign and parentheses
// for a negative number. Text parsed as a fraction is then rounded half to even. A hex prefix, a
// repeated sign or trailing characters give MISMATCH. Values that are too large give OVERFLOW.
TEST(VariantChangeType, TextReadsAsEnUsNumber) {
    Check({
        {Str(L"12"), VT_UI2, "UI2 12"},
        {Str(L" 42 "), VT_I4, "I4 42"},
        {Str(L"+7"), VT_I4, "I4 7"},
        {Str(L"-7"), VT_I2, "I2 -7"},
        {Str(L"1,000"), VT_I4, "I4 1000"},
        {Str(L"1,234,567.5"), VT_R8, "R8 1234567.5"},
        {Str(L"2.5"), VT_I4, "I4 2"},
        {Str(L"3.5"), VT_I4, "I4 4"},
        {Str(L"-2.5"), VT_I4, "I4 -2"},
        {Str(L"1.5E+3"), VT_I4, "I4 1500"},
        {Str(L"1.5e-1"), VT_R8, "R8 0.15"},
        {Str(L".5"), VT_R8, "R8 0.5"},
        {Str(L"1."), VT_R8, "R8 1"},
        {Str(L"1E+20"), VT_R8, "R8 1e+20"},
        {Str(L"0.1"), VT_R4, "R4 0.1"},
        {Str(L"(5)"), VT_I4, "I4 -5"},
        {Str(L"1.25"), VT_CY, "CY 12500e-4"},
        {Str(L"-1.5"), VT_DECIMAL, "DEC -15e-1"},
        {Str(L"300"), VT_I1, "OVERFLOW"},
        {Str(L"1e10"), VT_I4, "OVERFLOW"},
        {Str(L"-1"), VT_UI1, "OVERFLOW"},
        {Str(L"1e400"), VT_R8, "OVERFLOW"},
        {Str(L"x"), VT_UI2, "MISMATCH"},
        {Str(L""), VT_I4, "MISMATCH"},
        {Str(L"   "), VT_R8, "MISMATCH"},
        {Str(L"12abc"), VT_I4, "MISMATCH"},
        {Str(L"1 2"), VT_I4, "MISMATCH"},
        {Str(L"--1"), VT_I4, "MISMATCH"},
        {Str(L"1e"), VT_R8, "MISMATCH"},
        {Str(L"."), VT_R8, "MISMATCH"},
        {Str(L"1.2.3"), VT_R8, "MISMATCH"},
        {Str(L"0x10"), VT_I4, "MISMATCH"},
    });
}

// R8 prints up to 15 significant digits and R4 up to 7. Exponent form starts once the integer part
// needs more digits than that (1e15 has 16) or below 0.0001, with at least two exponent digits.
// For example, 16777216 needs 8 digits as R4 and becomes 1.677722E+07. CY keeps four decimals, so
// 1.23456 becomes 12346e-4.
TEST(VariantChangeType, NumbersWriteAsEnUsText) {
    Check({
        {R8(1.5), VT_BSTR, "BSTR '1.5'"},
        {R8(-2.5), VT_BSTR, "BSTR '-2.5'"},
        {R8(100), VT_BSTR, "BSTR '100'"},
        {R8(0.1), VT_BSTR, "BSTR '0.1'"},
        {R8(1.0 / 3.0), VT_BSTR, "BSTR '0.333333333333333'"},
        {R8(0.1 + 0.2), VT_BSTR, "BSTR '0.3'"},
        {R8(123456789012345.0), VT_BSTR, "BSTR '123456789012345'"},
        {R8(1e15), VT_BSTR, "BSTR '1E+15'"},
        {R8(1e20), VT_BSTR, "BSTR '1E+20'"},
        {R8(123456789012345678.0), VT_BSTR, "BSTR '1.23456789012346E+17'"},
        {R8(0.0001), VT_BSTR, "BSTR '0.0001'"},
        {R8(0.00001), VT_BSTR, "BSTR '1E-05'"},
        {R8(-1.5e-7), VT_BSTR, "BSTR '-1.5E-07'"},
        {R8(-0.0), VT_BSTR, "BSTR '0'"},  // zero has no sign in text
        {R4(0.1), VT_BSTR, "BSTR '0.1'"},
        {R4(1.0 / 3.0), VT_BSTR, "BSTR '0.3333333'"},
        {R4(16777216.0), VT_BSTR, "BSTR '1.677722E+07'"},
        {I4(-42), VT_BSTR, "BSTR '-42'"},
        {I1(-5), VT_BSTR, "BSTR '-5'"},
        {UI1(255), VT_BSTR, "BSTR '255'"},
        {I8(-9223372036854775807ll - 1), VT_BSTR, "BSTR '-9223372036854775808'"},
        {UI8(18446744073709551615ull), VT_BSTR, "BSTR '18446744073709551615'"},
        {Cy(15000), VT_BSTR, "BSTR '1.5'"},
        {Cy(-1), VT_BSTR, "BSTR '-0.0001'"},
        {Dec(-12345, 3), VT_BSTR, "BSTR '-12.345'"},
        {I4(7), VT_R8, "R8 7"},
        {UI8(18446744073709551615ull), VT_R8, "R8 1.8446744073709552e+19"},
        {I4(12500), VT_CY, "CY 125000000e-4"},
        {R8(1.23456), VT_CY, "CY 12346e-4"},
        {R8(1.5), VT_DECIMAL, "DEC 15e-1"},
        {I8(-3), VT_DECIMAL, "DEC -3e-0"},
    });
}

// Any nonzero number becomes BOOL -1, including 0.4, which is not rounded first. Text is read as
// True/False in any case, or as a number. VARIANT_ALPHABOOL switches the output text from -1/0 to
// words.
TEST(VariantChangeType, BoolIsMinusOneOrZero) {
    Check({
        {Bool(VARIANT_TRUE), VT_I2, "I2 -1"},
        {Bool(VARIANT_TRUE), VT_I4, "I4 -1"},
        {Bool(VARIANT_TRUE), VT_R8, "R8 -1"},
        {Bool(VARIANT_FALSE), VT_I4, "I4 0"},
        // OLE Automation casts a BOOL to the unsigned types instead of range-checking it.
        {Bool(VARIANT_TRUE), VT_UI1, "UI1 255"},
        {Bool(VARIANT_TRUE), VT_UI2, "UI2 65535"},
        {Bool(VARIANT_TRUE), VT_BSTR, "BSTR '-1'"},
        {Bool(VARIANT_FALSE), VT_BSTR, "BSTR '0'"},
        {Bool(VARIANT_TRUE), VT_BSTR, "BSTR 'True'", VARIANT_ALPHABOOL},
        {Bool(VARIANT_FALSE), VT_BSTR, "BSTR 'False'", VARIANT_ALPHABOOL},
        {I4(5), VT_BOOL, "BOOL -1"},
        {I4(0), VT_BOOL, "BOOL 0"},
        {R8(0.4), VT_BOOL, "BOOL -1"},
        {R8(-0.0), VT_BOOL, "BOOL 0"},
        {UI8(1ull << 63), VT_BOOL, "BOOL -1"},
        {Str(L"True"), VT_BOOL, "BOOL -1"},
        {Str(L"false"), VT_BOOL, "BOOL 0"},
        {Str(L"TRUE"), VT_BOOL, "BOOL -1"},
        {Str(L"1"), VT_BOOL, "BOOL -1"},
        {Str(L"0"), VT_BOOL, "BOOL 0"},
        {Str(L"-2.5"), VT_BOOL, "BOOL -1"},
        {Str(L"yes"), VT_BOOL, "MISMATCH"},
        {Str(L""), VT_BOOL, "MISMATCH"},
    });
}

// EMPTY becomes the zero of each target type, and an empty string for BSTR. NULL converts only to
// NULL.
TEST(VariantChangeType, EmptyIsZeroAndNullIsNoNumber) {
    Check({
        {Empty(), VT_I4, "I4 0"},
        {Empty(), VT_UI1, "UI1 0"},
        {Empty(), VT_R4, "R4 0"},
        {Empty(), VT_R8, "R8 0"},
        {Empty(), VT_BOOL, "BOOL 0"},
        {Empty(), VT_BSTR, "BSTR ''"},
        {Empty(), VT_DATE, "DATE 0"},
        {Empty(), VT_CY, "CY 0e-4"},
        {Null(), VT_I4, "MISMATCH"},
        {Null(), VT_R8, "MISMATCH"},
        {Null(), VT_BSTR, "MISMATCH"},
        {Null(), VT_BOOL, "MISMATCH"},
        {Null(), VT_NULL, "NULL"},
    });
}

// The whole part counts days, with 0 being 12/30/1899. The fraction is the time of day counted
// forward from midnight, so -1.25 is 6 AM on 12/29. A zero day part prints only the time, and a
// zero time prints only the date. Fractions of a second round to the nearest second: 1 − 1/3 s
// prints as midnight on 12/31. Out of range, the DATE-to-text direction reports INVALIDARG rather
// than OVERFLOW. 1900 is not a leap year, so 2/29/1900 fails.
TEST(VariantChangeType, DatesAreDaysSince18991230) {
    Check({
        {Date(0.0), VT_BSTR, "BSTR '12:00:00 AM'"},
        {Date(1.0), VT_BSTR, "BSTR '12/31/1899'"},
        {Date(2.5), VT_BSTR, "BSTR '1/1/1900 12:00:00 PM'"},
        {Date(-1.25), VT_BSTR, "BSTR '12/29/1899 6:00:00 AM'"},
        {Date(45000.75), VT_BSTR, "BSTR '3/15/2023 6:00:00 PM'"},
        {Date(36585.0), VT_BSTR, "BSTR '2/29/2000'"},
        {Date(0.5 + 1.0 / 86400.0 / 3.0), VT_BSTR, "BSTR '12:00:00 PM'"},
        {Date(1.0 - 1.0 / 86400.0 / 3.0), VT_BSTR, "BSTR '12/31/1899'"},
        {Date(2958465.0), VT_BSTR, "BSTR '12/31/9999'"},
        {Date(-657434.0), VT_BSTR, "BSTR '1/1/100'"},
        {Date(3e6), VT_BSTR, "INVALIDARG"},
        {Str(L"1/1/1900"), VT_DATE, "DATE 2"},
        {Str(L"12/31/1899 12:00:00 PM"), VT_DATE, "DATE 1.5"},
        {Str(L"12/29/1899 6:00 AM"), VT_DATE, "DATE -1.25"},
        {Str(L"2023-03-15 18:00:00"), VT_DATE, "DATE 45000.75"},
        {Str(L"3/15/23"), VT_DATE, "DATE 45000"},
        {Str(L"6:00 pm"), VT_DATE, "DATE 0.75"},
        {Str(L"2/29/2000"), VT_DATE, "DATE 36585"},
        {Str(L"2/29/1900"), VT_DATE, "MISMATCH"},
        {Str(L"13/1/2000"), VT_DATE, "MISMATCH"},
        {Str(L"1/1/2000 25:00"), VT_DATE, "MISMATCH"},
        {Str(L"tomorrow"), VT_DATE, "MISMATCH"},
        {Date(2.5), VT_R8, "R8 2.5"},
        {I4(2), VT_DATE, "DATE 2"},
        {Bool(VARIANT_TRUE), VT_DATE, "DATE -1"},
    });
}

// Interface, error, array and byref targets have no conversion from a scalar and give MISMATCH.
// Targets that are not valid variant types give BADVARTYPE instead.
TEST(VariantChangeType, PairsWithoutConversionFail) {
    Check({
        {I4(1), VT_DISPATCH, "MISMATCH"},
        {I4(1), VT_UNKNOWN, "MISMATCH"},
        {I4(1), VT_ERROR, "MISMATCH"},
        {Str(L"1"), VT_ERROR, "MISMATCH"},
        {I4(1), VT_ARRAY | VT_I4, "MISMATCH"},
        {I4(1), VT_BYREF | VT_I4, "MISMATCH"},
        {I4(1), VT_VARIANT, "BADVARTYPE"},
        {I4(1), 15, "BADVARTYPE"},
        {I4(1), 0x0FFF, "BADVARTYPE"},
    });
}

TEST(VariantChangeType, SameTypeIsADeepCopy) {
    Var src;
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(L"abc");
    Var dst;
    // Same-type changes copy the value. A new BSTR buffer is expected, not a shared pointer.
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(dst), "BSTR 'abc'");
    EXPECT_NE(dst.bstrVal, src.bstrVal);

    Var array;
    array.vt = VT_ARRAY | VT_I4;
    array.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    Var arrayCopy;
    ASSERT_EQ(VariantChangeType(&arrayCopy, &array, 0, VT_ARRAY | VT_I4), S_OK);
    EXPECT_NE(arrayCopy.parray, array.parray);
    Var notArray;
    // An array converts only to the very same array type. Asking for a scalar, or for a different
    // element type, fails.
    EXPECT_EQ(VariantChangeType(&notArray, &array, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&notArray, &array, 0, VT_ARRAY | VT_I2), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, InPlaceReplacesTheValueOnlyOnSuccess) {
    Var v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"254.6");
    // Source and destination are the same variant, so the result may only be written after the
    // text has been read.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_UI1), S_OK);  // the text is freed (the leak check sees it)
    EXPECT_EQ(Describe(v), "UI1 255");

    Var text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"x");
    // On failure the original text must still be in place.
    EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Describe(text), "BSTR 'x'");
}

TEST(VariantChangeType, DestinationIsClearedBeforeItIsOverwritten) {
    Var src;
    src.vt = VT_I4;
    src.lVal = 12;
    Var dst;
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(L"old");  // must be freed by the change
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(dst), "BSTR '12'");
}

TEST(VariantChangeType, ReferenceIsChangedAsItsValue) {
    double number = 3.5;
    Var ref;
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &number;
    Var dst;
    // The referenced 3.5 is read through the pointer and rounds to the even 4.
    ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(dst), "I4 4");

    Var inner;
    inner.vt = VT_BSTR;
    inner.bstrVal = SysAllocString(L"7");
    Var refToVariant;
    refToVariant.vt = VT_BYREF | VT_VARIANT;
    refToVariant.pvarVal = &inner;
    // A reference to a VARIANT is followed to the inner BSTR, and the inner variant is left
    // unchanged.
    ASSERT_EQ(VariantChangeType(&dst, &refToVariant, 0, VT_I2), S_OK);
    EXPECT_EQ(Describe(dst), "I2 7");
    EXPECT_EQ(Describe(inner), "BSTR '7'");
}

TEST(VariantChangeType, InterfacesAndErrorsDoNotBecomeNumbers) {
    Var err;
    err.vt = VT_ERROR;
    err.scode = E_FAIL;
    Var dst;
    EXPECT_EQ(VariantChangeType(&dst, &err, 0, VT_I4), DISP_E_TYPEMISMATCH);
    Var unknown;
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = nullptr;
    // Even a null interface pointer does not convert to a number or to text.
    EXPECT_EQ(VariantChangeType(&dst, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &unknown, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    Var bad;
    bad.vt = 15;
    EXPECT_EQ(VariantChangeType(&dst, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
    bad.vt = VT_EMPTY;
}


// Every pair of types, with zero values (null texts, interfaces, arrays and references included), ends in
// a result or a failure that leaves the destination alone; the sanitizers watch for the rest.
TEST(VariantChangeType, EveryPairEndsInAResultOrAnError) {
    // Base types 0 through 26, each plain, as an array and by reference: 81 types, so 6561 pairs.
    std::vector<VARTYPE> types;
    for (VARTYPE base = 0; base <= 26; ++base) {
        types.push_back(base);
        types.push_back(VARTYPE(base | VT_ARRAY));
        types.push_back(VARTYPE(base | VT_BYREF));
    }
    for (VARTYPE from : types) {
        for (VARTYPE to : types) {
            Var src;
            src.vt = from;
            Var dst;
            HRESULT hr = VariantChangeTypeEx(&dst, &src, LCID_EN_US, 0, to);
            if (FAILED(hr)) {
                EXPECT_EQ(dst.vt, VT_EMPTY) << from << " to " << to;
            } else {
                // A success must give exactly the requested type, including the array and byref
                // bits.
                EXPECT_EQ(dst.vt, to) << from << " to " << to;
            }
            src.vt = VT_EMPTY;  // zero values own nothing
        }
    }
}

}  // namespace
