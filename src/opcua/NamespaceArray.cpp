#include "opcua/NamespaceArray.h"

OpcUa_StatusCode ReadNamespaceArray(UaClientSdk::UaSession& session, std::vector<std::string>& uris) {
    uris.clear();
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 10000;
    UaReadValueIds nodes(1);
    nodes[0].NodeId = UaNodeId(2255, 0);
    nodes[0].AttributeId = OpcUa_Attributes_Value;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    UaStatus status = session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diagnostics);
    if (status.isGood() && !values.empty()) {
        std::vector<UaString> entries;
        if (values[0].value().toStringArray(entries) == OpcUa_Good)
            for (const auto& e : entries) uris.push_back(e.str());
    }
    return status.code();
}

long FindNamespace(const std::vector<std::string>& uris, const std::string& uri) {
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return static_cast<long>(i);
    return -1;
}
