// The session object's tables: message security modes from configuration text and PLC numbers, and the
// result code of a failed connect.
#pragma once

#include <string>

#include "platform/wintypes.h"
#include "uastack/types/UaPrimitives.h"

// "Sign" 2, "SignAndEncrypt" 3 (exact, case-sensitive); any other text 1 (None).
DWORD MessageSecurityModeFromText(const std::string& mode);
// The PLC's numbers: 0 and 3 SignAndEncrypt, 1 None, 2 Sign; any other number 0 (Invalid).
DWORD MessageSecurityModeFromPlc(DWORD mode);
// Security policy text of the PLC's policy numbers: 1 None, 2 the standard prefix with "#Basic128" (a URI of
// no standard policy), 3 Basic128Rsa15, 4 Basic256; any other number "Invalid".
std::string SecurityPolicyFromPlc(DWORD policy);
// Result code of a failed UaSession::connect: certificate untrusted 0xE4DD0102; communication error, no
// descriptor or memory for a socket or file (BadResourceUnavailable), invalid argument or unknown host 0xE4DD0110; time-out 0xE4DD0111; any other failure 0xE4DD0101.
HRESULT ConnectResultFromStatus(OpcUa_StatusCode status);
