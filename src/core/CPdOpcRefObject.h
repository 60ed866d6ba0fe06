// Root of the gateway's reference-counted objects (sessions, servers, items, groups).
#pragma once

#include "platform/wintypes.h"

class CPdOpcRefObject {
public:
    CPdOpcRefObject() = default;
    virtual ~CPdOpcRefObject() = default;
    CPdOpcRefObject(const CPdOpcRefObject&) = delete;
    CPdOpcRefObject& operator=(const CPdOpcRefObject&) = delete;

    // Both return the count after the change; the Release that reaches 0 destroys the object.
    ULONG AddRef();
    ULONG Release();
    // Takes a reference only while the object is not being destroyed (its count not 0); false otherwise.
    // For holders of a back pointer that the object's destructor clears under a lock the holder also takes.
    bool TryAddRef();

protected:
    ULONG volatile m_cRef = 0;
};
