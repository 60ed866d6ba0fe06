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

protected:
    ULONG volatile m_cRef = 0;
};
