// VARIANT life cycle: what VariantClear releases and what VariantCopy duplicates.
#include <gtest/gtest.h>

#include "platform/oleaut/alloc_hook.h"
#include "platform/oleaut/oleaut.h"
#include "platform/oleaut/CountedObject.h"
#include "platform/oleaut/VariantTestSupport.h"

namespace {

TEST(Variant, LayoutIsSixteenBytesWithTypeFirst) {
    EXPECT_EQ(sizeof(VARIANT), 16u);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Lo64 is written before vt because the DECIMAL spans all 16 bytes; assigning vt last is what
    // the overlapping reserved word must then read back.
    v.decVal.Lo64 = 5;
    v.vt = VT_DECIMAL;  // the DECIMAL's reserved word is the type
    EXPECT_EQ(v.decVal.wReserved, VT_DECIMAL);
}

TEST(Variant, CopyDuplicatesTextAndClearFreesIt) {
    Var src;
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(L"text");
    Var dst;
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(L"replaced");  // VariantCopy clears the destination first
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    // Different pointers show that a new BSTR was allocated, so each Var destructor frees its own
    // text and nothing is freed twice.
    EXPECT_NE(dst.bstrVal, src.bstrVal);
    EXPECT_EQ(Describe(dst), "BSTR 'text'");
    EXPECT_EQ(VariantClear(&dst), S_OK);
    // After VariantClear the type is VT_EMPTY, so the destructor's second VariantClear has nothing
    // left to free.
    EXPECT_EQ(dst.vt, VT_EMPTY);
}

TEST(Variant, CopyOfNullTextIsNullText) {
    Var src;
    src.vt = VT_BSTR;
    // A null BSTR stands for empty text, and the copy must keep it null rather than allocate a
    // string.
    src.bstrVal = nullptr;
    Var dst;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_EQ(dst.bstrVal, nullptr);
}

TEST(Variant, InterfacesAreCountedNotCopied) {
    bool destroyed = false;
    auto* object = new CountedObject(&destroyed);
    {
        Var a;
        a.vt = VT_UNKNOWN;
        a.punkVal = object;  // takes the creator's reference
        Var b;
        ASSERT_EQ(VariantCopy(&b, &a), S_OK);
        EXPECT_EQ(b.punkVal, object);
        // Two references: the one the creator handed to a, and the one VariantCopy added for b.
        EXPECT_EQ(object->Refs(), 2u);
    }
    // Each Var destructor releases one reference, so leaving the block drops the count to zero and
    // the object destroys itself.
    EXPECT_TRUE(destroyed);
}

TEST(Variant, ReferencesAreNeitherCopiedDeeplyNorFreed) {
    BSTR text = SysAllocString(L"owned elsewhere");
    Var ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;
    Var copy;
    // A BYREF copy takes the pointer as it is; clearing it frees nothing, so text is still valid
    // for the VariantCopyInd below.
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    EXPECT_EQ(copy.pbstrVal, &text);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    Var value;
    ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
    EXPECT_EQ(Describe(value), "BSTR 'owned elsewhere'");
    // VariantCopyInd follows the reference and duplicates the BSTR, so value owns a separate
    // string.
    EXPECT_NE(value.bstrVal, text);
    // Neither ref nor copy owns text, so the test must free it itself.
    SysFreeString(text);
}

TEST(Variant, BadTypesAreRefused) {
    Var v;
    // A type number the library does not accept, so both clear and copy refuse it.
    v.vt = 15;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    Var dst;
    EXPECT_EQ(VariantCopy(&dst, &v), DISP_E_BADVARTYPE);
    v.vt = VT_VARIANT;  // a VARIANT cannot hold a VARIANT by value
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    // Reset to VT_EMPTY so that the destructor's VariantClear succeeds instead of meeting the bad
    // type again.
    v.vt = VT_EMPTY;
}

TEST(Variant, FailedCopyReportsOutOfMemoryAndLeavesEmpty) {
    Var src;
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(L"abc");
    Var dst;
    // The hook is set to 1 only around the one VariantCopy and back to 0 right after, so the
    // destructors run with the setting at 0.
    PdOleautFailAllocation(1);
    EXPECT_EQ(VariantCopy(&dst, &src), E_OUTOFMEMORY);
    PdOleautFailAllocation(0);
    EXPECT_EQ(dst.vt, VT_EMPTY);
}

TEST(Variant, ArrayIsCopiedAndClearedDeeply) {
    Var src;
    src.vt = VT_ARRAY | VT_BSTR;
    src.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 0;
    BSTR text = SysAllocString(L"first");
    ASSERT_EQ(SafeArrayPutElement(src.parray, &i, text), S_OK);  // the array keeps its own copy
    SysFreeString(text);

    Var dst;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    // A deep copy makes a new array, not a second pointer to the same one.
    ASSERT_NE(dst.parray, src.parray);
    BSTR* a = nullptr;
    BSTR* b = nullptr;
    ASSERT_EQ(SafeArrayAccessData(src.parray, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(SafeArrayAccessData(dst.parray, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(std::wstring(b[0]), L"first");
    // Element 1 was never set, so its slot stays null in both arrays.
    EXPECT_EQ(b[1], nullptr);
    // A locked array cannot be cleared.
    EXPECT_EQ(VariantClear(&dst), DISP_E_ARRAYISLOCKED);
    // Both arrays are unlocked before the Var destructors run; dst still holds its array because
    // the clear above failed, and the destructors can only free unlocked arrays.
    SafeArrayUnaccessData(src.parray);
    SafeArrayUnaccessData(dst.parray);
}

}  // namespace
