// VARIANT <-> OPC UA variant as the gateway crosses between item values and the OPC UA services.
#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "conversion/UaVariantBridge.h"
#include "core/PdOpcErrorCode.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "platform/oleaut/alloc_hook.h"
#include "uastack/types/UaDataValue.h"

namespace {

// Describe() plus the elements of one-dimensional arrays: "ARRAY [UI4 2, UI4 3]".
std::string DescribeAll(const VARIANT& v) {
    // A non-array value gets Describe's own text; only arrays are expanded here.
    if (!(v.vt & VT_ARRAY)) return Describe(v);
    // The element type is the vt with the VT_ARRAY flag masked off. It decides below how each
    // element is fetched.
    const VARTYPE element = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    std::string text = "ARRAY [";
    // Reads indices 0 to cElements - 1 of the first dimension only, which matches the
    // one-dimensional arrays UaVariantToVariant returns.
    const ULONG count = v.parray->rgsabound[0].cElements;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        Var e;
        // A VARIANT element is copied whole into e. Any other element is written into the union at
        // llVal with e.vt set first, so Describe reads it as its own type, and nested arrays
        // recurse.
        if (element == VT_VARIANT) {
            SafeArrayGetElement(v.parray, &i, static_cast<VARIANT*>(&e));
        } else {
            e.vt = element;
            SafeArrayGetElement(v.parray, &i, &e.llVal);
        }
        text += (i ? ", " : "") + DescribeAll(e);
    }
    return text + "]";
}

// Builds an Int32 UaVariant; the cases use it both for expected results and for the marker.
UaVariant Int32(OpcUa_Int32 x) {
    UaVariant v;
    v.setInt32(x);
    return v;
}

// ---- VARIANT -> OPC UA -------------------------------------------------------------------------------------------

struct ToUaCase {
    // The label shown by SCOPED_TRACE when a case fails.
    std::string what;
    // Fills a fresh VARIANT. A function is used so each case can build its own SAFEARRAY or BSTR
    // inside the loop.
    std::function<void(VARIANT*)> make;
    HRESULT hr;
    // On success this is the expected value. On failure it is the marker, so the check proves
    // `out` was not written.
    UaVariant expected;  // on failure: the marker that must still be in out
};

// Copies the raw bytes of x into the union at llVal and sets vt. Every union member starts at that
// address, so the VARIANT reads the value as the given type.
template <class T>
std::function<void(VARIANT*)> Scalar(VARTYPE vt, T x) {
    return [vt, x](VARIANT* v) {
        v->vt = vt;
        std::memcpy(&v->llVal, &x, sizeof x);
    };
}

// Builds a one-dimensional SAFEARRAY with lower bound 1, so index i is stored at i + 1. The bridge
// must use the array's own lower bound to read these.
template <class T>
std::function<void(VARIANT*)> Vector(VARTYPE vt, std::vector<T> xs) {
    return [vt, xs](VARIANT* v) {
        v->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
        v->parray = SafeArrayCreateVector(vt, 1, static_cast<ULONG>(xs.size()));
        for (LONG i = 0; i < static_cast<LONG>(xs.size()); ++i) {
            LONG index = i + 1;
            T x = xs[static_cast<size_t>(i)];
            if constexpr (std::is_pointer_v<T>) {
                // For VT_BSTR, SafeArrayPutElement takes the BSTR itself and stores a copy of it.
                // The test therefore keeps ownership of a and empty and frees them at the end.
                SafeArrayPutElement(v->parray, &index, x);  // BSTRs are handed over themselves
            } else {
                SafeArrayPutElement(v->parray, &index, &x);
            }
        }
    };
}

// Builds a UaVariant through a setter lambda, so an expected value can be written inline in a case
// list.
template <class F>
UaVariant Ua(F fill) {
    UaVariant v;
    fill(v);
    return v;
}

// Any nonzero VARIANT_BOOL is true: {VARIANT_TRUE, 0, 2} becomes {1, 0, 1}. DATE counts days from
// 1899-12-30, which lies 25569 days before 1970: 45293.5 is 1704153600 + 43200 Unix seconds. For
// -1.25 the whole part counts back one day and the fraction forward 6 hours, giving -25569 x 86400
// - 86400 + 21600. The refused kinds return PDOPC_E_VALUE_CONVERSION and leave `out` holding the
// marker.
TEST(UaVariantBridge, VariantsBecomeOpcUaValuesByTheirType) {
    // -99 is a value no case expects on success, so finding it proves a failed call left `out` as
    // it was.
    const UaVariant marker = Int32(-99);
    BSTR a = SysAllocString(L"a");
    BSTR empty = SysAllocString(L"");
    const std::vector<ToUaCase> cases = {
        {"I4 7", Scalar<LONG>(VT_I4, 7), S_OK, Int32(7)},
        {"BOOL 1 is true", Scalar<VARIANT_BOOL>(VT_BOOL, 1), S_OK, Ua([](UaVariant& v) { v.setBoolean(OpcUa_True); })},
        {"BOOL 0 is false", Scalar<VARIANT_BOOL>(VT_BOOL, 0), S_OK, Ua([](UaVariant& v) { v.setBoolean(OpcUa_False); })},
        {"I1", Scalar<CHAR>(VT_I1, -5), S_OK, Ua([](UaVariant& v) { v.setSByte(-5); })},
        {"UI1", Scalar<BYTE>(VT_UI1, 200), S_OK, Ua([](UaVariant& v) { v.setByte(200); })},
        {"I2", Scalar<SHORT>(VT_I2, -1234), S_OK, Ua([](UaVariant& v) { v.setInt16(-1234); })},
        {"UI2", Scalar<USHORT>(VT_UI2, 54321), S_OK, Ua([](UaVariant& v) { v.setUInt16(54321); })},
        {"UI4", Scalar<ULONG>(VT_UI4, 3000000000u), S_OK, Ua([](UaVariant& v) { v.setUInt32(3000000000u); })},
        {"I8", Scalar<LONGLONG>(VT_I8, -(1LL << 40)), S_OK, Ua([](UaVariant& v) { v.setInt64(-(1LL << 40)); })},
        {"UI8", Scalar<ULONGLONG>(VT_UI8, ~0ULL), S_OK, Ua([](UaVariant& v) { v.setUInt64(~0ULL); })},
        {"R4", Scalar<float>(VT_R4, 3.5f), S_OK, Ua([](UaVariant& v) { v.setFloat(3.5f); })},
        {"R8", Scalar<double>(VT_R8, 2.5), S_OK, Ua([](UaVariant& v) { v.setDouble(2.5); })},
        {"DATE 2024-01-02 12:00", Scalar<double>(VT_DATE, 45293.5), S_OK,
         Ua([](UaVariant& v) { v.setDateTime(UaDateTime::fromUnixSeconds(1704153600 + 43200)); })},
        {"DATE 1899-12-29 06:00 (negative)", Scalar<double>(VT_DATE, -1.25), S_OK,
         Ua([](UaVariant& v) { v.setDateTime(UaDateTime::fromUnixSeconds(-25569LL * 86400 - 86400 + 21600)); })},
        {"BSTR as UTF-8", [](VARIANT* v) {
             v->vt = VT_BSTR;
             // UTF-16 u+00FC and u+00DF must become the UTF-8 pairs C3 BC and C3 9F.
             v->bstrVal = SysAllocString(L"Gr\u00fc\u00dfe");
         }, S_OK,
         Ua([](UaVariant& v) { v.setString(UaString("Gr\xc3\xbc\xc3\x9f" "e")); })},
        {"EMPTY", [](VARIANT*) {}, S_OK, UaVariant()},
        {"ARRAY UI1", Vector<BYTE>(VT_UI1, {1, 2}), S_OK, Ua([](UaVariant& v) { v.setByteArray({1, 2}); })},
        {"ARRAY BOOL", Vector<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, 0, 2}), S_OK,
         Ua([](UaVariant& v) { v.setBooleanArray({1, 0, 1}); })},
        {"ARRAY BSTR", Vector<BSTR>(VT_BSTR, {a, empty}), S_OK,
         Ua([](UaVariant& v) { v.setStringArray({UaString("a"), UaString("")}); })},
        {"ARRAY R8 empty", Vector<double>(VT_R8, {}), S_OK, Ua([](UaVariant& v) { v.setDoubleArray({}); })},
        {"DISPATCH", Scalar<void*>(VT_DISPATCH, nullptr), PDOPC_E_VALUE_CONVERSION, marker},
        {"ERROR", Scalar<LONG>(VT_ERROR, 5), PDOPC_E_VALUE_CONVERSION, marker},
        {"NULL", Scalar<LONG>(VT_NULL, 0), PDOPC_E_VALUE_CONVERSION, marker},
        {"CY", Scalar<LONGLONG>(VT_CY, 10000), PDOPC_E_VALUE_CONVERSION, marker},
        {"INT", Scalar<LONG>(VT_INT, 1), PDOPC_E_VALUE_CONVERSION, marker},
        {"UINT", Scalar<ULONG>(VT_UINT, 1), PDOPC_E_VALUE_CONVERSION, marker},
        {"UNKNOWN", Scalar<void*>(VT_UNKNOWN, nullptr), PDOPC_E_VALUE_CONVERSION, marker},
        {"DECIMAL", [](VARIANT* v) { v->vt = VT_DECIMAL; }, PDOPC_E_VALUE_CONVERSION, marker},
        {"DATE beyond year 9999", Scalar<double>(VT_DATE, 3e6), PDOPC_E_VALUE_CONVERSION, marker},
        {"ARRAY VARIANT", [](VARIANT* v) {
             v->vt = VT_ARRAY | VT_VARIANT;
             // A one-element VARIANT array with lower bound 0. It is refused for its element type,
             // not for its shape.
             v->parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
         }, PDOPC_E_VALUE_CONVERSION, marker},
        {"ARRAY I4 of two dimensions", [](VARIANT* v) {
             // Two dimensions of two elements each. The bridge takes only one-dimensional arrays.
             SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
             v->vt = VT_ARRAY | VT_I4;
             v->parray = SafeArrayCreate(VT_I4, 2, bounds);
         }, PDOPC_E_VALUE_CONVERSION, marker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Var value;
        c.make(&value);
        // Each case starts from the marker, so both what a success writes and what a failure
        // leaves can be compared.
        UaVariant out = marker;
        EXPECT_EQ(VariantToUaVariant(value, &out), c.hr);
        EXPECT_TRUE(out == c.expected) << out.toString();
        // The caller's VARIANT is neither changed nor cleared.
        if (value.vt == VT_BSTR) {
            EXPECT_NE(value.bstrVal, nullptr);
        }
        if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) value.vt = VT_EMPTY;  // no object to release
    }
    // The arrays hold their own copies, so freeing these two does not touch any case's value.
    SysFreeString(a);
    SysFreeString(empty);
}

// ---- OPC UA -> VARIANT -------------------------------------------------------------------------------------------

struct ToVariantCase {
    std::string what;
    UaVariant value;
    HRESULT hr;
    // "EMPTY" here means that `out` is still the VT_EMPTY that Var starts with.
    std::string expected;  // DescribeAll of out; "EMPTY" when untouched
};

TEST(UaVariantBridge, OpcUaValuesBecomeVariantsByTheirType) {
    UaGuid guid;
    UaGuid::fromString("72962B91-FA75-4AE6-8D28-B404DC7DAF63", guid);
    UaNodeId target;
    UaNodeId::fromString("ns=2;s=Target", target);
    const std::vector<ToVariantCase> cases = {
        {"Double 2.5", Ua([](UaVariant& v) { v.setDouble(2.5); }), S_OK, "R8 2.5"},
        {"String x", Ua([](UaVariant& v) { v.setString(UaString("x")); }), S_OK, "BSTR 'x'"},
        {"null String", Ua([](UaVariant& v) { v.setString(UaString()); }), S_OK, "BSTR null"},
        {"Boolean true", Ua([](UaVariant& v) { v.setBoolean(OpcUa_True); }), S_OK, "BOOL -1"},
        {"SByte", Ua([](UaVariant& v) { v.setSByte(-128); }), S_OK, "I1 -128"},
        {"UInt64", Ua([](UaVariant& v) { v.setUInt64(18446744073709551615ULL); }), S_OK, "UI8 18446744073709551615"},
        {"DateTime 2024-01-02 12:00", Ua([](UaVariant& v) { v.setDateTime(UaDateTime::fromUnixSeconds(1704196800)); }),
         S_OK, "DATE 45293.5"},
        {"DateTime 1899-12-29 06:00", Ua([](UaVariant& v) {
             v.setDateTime(UaDateTime::fromUnixSeconds(-25569LL * 86400 - 86400 + 21600));
         }), S_OK, "DATE -1.25"},
        {"UInt32 array", Ua([](UaVariant& v) { v.setUInt32Array({2, 3}); }), S_OK, "ARRAY [UI4 2, UI4 3]"},
        {"String array", Ua([](UaVariant& v) { v.setStringArray({UaString("a"), UaString("")}); }), S_OK,
         "ARRAY [BSTR 'a', BSTR '']"},
        {"ByteString 01 02", Ua([](UaVariant& v) {
             const OpcUa_Byte b[] = {1, 2};
             v.setByteString(UaByteString(b, 2));
         }), S_OK, "ARRAY [UI1 1, UI1 2]"},
        {"empty ByteString", Ua([](UaVariant& v) { v.setByteString(UaByteString(std::vector<OpcUa_Byte>{})); }), S_OK,
         "ARRAY []"},
        {"null ByteString", Ua([](UaVariant& v) { v.setByteString(UaByteString()); }), S_OK, "BSTR null"},
        {"ByteString array", Ua([](UaVariant& v) {
             const OpcUa_Byte b[] = {1};
             v.setByteStringArray({UaByteString(b, 1)});
         }), S_OK, "BSTR null"},
        {"2 x 2 matrix", Ua([](UaVariant& v) { v.setInt32Matrix({1, 2, 3, 4}, {2, 2}); }), S_OK, "EMPTY"},
        {"null array", Ua([](UaVariant& v) {
             v.setInt32Array({});
             // Reshapes the empty Int32 array. The case expects the result to be treated as a null
             // array, which converts to nothing.
             v.setShape(OpcUaType_Int32, UaArrayKind::Array, {}, true);
         }), S_OK, "EMPTY"},
        {"empty variant", UaVariant(), S_OK, "EMPTY"},
        {"StatusCode", Ua([](UaVariant& v) { v.setStatusCode(UaStatusCode(OpcUa_BadTimeout)); }), S_OK,
         "UI4 2148139008"},
        {"Guid", Ua([&](UaVariant& v) { v.setGuid(guid); }), S_OK, "BSTR '72962B91-FA75-4AE6-8D28-B404DC7DAF63'"},
        {"NodeId", Ua([&](UaVariant& v) { v.setNodeId(target); }), S_OK, "BSTR 'ns=2;s=Target'"},
        {"QualifiedName", Ua([](UaVariant& v) { v.setQualifiedName(UaQualifiedName(UaString("QN"), 2)); }), S_OK,
         "BSTR '2:QN'"},
        {"LocalizedText", Ua([](UaVariant& v) { v.setLocalizedText(UaLocalizedText("en", "hello")); }), S_OK,
         "BSTR 'hello'"},
        {"ExtensionObject", Ua([](UaVariant& v) { v.setExtensionObject(UaExtensionObject()); }),
         PDOPC_E_VALUE_CONVERSION, "EMPTY"},
        {"DataValue", Ua([](UaVariant& v) { v.setDataValue(UaDataValue()); }), PDOPC_E_VALUE_CONVERSION, "EMPTY"},
        {"DateTime past year 9999", Ua([](UaVariant& v) { v.setDateTime(UaDateTime(0x7FFFFFFFFFFFFFFFLL)); }),
         PDOPC_E_VALUE_CONVERSION, "EMPTY"},
        {"String that is no UTF-8", Ua([](UaVariant& v) { v.setString(UaString("\xff\xfe", 2)); }),
         PDOPC_E_VALUE_CONVERSION, "EMPTY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Var out;
        EXPECT_EQ(UaVariantToVariant(c.value, &out), c.hr);
        EXPECT_EQ(DescribeAll(out), c.expected);
    }
}

TEST(UaVariantBridge, DatesKeepTheirMillisecondsBothWays) {
    // 2024-01-02 03:04:05.678 UTC
    const UaDateTime when(UaDateTime::fromUnixSeconds(1704164645).ticks() + 678 * 10000);
    UaVariant ua;
    ua.setDateTime(when);
    Var ole;
    ASSERT_EQ(UaVariantToVariant(ua, &ole), S_OK);
    UaVariant back;
    ASSERT_EQ(VariantToUaVariant(ole, &back), S_OK);
    EXPECT_TRUE(back == ua) << back.toString();
}

// Fails the first, second and then third OLE Automation allocation, for a scalar string and for a
// string array. A failure must be reported as PDOPC_E_VALUE_CONVERSION, not as an out-of-memory
// code, and must leave `out` VT_EMPTY, so a partly built array is released.
TEST(UaVariantBridge, LackOfMemoryIsAFailedConversionWithNothingLeftBehind) {
    UaVariant text;
    text.setString(UaString("abc"));
    UaVariant texts;
    texts.setStringArray({UaString("a"), UaString("b"), UaString("c")});
    for (const UaVariant* value : {&text, &texts}) {
        for (unsigned nth = 1; nth <= 3; ++nth) {
            Var out;
            PdOleautFailAllocation(nth);
            HRESULT hr = UaVariantToVariant(*value, &out);
            // The hook is cleared before the checks so that they, and later tests, allocate
            // normally.
            PdOleautFailAllocation(0);
            // When the conversion makes fewer allocations than nth, no allocation fails and there
            // is nothing to check for that round.
            if (hr == S_OK) continue;  // fewer allocations than nth
            EXPECT_EQ(hr, PDOPC_E_VALUE_CONVERSION);
            EXPECT_EQ(out.vt, VT_EMPTY);
        }
    }
}

}  // namespace
