#pragma once
// Per-call settings of the services.
#include "uastack/services/ServiceTypes.h"

namespace UaClientSdk {

struct ServiceSettings {
    // Time-out of the call in ms, also sent to the server as timeout hint. 0 means the default of 10000 ms.
    OpcUa_UInt32 callTimeout = 10000;
    // Diagnostics requested from the server (DiagnosticsMask bits); 0 asks for none.
    OpcUa_UInt32 returnDiagnostics = 0;
    UaString auditEntryId;
    // Filled by the call: the service-level diagnostic info and string table of the response.
    UaDiagnosticInfo responseDiagnosticInfo;
    UaStringArray responseStringTable;
};

constexpr OpcUa_UInt32 kDefaultCallTimeoutMs = 10000;

}  // namespace UaClientSdk
