// Which IID belongs to an interface type, for the smart pointers' QueryInterface and CoCreateInstance.
//
// Each interface names its IID once, next to its declaration, at global scope:
//
//     struct IPdThing : IUnknown { ... };
//     extern const IID IID_IPdThing;
//     PD_DECLARE_IID(IPdThing, IID_IPdThing)
//
// Then CComPtr<IPdThing>::CoCreateInstance, CComQIPtr<IPdThing> and QueryInterface(&pThing) find the IID
// through PdIidOf<IPdThing>::Get() (or the shorthand PdUuidOf<IPdThing>()). Using a smart pointer of an
// interface without a declaration is a compile error.
#pragma once

#include "platform/com/com.h"

template <class T>
struct PdIidOf;  // specialised by PD_DECLARE_IID only

#define PD_DECLARE_IID(Interface, iid)                   \
    template <>                                          \
    struct PdIidOf<Interface> {                          \
        static const IID& Get() noexcept { return iid; } \
    };

template <class T>
const IID& PdUuidOf() noexcept {
    return PdIidOf<T>::Get();
}

PD_DECLARE_IID(IUnknown, IID_IUnknown)
