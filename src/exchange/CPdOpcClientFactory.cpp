#include "exchange/CPdOpcClientFactory.h"

#include "core/CPdOpcScopedLock.h"

CPdOpcClientFactory::CPdOpcClientFactory() { InitializeCriticalSection(&m_cs); }

CPdOpcClientFactory::~CPdOpcClientFactory() { DeleteCriticalSection(&m_cs); }

// No thread yet: there is no controller-protocol client to own, so starting and stopping only mark it.
DWORD CPdOpcClientFactory::Start() {
    CPdOpcScopedLock lock(&m_cs);
    m_bStarted = 1;
    return 0;
}

void CPdOpcClientFactory::Stop() {
    CPdOpcScopedLock lock(&m_cs);
    m_bStarted = 0;
}
