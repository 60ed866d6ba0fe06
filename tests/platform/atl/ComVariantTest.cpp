/*
 * Checks the VARIANT wrapper: which type each constructor picks, deep copies, assignment freeing
 * the old value, what a failed copy leaves behind, ChangeType, Attach and Detach, and holding
 * interfaces and safe arrays. Describe renders a variant as its type name and value, so each check
 * compares a whole value in one string. The allocation hook makes an allocation fail to reach the
 * throwing paths, and it is disarmed after each use.
 */
#include <gtest/gtest.h>

#include "platform/atl/ComVariant.h"
#include "platform/oleaut/CountedObject.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "platform/oleaut/alloc_hook.h"

namespace {

TEST(ComVariant, ConstructorsChooseTheType) {
    EXPECT_EQ(Describe(CComVariant()), "EMPTY");
    // true is stored as a VARIANT_BOOL, which holds -1.
    EXPECT_EQ(Describe(CComVariant(true)), "BOOL -1");
    EXPECT_EQ(Describe(CComVariant(BYTE(200))), "UI1 200");
    EXPECT_EQ(Describe(CComVariant(SHORT(-2))), "I2 -2");
    EXPECT_EQ(Describe(CComVariant(USHORT(2))), "UI2 2");
    EXPECT_EQ(Describe(CComVariant(-5)), "I4 -5");
    EXPECT_EQ(Describe(CComVariant(5u)), "UI4 5");
    EXPECT_EQ(Describe(CComVariant(LONGLONG(-6))), "I8 -6");
    EXPECT_EQ(Describe(CComVariant(ULONGLONG(6))), "UI8 6");
    EXPECT_EQ(Describe(CComVariant(1.5f)), "R4 1.5");
    EXPECT_EQ(Describe(CComVariant(2.5)), "R8 2.5");
    // The second argument turns the double into a date; without it 2.5 becomes R8.
    EXPECT_EQ(Describe(CComVariant(2.5, VT_DATE)), "DATE 2.5");
    EXPECT_EQ(Describe(CComVariant(L"wide")), "BSTR 'wide'");
    // Narrow text is converted and stored as a BSTR as well.
    EXPECT_EQ(Describe(CComVariant("narrow")), "BSTR 'narrow'");
    CComVariant error(LONG(E_FAIL), VT_ERROR);
    EXPECT_EQ(error.vt, VT_ERROR);
    EXPECT_EQ(error.scode, E_FAIL);
}

TEST(ComVariant, CopiesAreDeepAndAssignmentReleasesTheOldValue) {
    CComVariant a(L"text");
    CComVariant b(a);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_TRUE(a == b);
    b = 7;  // the text of b is freed
    EXPECT_EQ(Describe(b), "I4 7");
    b = a;
    EXPECT_EQ(Describe(b), "BSTR 'text'");
    b = static_cast<const VARIANT&>(b);  // self-assignment keeps the value
    EXPECT_EQ(Describe(b), "BSTR 'text'");
    CComVariant moved(std::move(b));
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(Describe(moved), "BSTR 'text'");
}

TEST(ComVariant, FailedCopyThrowsCAtlExceptionWithTheCopyResult) {
    CComVariant source(L"abc");
    CComVariant target(3);
    PdOleautFailAllocation(1);
    try {
        target = source;
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
    }
    PdOleautFailAllocation(0);
    // After the failed assignment, target no longer holds 3. It holds VT_ERROR with the copy's
    // result as its scode.
    EXPECT_EQ(target.vt, VT_ERROR);
    EXPECT_EQ(target.scode, E_OUTOFMEMORY);

    PdOleautFailAllocation(1);
    EXPECT_THROW(CComVariant copy(static_cast<const VARIANT&>(source)), CAtlException);
    PdOleautFailAllocation(1);
    EXPECT_THROW(CComVariant text(L"new"), CAtlException);
    PdOleautFailAllocation(0);
}

TEST(ComVariant, ChangeTypeAttachAndDetach) {
    CComVariant v(L"254.6");
    EXPECT_EQ(v.ChangeType(VT_UI1), S_OK);
    // 254.6 is rounded rather than cut, giving 255, which still fits in a UI1.
    EXPECT_EQ(Describe(v), "UI1 255");
    CComVariant other(L"x");
    // Converting from other's text fails, and v keeps its earlier value.
    EXPECT_EQ(v.ChangeType(VT_I4, &other), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Describe(v), "UI1 255");

    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(L"owned");
    EXPECT_EQ(v.Attach(&raw), S_OK);
    // Attach takes ownership and empties raw, so the string is freed only once, by the
    // VariantClear on out.
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(Describe(v), "BSTR 'owned'");
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(v.Detach(&out), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(Describe(out), "BSTR 'owned'");
    VariantClear(&out);

    BSTR text = nullptr;
    EXPECT_EQ(CComVariant(12).CopyTo(&text), S_OK);
    EXPECT_EQ(std::wstring(text), L"12");
    SysFreeString(text);
}

TEST(ComVariant, HoldsInterfacesAndArrays) {
    bool destroyed = false;
    auto* object = new CountedObject(&destroyed);
    {
        CComVariant v(static_cast<IUnknown*>(object));
        // One reference comes from creation and one from the variant. The Release below leaves
        // only the variant's, and copy adds another.
        EXPECT_EQ(object->Refs(), 2u);
        object->Release();
        CComVariant copy(v);
        EXPECT_EQ(object->Refs(), 2u);
    }
    // Both variants released their references at the end of the scope, which destroyed the object.
    EXPECT_TRUE(destroyed);

    SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, 3);
    CComVariant v(array);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I2);
    // The variant holds its own copy of the array, so destroying the original below leaves v
    // valid.
    EXPECT_NE(v.parray, array);
    SafeArrayDestroy(array);
    EXPECT_THROW(CComVariant(static_cast<const SAFEARRAY*>(nullptr)), CAtlException);
}

}  // namespace
