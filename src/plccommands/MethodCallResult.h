// The result code that a failed method call answers, by the status the Call gave.
#pragma once

#include "platform/wintypes.h"
#include "uastack/types/UaPrimitives.h"

// For a Bad status: BadInternalError 0xE4DD011D, BadNodeIdUnknown 0xE4DD0113, BadOutOfRange 0xE4DD0122,
// BadStructureMissing 0xE4DD0123, BadTypeMismatch 0xE4DD0121, BadMethodInvalid 0xE4DD011E, BadInvalidArgument
// 0xE4DD0120, any other 0xE4DD011A.
HRESULT MethodCallResultFromStatus(OpcUa_StatusCode status);
