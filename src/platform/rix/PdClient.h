// The client component's class (CLSID_PdClient).
#pragma once

#include "platform/rix/RixInterfaces.h"

HRESULT PdClientCreate(REFIID riid, void** ppv);
