// The controller-protocol client factory. For now only its start and stop with its lock: connect requests
// and the factory thread come with the configured data exchange.
#pragma once

#include "platform/kernel/sync.h"
#include "platform/wintypes.h"

class CPdOpcClientFactory {
public:
    CPdOpcClientFactory();
    ~CPdOpcClientFactory();
    CPdOpcClientFactory(const CPdOpcClientFactory&) = delete;
    CPdOpcClientFactory& operator=(const CPdOpcClientFactory&) = delete;

    DWORD Start();
    void Stop();

private:
    DWORD m_bStarted = 0;
    CRITICAL_SECTION m_cs;
};

extern CPdOpcClientFactory g_ClientFactory;
