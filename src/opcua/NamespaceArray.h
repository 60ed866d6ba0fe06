// The server's namespace array (Value of ns=0;i=2255), as the NodeId and namespace look-ups read it.
#pragma once

#include <string>
#include <vector>

#include "uastack/session/UaSession.h"

// One Read (call time-out 10000 ms, maxAge 0, no timestamps). Returns the service status; `uris` holds the
// entries when the value is a one-dimensional array of strings, else nothing.
OpcUa_StatusCode ReadNamespaceArray(UaClientSdk::UaSession& session, std::vector<std::string>& uris);
// Index of the first entry equal to uri (byte for byte), or -1.
long FindNamespace(const std::vector<std::string>& uris, const std::string& uri);
