// Fields of the simple commands' requests: little-endian u32 values at fixed positions, and strings that end
// with a NUL, found through offsets from the start of the request data (0 meaning absent).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "opcua/CPdOpcServerUa.h"
#include "plccommands/RequestReader.h"

// The u32 at a fixed position; 0 when the request is shorter (the commands test the length first).
uint32_t FieldAt(RequestReader request, size_t position);

// An offset that may name a string: not 0 and not beyond the request.
inline bool OffsetInside(uint32_t offset, size_t requestSize) { return offset != 0 && offset <= requestSize; }

// The string at the offset; false when no NUL comes before the end of the request.
bool StringAt(RequestReader request, uint32_t offset, std::string& out);

// The node that a simple read or write names: bytes 0-15 of its request.
struct SimpleNodeFields {
    uint32_t connection = 0;
    uint32_t identifierType = 0;  // 1 string, 2 numeric, 3 GUID
    uint32_t namespaceOffset = 0;
    uint32_t identifierOffset = 0;
};
SimpleNodeFields ReadSimpleNodeFields(const RequestReader& request);
// Both string offsets OffsetInside.
inline bool StringOffsetsInside(const SimpleNodeFields& fields, size_t requestSize) {
    return OffsetInside(fields.namespaceOffset, requestSize) && OffsetInside(fields.identifierOffset, requestSize);
}

// Finds the node and hands it to `use`, in the order the controller program's results rely on: the two strings
// (RIX_E_INVALID_DATA without their NUL), the connection (PDOPC_E_UNKNOWN_CONNECTION), the namespace index (the
// look-up's failure), the NodeId (RIX_E_INVALID_DATA for an identifier type other than 1 to 3, or a String
// identifier longer than a NodeId may carry). Returns the first failure or what `use` returns. The session
// stays alive during `use`, also when another command closes its handle meanwhile.
HRESULT UseSimpleNode(const RequestReader& request, const SimpleNodeFields& fields,
                      const std::function<HRESULT(CPdOpcServerUa* session, const UaNodeId& node)>& use);
