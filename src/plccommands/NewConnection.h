// The part both connect commands share: a new session object, configured by the command, connected and
// filed in the connection map, with its log line and answer.
#pragma once

#include <functional>

#include "opcua/CPdOpcServerUa.h"

// `configure` sets the session up from the request. Returns the result to answer; *handle is the new
// connection handle on success. E_UNEXPECTED, with nothing made or sent, when the connection map holds as
// many sessions as it may (SessionBound).
HRESULT OpenConnection(const std::function<HRESULT(CPdOpcServerUa&)>& configure, DWORD* handle);
