#pragma once
// The messages a server can send the client, by the selector byte that starts each fuzz input.
#include "uastack/services/Messages.h"
#include "uastack/transport/TcpMessages.h"

namespace pdfuzz {

enum Kind : unsigned char {
    Read, Write, Call, CreateSession, ActivateSession, GetEndpoints, HistoryUpdate, RegisterNodes,
    OpenSecureChannel, Fault, Variant, DataValue, Acknowledge, Error, KindCount
};

}  // namespace pdfuzz
