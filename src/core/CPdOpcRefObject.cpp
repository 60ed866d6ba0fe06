/*
 * Counts references atomically: the Release reaching 0 deletes the object, and TryAddRef
 * increments only a nonzero count, by compare-exchange.
 */
#include "core/CPdOpcRefObject.h"

#include "platform/kernel/sync.h"

ULONG CPdOpcRefObject::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcRefObject::Release() {
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

bool CPdOpcRefObject::TryAddRef() {
    LONG volatile* count = reinterpret_cast<LONG volatile*>(&m_cRef);
    for (;;) {
        LONG seen = InterlockedCompareExchange(count, 0, 0);  // an atomic read
        if (seen == 0) return false;
        // Fails when the count changed after the read, say from 2 to 1; the loop then reads it
        // again.
        if (InterlockedCompareExchange(count, seen + 1, seen) == seen) return true;
    }
}
