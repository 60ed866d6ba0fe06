#include "opcua/NamespaceArray.h"

#include "uastack/channel/AnswerBytes.h"

OpcUa_StatusCode FindNamespaceOnServer(UaClientSdk::UaSession& session, const std::string& uri, long& index) {
    index = -1;
    // Nothing of the answer outlives this function: what it took is given back here, not at the end of the
    // command or cycle that asks (a cycle looks the namespace of every item up).
    uastack::AnswerBytesScope answer(0);
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 10000;
    UaReadValueIds nodes(1);
    nodes[0].NodeId = UaNodeId(2255, 0);
    nodes[0].AttributeId = OpcUa_Attributes_Value;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    UaStatus status = session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diagnostics);
    if (!status.isGood() || values.empty()) return status.code();
    const UaVariant& value = values[0].value();
    if (value.type() != OpcUaType_String || value.arrayKind() != UaArrayKind::Array) return status.code();
    const auto* entries = std::get_if<OpcUaType_String>(&value.arrayStorage());
    if (!entries) return status.code();
    for (size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i].str() == uri) {
            index = static_cast<long>(i);
            break;
        }
    }
    return status.code();
}
