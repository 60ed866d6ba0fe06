#include "plccommands/SimpleRequest.h"

#include <cstdlib>

#include "core/PdOpcErrorCode.h"
#include "opcua/NodeValues.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/SessionRef.h"

namespace {

// The identifier types of the simple commands' requests.
enum SimpleIdentifierType : uint32_t { kStringId = 1, kNumericId = 2, kGuidId = 3 };

bool MakeNodeId(uint32_t identifierType, const std::string& identifier, OpcUa_UInt16 ns, UaNodeId* node) {
    switch (identifierType) {
    case kStringId:
        if (Utf8Characters(identifier) > kMaxStringIdentifierChars) return false;  // no NodeId can carry it
        *node = UaNodeId(UaString(identifier), ns);
        return true;
    case kNumericId:
        // As atoi reads it (leading blanks and sign, digits up to the first other character, no number gives
        // 0), taken as 32 bits; strtol keeps an out-of-range text defined.
        *node = UaNodeId(OpcUa_UInt32(std::strtol(identifier.c_str(), nullptr, 10)), ns);
        return true;
    case kGuidId: {
        UaGuid guid;  // stays the null GUID when the text is no GUID
        UaGuid::fromString(identifier, guid);
        *node = UaNodeId(guid, ns);
        return true;
    }
    default: return false;
    }
}

}  // namespace

uint32_t FieldAt(RequestReader request, size_t position) {
    uint32_t value = 0;
    if (!request.Seek(position) || !request.U32(value)) return 0;
    return value;
}

bool StringAt(RequestReader request, uint32_t offset, std::string& out) {
    return request.Seek(offset) && request.String(out);
}

SimpleNodeFields ReadSimpleNodeFields(const RequestReader& request) {
    SimpleNodeFields fields;
    fields.connection = FieldAt(request, 0);
    fields.identifierType = FieldAt(request, 4);
    fields.namespaceOffset = FieldAt(request, 8);
    fields.identifierOffset = FieldAt(request, 12);
    return fields;
}

HRESULT UseSimpleNode(const RequestReader& request, const SimpleNodeFields& fields,
                      const std::function<HRESULT(CPdOpcServerUa* session, const UaNodeId& node)>& use) {
    std::string identifier, namespaceUri;
    if (!StringAt(request, fields.identifierOffset, identifier) ||
        !StringAt(request, fields.namespaceOffset, namespaceUri)) {
        return RIX_E_INVALID_DATA;
    }
    SessionRef session(fields.connection);
    if (!session) return PDOPC_E_UNKNOWN_CONNECTION;
    // An index beyond 16 bits names no namespace that a NodeId can carry: not found rather than another one.
    USHORT ns = 0;
    HRESULT hr = GetNamespaceIndex16(session.get(), namespaceUri, &ns);
    if (FAILED(hr)) return hr;
    UaNodeId node;
    if (!MakeNodeId(fields.identifierType, identifier, ns, &node)) return RIX_E_INVALID_DATA;
    return use(session.get(), node);
}
