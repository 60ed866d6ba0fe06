/*
 * Exercises the smart pointer for COM interfaces against a small counting object. Counter keeps
 * its references in m_refs and its live instances in g_alive, and deletes itself when the count
 * reaches zero. CreateCounter hands back an interface carrying exactly one reference. The tests
 * check counts after attach, copy, move, assignment and detach, taking the address, type-based
 * queries and creation through the class registry. g_alive is shared by all tests, so each must
 * end with it back at 0.
 */
#include <gtest/gtest.h>

#include "platform/atl/ComPtr.h"

namespace {

// An interface of a test object, declared the way interface headers declare theirs.
struct ICounter : IUnknown {
    virtual ULONG STDMETHODCALLTYPE Refs() = 0;

protected:
    // The protected destructor keeps callers from deleting through the interface, so objects go
    // away only through Release.
    ~ICounter() = default;
};
const IID IID_ICounter = {0x5c0f1a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
const IID IID_IOther = {0x5c0f1a12, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
const CLSID CLSID_Counter = {0x5c0f1a13, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};

int g_alive = 0;

class Counter : public ICounter {
public:
    Counter() { ++g_alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ICounter) {
            *ppv = static_cast<ICounter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        // The count starts at 0, so a fresh object needs an AddRef before its first Release.
        if (left == 0) delete this;
        return left;
    }
    ULONG STDMETHODCALLTYPE Refs() override { return m_refs; }

private:
    virtual ~Counter() { --g_alive; }
    ULONG m_refs = 0;
};

// The temporary AddRef keeps the object alive across QueryInterface. The Release afterwards leaves
// exactly the caller's reference, or frees the object when the query failed.
HRESULT CreateCounter(REFIID riid, void** ppv) {
    auto* counter = new Counter;
    counter->AddRef();
    HRESULT hr = counter->QueryInterface(riid, ppv);
    counter->Release();
    return hr;
}

}  // namespace

// This ties ICounter to its IID, so QueryInterface and CComQIPtr can take the IID from the
// pointer's type.
PD_DECLARE_IID(ICounter, IID_ICounter)

namespace {

TEST(ComPtr, HoldsOneReferenceAndLetsGo) {
    {
        ICounter* created = nullptr;
        ASSERT_EQ(CreateCounter(IID_ICounter, reinterpret_cast<void**>(&created)), S_OK);
        CComPtr<ICounter> a;
        a.Attach(created);  // takes over the creator's reference
        EXPECT_EQ(a->Refs(), 1u);
        CComPtr<ICounter> b(a);
        EXPECT_EQ(a->Refs(), 2u);
        CComPtr<ICounter> c(std::move(b));
        EXPECT_EQ(b.p, nullptr);
        EXPECT_EQ(a->Refs(), 2u);
        c = nullptr;
        EXPECT_EQ(a->Refs(), 1u);
        c = a;
        c = a;  // the same pointer again changes nothing
        EXPECT_EQ(a->Refs(), 2u);
        ICounter* raw = c.Detach();
        EXPECT_EQ(c.p, nullptr);
        raw->Release();
    }
    // raw->Release drops the reference Detach handed over, and a's destructor drops the last one,
    // so no Counter is left.
    EXPECT_EQ(g_alive, 0);
}

TEST(ComPtr, OutArgumentReleasesWhatItHeld) {
    CComPtr<ICounter> p;
    ASSERT_EQ(CreateCounter(IID_ICounter, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_EQ(g_alive, 1);
    ASSERT_EQ(CreateCounter(IID_ICounter, reinterpret_cast<void**>(&p)), S_OK);  // the first one is freed
    EXPECT_EQ(g_alive, 1);
    p.Release();
    EXPECT_EQ(g_alive, 0);
}

TEST(ComPtr, QueryInterfaceFindsTheIidByType) {
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(CreateCounter(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    CComPtr<ICounter> counter;
    ASSERT_EQ(unknown.QueryInterface(&counter), S_OK);
    // Two references now: the one held by unknown and the one held by counter.
    EXPECT_EQ(counter->Refs(), 2u);
    EXPECT_TRUE(counter.IsEqualObject(unknown));
    CComQIPtr<ICounter> qi(unknown.p);
    EXPECT_NE(qi.p, nullptr);
    // qi holds a third reference to the same object.
    EXPECT_EQ(counter->Refs(), 3u);
    CComPtr<IUnknown> none;
    // The out pointer starts non-null to show that a query on an empty pointer still sets it to
    // null.
    ICounter* out = reinterpret_cast<ICounter*>(1);
    EXPECT_EQ(none.QueryInterface(&out), E_POINTER);
    EXPECT_EQ(out, nullptr);
}

TEST(ComPtr, CreatesRegisteredClasses) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    PdRegisterClass(CLSID_Counter, CreateCounter);
    {
        CComPtr<ICounter> p;
        ASSERT_EQ(p.CoCreateInstance(CLSID_Counter), S_OK);
        EXPECT_EQ(p->Refs(), 1u);
        ASSERT_EQ(p.CreateInstance(CLSID_Counter), S_OK);  // replaces (and releases) the first object
        EXPECT_EQ(g_alive, 1);
        // IID_IOther is not a registered class, so creation fails with REGDB_E_CLASSNOTREG and p
        // ends empty.
        EXPECT_EQ(p.CreateInstance(IID_IOther), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(p.p, nullptr);
    }
    PdUnregisterClass(CLSID_Counter);
    CoUninitialize();
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
