#include "exchange/PdOpcCommLayerBase.h"

HRESULT PdOpcCommLayerBase::ReadItems(CPdOpcItem* const*, DWORD, DWORD) { return 0; }
HRESULT PdOpcCommLayerBase::WriteItems(CPdOpcItem* const*, DWORD, DWORD) { return 0; }
