/*
 * Checks SafeArray creation, bounds, element layout, locking, copying and failure handling.
 * ArrayGuard destroys each array at scope exit and expects S_OK, so a test that leaves an array
 * locked fails there. Element access goes through PutElement and GetElement by index, or reads
 * pvData directly to check the memory layout. PdOleautFailAllocation makes a chosen later
 * allocation fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/oleaut/CountedObject.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "platform/oleaut/alloc_hook.h"
#include "platform/oleaut/oleaut.h"

namespace {

struct ArrayGuard {
    SAFEARRAY* psa;
    ~ArrayGuard() { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};

TEST(SafeArray, VectorHasOneDimensionWithItsBounds) {
    ArrayGuard a{SafeArrayCreateVector(VT_I4, 1, 3)};
    ASSERT_NE(a.psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a.psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a.psa), 4u);
    LONG low = 0, high = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 1, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 1, &high), S_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 2, &low), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(a.psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);

    // Indices 1..3 map to data[0..2], because the lower bound is subtracted before the offset is
    // taken.
    for (LONG i = 1; i <= 3; ++i) {
        LONG value = i * 11;
        ASSERT_EQ(SafeArrayPutElement(a.psa, &i, &value), S_OK);
    }
    LONG index = 2, value = 0;
    EXPECT_EQ(SafeArrayGetElement(a.psa, &index, &value), S_OK);
    EXPECT_EQ(value, 22);
    const LONG* data = static_cast<const LONG*>(a.psa->pvData);
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[2], 33);
    // 0 is below the lower bound of 1, and 4 is above the upper bound of 3.
    for (LONG bad : {0, 4}) EXPECT_EQ(SafeArrayPutElement(a.psa, &bad, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, MultiDimensionalBoundsAreStoredInReverseAndFirstIndexVariesFastest) {
    // Each SAFEARRAYBOUND is {cElements, lLbound}.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 10}};  // first dimension 0..1, second 10..12
    ArrayGuard a{SafeArrayCreate(VT_I2, 2, bounds)};
    ASSERT_NE(a.psa, nullptr);
    EXPECT_EQ(a.psa->rgsabound[0].cElements, 3u);  // the last dimension is stored first
    EXPECT_EQ(a.psa->rgsabound[0].lLbound, 10);
    EXPECT_EQ(a.psa->rgsabound[1].cElements, 2u);
    LONG low = -1, high = -1;
    SafeArrayGetLBound(a.psa, 1, &low);
    SafeArrayGetUBound(a.psa, 1, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    SafeArrayGetLBound(a.psa, 2, &low);
    SafeArrayGetUBound(a.psa, 2, &high);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 12);

    for (LONG j = 10; j <= 12; ++j)
        for (LONG i = 0; i <= 1; ++i) {
            LONG idx[2] = {i, j};
            SHORT value = SHORT(i * 100 + j);
            ASSERT_EQ(SafeArrayPutElement(a.psa, idx, &value), S_OK);
        }
    const SHORT* data = static_cast<const SHORT*>(a.psa->pvData);
    // The offset of (i, j) is i + (j−10)·2, so (1, 11) lands at index 3, which holds 111.
    const SHORT expected[6] = {10, 110, 11, 111, 12, 112};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]) << k;
    LONG outside[2] = {2, 10};
    SHORT value = 0;
    EXPECT_EQ(SafeArrayGetElement(a.psa, outside, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, ElementSizesFollowTheType) {
    struct {
        VARTYPE vt;
        UINT size;
    } cases[] = {{VT_I1, 1}, {VT_UI1, 1}, {VT_BOOL, 2}, {VT_I2, 2}, {VT_R4, 4}, {VT_ERROR, 4}, {VT_R8, 8},
                 {VT_DATE, 8}, {VT_CY, 8}, {VT_I8, 8}, {VT_BSTR, sizeof(BSTR)}, {VT_UNKNOWN, sizeof(void*)},
                 {VT_VARIANT, 16}, {VT_DECIMAL, 16}};
    for (const auto& c : cases) {
        ArrayGuard a{SafeArrayCreateVector(c.vt, 0, 1)};
        ASSERT_NE(a.psa, nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(a.psa), c.size) << c.vt;
    }
    SAFEARRAYBOUND bound = {1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &bound), nullptr);
    // A zero dimension count fails, just like an element type of EMPTY or NULL.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
}

TEST(SafeArray, LockedArrayIsNotDestroyed) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // Two AccessData calls mean two locks, so destroying fails until both are released. A third
    // UnaccessData has no lock to release.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, EmptyArrayStillHasData) {
    ArrayGuard a{SafeArrayCreateVector(VT_R8, 0, 0)};
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.psa, &data), S_OK);
    // Even with zero elements, a non-null data pointer is returned.
    EXPECT_NE(data, nullptr);
    SafeArrayUnaccessData(a.psa);
}

TEST(SafeArray, CopyOfVariantArrayIsDeep) {
    bool destroyed = false;
    auto* object = new CountedObject(&destroyed);
    SAFEARRAY* original = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    Var text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"inner");
    Var unknown;
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = object;  // the creator's reference
    Var inner;
    inner.vt = VT_ARRAY | VT_BSTR;
    inner.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i0 = 0, i1 = 1, i2 = 2;
    ASSERT_EQ(SafeArrayPutElement(original, &i0, &text), S_OK);
    ASSERT_EQ(SafeArrayPutElement(original, &i1, &unknown), S_OK);
    ASSERT_EQ(SafeArrayPutElement(original, &i2, &inner), S_OK);
    // The array's element holds a reference of its own: the creator's 1 plus 1.
    EXPECT_EQ(object->Refs(), 2u);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(original, &copy), S_OK);
    // The copy AddRefs the interface rather than sharing the element. Texts and nested arrays get
    // new buffers.
    EXPECT_EQ(object->Refs(), 3u);
    const VARIANT* a = static_cast<const VARIANT*>(original->pvData);
    const VARIANT* b = static_cast<const VARIANT*>(copy->pvData);
    EXPECT_NE(a[0].bstrVal, b[0].bstrVal);
    EXPECT_EQ(Describe(b[0]), "BSTR 'inner'");
    EXPECT_NE(a[2].parray, b[2].parray);
    EXPECT_EQ(b[2].vt, VT_ARRAY | VT_BSTR);

    Var got;
    ASSERT_EQ(SafeArrayGetElement(copy, &i0, &got), S_OK);
    EXPECT_EQ(Describe(got), "BSTR 'inner'");

    EXPECT_EQ(SafeArrayDestroy(original), S_OK);
    // Destroying one array releases only its own reference.
    EXPECT_EQ(object->Refs(), 2u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_FALSE(destroyed);  // `unknown` still holds it
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
    ArrayGuard a{SafeArrayCreateVector(VT_BSTR, 0, 1)};
    LONG i = 0;
    wchar_t local[] = L"abc";
    BSTR text = SysAllocString(local);
    // For VT_BSTR the BSTR itself is passed, not its address, and the array stores its own copy.
    // The local string can therefore be freed straight away.
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, text), S_OK);
    SysFreeString(text);
    BSTR out = nullptr;
    // GetElement returns a new copy that the caller must free.
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(std::wstring(out), L"abc");
    SysFreeString(out);
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, nullptr), S_OK);  // a null BSTR replaces (and frees) the text
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST(SafeArray, FailedCopyLeavesNothingBehind) {
    ArrayGuard a{SafeArrayCreateVector(VT_BSTR, 0, 3)};
    for (LONG i = 0; i < 3; ++i) {
        BSTR text = SysAllocString(L"x");
        SafeArrayPutElement(a.psa, &i, text);
        SysFreeString(text);
    }
    // A non-null starting value shows that the failed copy sets the output to null.
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    PdOleautFailAllocation(4);  // descriptor, data and the first text succeed; the second text fails
    EXPECT_EQ(SafeArrayCopy(a.psa, &copy), E_OUTOFMEMORY);
    PdOleautFailAllocation(0);
    EXPECT_EQ(copy, nullptr);

    PdOleautFailAllocation(1);
    // The first allocation, the descriptor itself, fails, so nothing is returned.
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr);
    PdOleautFailAllocation(0);
}

}  // namespace
