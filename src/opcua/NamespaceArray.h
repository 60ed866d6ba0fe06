// The server's namespace array (Value of ns=0;i=2255), as the NodeId and namespace look-ups read it.
#pragma once

#include <string>

#include "uastack/session/UaSession.h"

// One Read (call time-out 10000 ms, maxAge 0, no timestamps) of the array, searched for the first entry equal
// to uri (byte for byte). Returns the service status; `index` is the entry's index, or -1 when the value is no
// one-dimensional array of strings or holds no such entry. The array is searched where its answer holds it,
// and its memory goes back to the answers' bound before this returns.
OpcUa_StatusCode FindNamespaceOnServer(UaClientSdk::UaSession& session, const std::string& uri, long& index);
