// Interface smart pointers. CComPtr<T> holds one reference to a T (AddRef on taking a pointer, Release
// when it lets go); CComQIPtr<T> also takes any interface of an object by QueryInterface. The IID of T
// comes from PdIidOf<T> (see IidOf.h).
#pragma once

#include <type_traits>
#include <utility>

#include "platform/atl/IidOf.h"

template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}
    CComPtr(std::nullptr_t) noexcept : p(nullptr) {}
    CComPtr(T* lp) noexcept : p(lp) {
        if (p != nullptr) p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() { Release(); }

    T* operator=(T* lp) noexcept {
        if (lp != p) {
            if (lp != nullptr) lp->AddRef();
            T* old = p;
            p = lp;
            if (old != nullptr) old->Release();
        }
        return p;
    }
    CComPtr& operator=(const CComPtr& other) noexcept {
        *this = other.p;
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != &other) {
            Release();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // The address of the pointer, for out arguments. Whatever the pointer held is released first, so an
    // out argument never overwrites (and leaks) a reference.
    T** operator&() noexcept {
        Release();
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    bool operator!=(T* other) const noexcept { return p != other; }

    // Lets go of the reference (the pointer becomes null before the object is released).
    void Release() noexcept {
        T* old = p;
        if (old != nullptr) {
            p = nullptr;
            old->Release();
        }
    }
    // Takes over a reference that the caller owns, without AddRef.
    void Attach(T* other) noexcept {
        T* old = p;
        p = other;
        if (old != nullptr) old->Release();
    }
    // Hands the reference to the caller, without Release.
    T* Detach() noexcept {
        T* old = p;
        p = nullptr;
        return old;
    }
    HRESULT CopyTo(T** ppT) const noexcept {
        if (ppT == nullptr) return E_POINTER;
        *ppT = p;
        if (p != nullptr) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept {
        if (pp == nullptr) return E_POINTER;
        *pp = nullptr;
        if (p == nullptr) return E_POINTER;
        return p->QueryInterface(PdIidOf<Q>::Get(), reinterpret_cast<void**>(pp));
    }
    // Creates an object of the class and keeps its T interface (releasing what the pointer held before).
    HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
        Release();
        return ::CoCreateInstance(clsid, outer, context, PdIidOf<T>::Get(), reinterpret_cast<void**>(&p));
    }
    HRESULT CreateInstance(REFCLSID clsid, LPUNKNOWN outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
        return CoCreateInstance(clsid, outer, context);
    }
    // True when both pointers lead to the same object (compared by their IUnknown).
    bool IsEqualObject(IUnknown* other) const noexcept {
        if (p == nullptr || other == nullptr) return p == nullptr && other == nullptr;
        IUnknown* mine = nullptr;
        IUnknown* theirs = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
        bool same = mine != nullptr && mine == theirs;
        if (mine != nullptr) mine->Release();
        if (theirs != nullptr) theirs->Release();
        return same;
    }

    T* p;
};

template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    // Any interface of an object: its T interface by QueryInterface, or null when it has none.
    template <class Q, class = std::enable_if_t<!std::is_same<Q, T>::value>>
    CComQIPtr(Q* lp) noexcept {
        if (lp != nullptr) lp->QueryInterface(PdIidOf<T>::Get(), reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(const CComQIPtr& other) noexcept {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
};
