// A COM object for tests that counts its references and records whether it was freed.
#pragma once

#include "platform/com/com.h"

// A COM object whose reference count starts at 1 for its creator. Release deletes it at zero and
// first sets the optional flag passed to the constructor. Only IUnknown is answered by
// QueryInterface.
class CountedObject : public IUnknown {
public:
    explicit CountedObject(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied before `delete this`, because the member cannot be read afterwards.
        ULONG left = --m_refs;
        if (left == 0) {
            if (m_destroyed != nullptr) *m_destroyed = true;
            delete this;
        }
        return left;
    }
    ULONG Refs() const { return m_refs; }

private:
    // A private destructor allows deletion only through Release and rules out stack instances.
    virtual ~CountedObject() = default;
    ULONG m_refs = 1;
    bool* m_destroyed;
};
