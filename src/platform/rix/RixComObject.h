// IUnknown for the components' objects that implement one interface: an atomic count that starts at 1 for
// the creator, the object deleted by the Release that brings it to 0.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/com.h"

template <typename Interface>
class RixComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == Interface::Iid()) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    RixComObject() = default;
    virtual ~RixComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// Creates an object for a class table entry: hands out the interface asked for and drops the creator's count.
template <typename Object>
HRESULT RixCreateObject(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    Object* object = new (std::nothrow) Object();
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
