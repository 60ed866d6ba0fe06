// Reads and writes of node values through a session object, and namespace look-ups. Each connects the
// session object on demand; a failed Read or Write service suspends and disconnects it, and while it is
// suspended nothing is sent. Values are VARIANTs on the gateway's side.
#pragma once

#include <string>

#include "opcua/CPdOpcItemUa.h"
#include "opcua/CPdOpcServerUa.h"
#include "platform/oleaut/oleaut.h"

// 0; E_UNEXPECTED (no session object or no session), PDOPC_E_SUSPENDED, a Connect failure, PDOPC_E_NODE_UNKNOWN,
// PDOPC_E_SERVICE_FAILED, or the failure of the value's conversion. `out` is written only on success.
HRESULT ReadNodeValue(CPdOpcServerUa* server, const UaNodeId& nodeId, VARIANT* out);
// As ReadNodeValue. The value is cleared once it has been converted (an unconvertible value is written as an
// empty value); callers clear it again in every case.
HRESULT WriteNodeValue(CPdOpcServerUa* server, const UaNodeId& nodeId, VARIANT* value);
// 0; E_UNEXPECTED (no session object, or no session after a connect attempt, also while suspended),
// PDOPC_E_SERVICE_FAILED (namespace array read not Good), PDOPC_E_NAMESPACE_NOT_FOUND. Never suspends.
HRESULT GetNamespaceIndex(CPdOpcServerUa* server, const std::string& uri, DWORD* index);
HRESULT GetNamespaceIndex16(CPdOpcServerUa* server, const std::string& uri, USHORT* index);

// One Read for all items of one session object; every item gets the value read and counts as read, except
// those whose value was Bad or cannot be converted (they get the empty value and count as not read). When
// nothing could be read, every item keeps its value and counts as not read. 0, the preamble's failures, or
// the OPC UA status of a failed Read service. No items: 0, nothing sent.
HRESULT ReadUaItems(CPdOpcServerUa* server, CPdOpcItemUa* const* items, DWORD count);
// The items grouped by their session object (in order of first appearance), one ReadUaItems per group.
// Always 0.
HRESULT ReadUaItemsByServer(CPdOpcItemUa* const* items, DWORD count);
// Writes the item's value to its node through its own session object; results as WriteNodeValue.
HRESULT WriteUaItem(CPdOpcItemUa* item);
// WriteUaItem for each item in order. Always 0.
HRESULT WriteUaItems(CPdOpcItemUa* const* items, DWORD count);
