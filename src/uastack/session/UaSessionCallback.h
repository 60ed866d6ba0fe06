#pragma once
// What the session reports to its owner. The session calls these on the thread that makes the call that
// caused them, except keepAliveFailed, which comes from the stack's keep-alive thread.
#include "uastack/services/ServiceTypes.h"
#include "uastack/session/UaClientTypes.h"

namespace UaClientSdk {

class UaSessionCallback {
public:
    virtual ~UaSessionCallback() = default;

    virtual void connectionStatusChanged(OpcUa_UInt32 clientConnectionId, UaClient::ServerStatus serverStatus) = 0;
    // Asked when a connect step fails where the owner may decide to go on; for CertificateValidation, answering
    // true overrides a failed validation of the server certificate. False keeps the failure.
    virtual bool connectError(OpcUa_UInt32 clientConnectionId, UaClient::ConnectServiceType serviceType,
                              const UaStatus& error, bool clientSideError) = 0;
    // A keep-alive found the session or its connection gone (once per connect). Called on the keep-alive thread
    // with no lock of the session held; it must not call the session, nor wait for anything that may be held
    // while the session is disconnected (its disconnect waits for this call to return).
    virtual void keepAliveFailed(OpcUa_UInt32 /*clientConnectionId*/, const UaStatus& /*status*/) {}

    // Completions of asynchronous services. This stack makes every call synchronously and never calls them; they
    // exist so that owners written for asynchronous use keep their shape.
    virtual void readComplete(OpcUa_UInt32, const UaStatus&, const UaDataValues&, const UaDiagnosticInfos&) {}
    virtual void writeComplete(OpcUa_UInt32, const UaStatus&, const UaStatusCodeArray&, const UaDiagnosticInfos&) {}
    virtual void callComplete(OpcUa_UInt32, const UaStatus&, const UaCallMethodResult&) {}
    virtual void historyUpdateComplete(OpcUa_UInt32, const UaStatus&, const UaHistoryUpdateResults&,
                                       const UaDiagnosticInfos&) {}
    virtual void addNodesComplete(OpcUa_UInt32, const UaStatus&) {}
    virtual void addReferencesComplete(OpcUa_UInt32, const UaStatus&) {}
    virtual void deleteNodesComplete(OpcUa_UInt32, const UaStatus&) {}
    virtual void deleteReferencesComplete(OpcUa_UInt32, const UaStatus&) {}
};

}  // namespace UaClientSdk
