#pragma once
// A client session to one OPC UA server: one session, one secure channel, one socket.
//
// Every call is synchronous and bounded: connect by SessionConnectInfo::nConnectTimeout, each service by
// ServiceSettings::callTimeout. Calls on one session may come from several threads; they are serialised by the
// session's mutex (one request on the wire at a time). Different sessions are independent.
//
// While connected, the session is kept alive between calls by the stack's keep-alive thread (SessionKeepAlive):
// a Read of the server's state when nothing was sent for a third of the revised session time-out or 10 s,
// whichever is shorter, and the channel's renewal at 75% of its token's lifetime, neither waiting for its answer.
// When that finds the session or its connection gone, or no answer comes within answerBound(), the callback hears
// it once (keepAliveFailed); a connection that stopped answering is closed, so that the next call fails at once.
// Nothing else changes: the next call fails as it would have.
//
// Statuses: a service returns the service result of the response; per-operation results come in the result
// arrays. Network failures: BadCommunicationError (connection refused or failed), BadHostUnknown, BadTimeout,
// BadConnectionClosed (the server closed or reset the connection during the call), BadServerNotConnected (the
// session is not connected, or its connection was lost earlier).
#include <mutex>

#include "uastack/channel/SecureChannel.h"
#include "uastack/services/Messages.h"
#include "uastack/session/ServiceSettings.h"
#include "uastack/session/SessionConnectInfo.h"
#include "uastack/session/SessionKeepAlive.h"
#include "uastack/session/SessionSecurityInfo.h"
#include "uastack/session/UaSessionCallback.h"

namespace UaClientSdk {

// Input of UaSession::call.
struct CallIn {
    UaNodeId objectId;
    UaNodeId methodId;
    UaVariantArray inputArguments;
};

// Result of UaSession::call: the method's status and outputs.
struct CallOut {
    UaStatus callResult;
    UaStatusCodeArray inputArgumentResults;
    UaDiagnosticInfos inputArgumentDiagnosticInfos;
    UaVariantArray outputArguments;
};

class UaSession {
public:
    UaSession();
    virtual ~UaSession();
    UaSession(const UaSession&) = delete;
    UaSession& operator=(const UaSession&) = delete;

    // Opens the secure channel, creates and activates the session. A security policy the stack does not implement
    // fails with BadSecurityPolicyRejected before anything is sent. With a policy other than None, or with a user
    // name (whose password is encrypted with the server certificate), the server's endpoints are fetched first
    // (GetEndpoints): the endpoint of our policy and mode gives the server certificate (a configured
    // securityInfo.serverCertificate must be the same, else BadCertificateInvalid), which is validated (see
    // SessionSecurityInfo::verifyServerCertificate) before it is used; a failure goes to callback->connectError,
    // and unless that answers true the connect fails with the validation status. CreateSession's endpoints must
    // match GetEndpoints' (BadSecurityChecksFailed) and its server certificate the chosen one
    // (BadCertificateInvalid); its server signature is checked. ActivateSession carries our signature and the
    // identity token (see buildIdentityToken), a password encrypted only with the checked certificate.
    UaStatus connect(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                     const SessionSecurityInfo& securityInfo, UaSessionCallback* callback);
    // Closes the session (CloseSession with deleteSubscriptions) and the channel. The session is disconnected
    // afterwards whatever the status.
    UaStatus disconnect(ServiceSettings& serviceSettings, OpcUa_Boolean deleteSubscriptions);

    bool isConnected() const;
    UaClient::ServerStatus serverStatus() const;
    UaNodeId sessionId() const;
    OpcUa_Double revisedSessionTimeout() const;
    OpcUa_UInt32 clientConnectionId() const { return m_connectionId; }

    UaStatus read(ServiceSettings& serviceSettings, OpcUa_Double maxAge, OpcUa_TimestampsToReturn timestampsToReturn,
                  const UaReadValueIds& nodesToRead, UaDataValues& values, UaDiagnosticInfos& diagnosticInfos);
    UaStatus write(ServiceSettings& serviceSettings, const UaWriteValues& nodesToWrite, UaStatusCodeArray& results,
                   UaDiagnosticInfos& diagnosticInfos);
    // Calls one method. The returned status is the service result when that is Bad, otherwise the method's status.
    UaStatus call(ServiceSettings& serviceSettings, const CallIn& callRequest, CallOut& results);
    UaStatus registerNodes(ServiceSettings& serviceSettings, const UaNodeIdArray& nodesToRegister,
                           UaNodeIdArray& registeredNodesIds);
    UaStatus unregisterNodes(ServiceSettings& serviceSettings, const UaNodeIdArray& nodesToUnregister);
    UaStatus historyUpdateData(ServiceSettings& serviceSettings, const UaUpdateDataDetailsArray& updateDataDetails,
                               UaHistoryUpdateResults& results, UaDiagnosticInfos& diagnosticInfos);

    // The server certificate (DER) the last connect used or was offered, also after a failed connect (so that
    // the owner can store an untrusted one); empty when none was needed or fetched.
    UaByteString serverCertificate() const;

    // For tests and diagnostics: the channel of this session (use only while no call runs).
    uastack::SecureChannel& channel() { return m_channel; }

private:
    friend class SessionKeepAlive;

    // One visit of the keep-alive thread: takes the answers of the last keep-alive and renewal when they have
    // come, asks for the token's renewal when due, sends a keep-alive when due, all without waiting on the
    // server; an answer missing past answerBound() ends the connection. Does nothing (and asks for a visit soon)
    // while a call holds the session.
    KeepAliveVisit keepAlive(uastack::Clock::time_point now);
    // How long a keep-alive or renewal may go unanswered: the call time-out, or the session time-out if shorter.
    uastack::Clock::duration answerBound() const;
    // The session time-out the server revised to, or the one we asked for when it revised nothing.
    OpcUa_Double sessionTimeoutMs() const;
    // Nothing sent for this long asks for a keep-alive: a third of the session time-out, 10 s at the most.
    uastack::Clock::duration keepAliveInterval() const;
    uastack::Clock::time_point nextKeepAliveVisit(uastack::Clock::time_point now) const;

    // The service result, or the failure of the exchange; received tells whether a response was decoded.
    template <class Req, class Resp>
    UaStatus invoke(ServiceSettings& settings, Req& request, Resp& response, bool* received = nullptr);
    void fillHeader(uastack::services::RequestHeader& header, const ServiceSettings& settings);
    UaStatus connectLocked(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                           const SessionSecurityInfo& securityInfo, const uastack::Deadline& deadline);
    // GetEndpoints, the endpoint of our policy and mode, and the checks of its server certificate.
    OpcUa_StatusCode chooseServerEndpoint(const SessionSecurityInfo& securityInfo, const uastack::Deadline& deadline);
    UaStatus activate(const SessionSecurityInfo& securityInfo, const SessionConnectInfo& connectInfo,
                      const uastack::services::CreateSessionResponse& created, const uastack::Deadline& deadline);
    // CloseSession for a session that was made and activated but will not be used, within the connect's time.
    void closeUnusedSession(const uastack::Deadline& deadline);
    void setStatus(UaClient::ServerStatus status);

    mutable std::mutex m_lock;  // serialises all calls on this session
    uastack::SecureChannel m_channel;
    UaSessionCallback* m_callback = nullptr;
    UaClient::ServerStatus m_status = UaClient::Disconnected;
    OpcUa_UInt32 m_connectionId;
    UaNodeId m_sessionId;
    UaNodeId m_authenticationToken;
    OpcUa_Double m_revisedTimeout = 0;
    OpcUa_Double m_requestedTimeout = 0;
    OpcUa_UInt32 m_requestHandle = 0;
    std::string m_endpointUrl;
    UaByteString m_serverCertificate;
    UaEndpointDescriptions m_serverEndpoints;  // of the last connect's GetEndpoints; empty when none was needed
};

}  // namespace UaClientSdk
