// The server component's class (CLSID_PdRixServer).
#pragma once

#include <cstdint>

#include "platform/rix/RixInterfaces.h"

HRESULT PdRixServerCreate(REFIID riid, void** ppv);

// The TCP port on which this process's registration listens; 0 while there is none. With
// PDOPC_RIX_TCP_PORT=0 the system picks the port, and this is how a caller learns it.
uint16_t PdRixServerBoundPort();
