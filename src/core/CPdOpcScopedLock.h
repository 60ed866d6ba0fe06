// Holds a critical section for the lifetime of the guard.
#pragma once

#include "platform/kernel/sync.h"

class CPdOpcScopedLock {
public:
    explicit CPdOpcScopedLock(CRITICAL_SECTION* pcs) : m_pcs(pcs) {
        if (m_pcs) EnterCriticalSection(m_pcs);
    }
    ~CPdOpcScopedLock() {
        if (m_pcs) LeaveCriticalSection(m_pcs);
    }
    CPdOpcScopedLock(const CPdOpcScopedLock&) = delete;
    CPdOpcScopedLock& operator=(const CPdOpcScopedLock&) = delete;

private:
    CRITICAL_SECTION* m_pcs;
};
