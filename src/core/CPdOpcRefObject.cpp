#include "core/CPdOpcRefObject.h"

#include "platform/kernel/sync.h"

ULONG CPdOpcRefObject::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcRefObject::Release() {
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}
