// Result codes of the reads and writes by node handle, from the OPC UA statuses they meet.
#pragma once

#include "platform/wintypes.h"
#include "uastack/types/StatusCodes.h"

// A Bad DataValue of a read by handle: BadNodeIdUnknown 0xE4DD0113, BadAttributeIdInvalid 0xE4DD0126, any other
// 0xE4DD0117. Not Bad: 0.
HRESULT ReadValueResult(OpcUa_StatusCode status);
// A Bad conversion of a value read: BadNoDataAvailable 0xE4DD0127, any other 0xE4DD0117. Not Bad: 0.
HRESULT ReadConversionResult(OpcUa_StatusCode status);
// A Bad result of a write by handle: BadNodeIdUnknown 0xE4DD0113, BadAttributeIdInvalid 0xE4DD0126, any other
// 0xE4DD0118. Not Bad (Uncertain included): 0.
HRESULT WriteValueResult(OpcUa_StatusCode status);
