#include "uastack/session/UaSession.h"

#include <atomic>
#include <sys/random.h>

#include "uastack/codec/ExtensionObjectCodec.h"

namespace UaClientSdk {

using namespace uastack;
using namespace uastack::services;

namespace {

std::atomic<OpcUa_UInt32> g_nextConnectionId{1};

UaByteString randomNonce(size_t len) {
    std::vector<OpcUa_Byte> bytes(len);
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::getrandom(bytes.data() + got, len - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return UaByteString(std::move(bytes));
}

// The user token policy of the given type that the server offers on the endpoint of our policy and mode.
const UaUserTokenPolicy* findTokenPolicy(const std::vector<UaEndpointDescription>& endpoints,
                                         const std::string& policyUri, OpcUa_MessageSecurityMode mode,
                                         OpcUa_UserTokenType type) {
    for (const auto& ep : endpoints) {
        if (ep.SecurityPolicyUri.str() != policyUri || ep.SecurityMode != mode) continue;
        for (const auto& tp : ep.UserIdentityTokens)
            if (tp.TokenType == type) return &tp;
    }
    return nullptr;
}

// Channel failures after which the connection is gone.
bool connectionLost(OpcUa_StatusCode s, const SecureChannel& channel) {
    return OpcUa_IsBad(s) && !channel.isOpen();
}

}  // namespace

UaSession::UaSession() : m_connectionId(g_nextConnectionId++) {}

UaSession::~UaSession() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_channel.close();
}

bool UaSession::isConnected() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status == UaClient::Connected;
}

UaClient::ServerStatus UaSession::serverStatus() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

UaNodeId UaSession::sessionId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionId;
}

OpcUa_Double UaSession::revisedSessionTimeout() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_revisedTimeout;
}

void UaSession::setStatus(UaClient::ServerStatus status) {
    if (m_status == status) return;
    m_status = status;
    if (m_callback) m_callback->connectionStatusChanged(m_connectionId, status);
}

void UaSession::fillHeader(RequestHeader& header, const ServiceSettings& settings) {
    header.AuthenticationToken = m_authenticationToken;
    header.Timestamp = UaDateTime::now();
    header.RequestHandle = ++m_requestHandle;
    header.ReturnDiagnostics = settings.returnDiagnostics;
    header.AuditEntryId = settings.auditEntryId;
    header.TimeoutHint = settings.callTimeout ? settings.callTimeout : kDefaultCallTimeoutMs;
}

template <class Req, class Resp>
UaStatus UaSession::invoke(ServiceSettings& settings, Req& request, Resp& response) {
    if (m_status != UaClient::Connected || !m_channel.isOpen()) return OpcUa_BadServerNotConnected;
    fillHeader(request.Header, settings);
    const Deadline deadline = Deadline::in(request.Header.TimeoutHint);
    OpcUa_StatusCode s = m_channel.call(request, response, deadline);
    if (connectionLost(s, m_channel)) setStatus(UaClient::ConnectionErrorApiReconnect);
    if (s != OpcUa_Good) return s;
    settings.responseDiagnosticInfo = response.Header.ServiceDiagnostics;
    settings.responseStringTable = response.Header.StringTable;
    return response.Header.ServiceResult;
}

UaStatus UaSession::connect(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                            const SessionSecurityInfo& securityInfo, UaSessionCallback* callback) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_status == UaClient::Connected) return OpcUa_BadInvalidState;
    m_callback = callback;
    const Deadline deadline = Deadline::in(connectInfo.nConnectTimeout);
    UaStatus s = connectLocked(endpointUrl, connectInfo, securityInfo, deadline);
    if (s.isBad()) {
        m_channel.close();
        m_sessionId.clear();
        m_authenticationToken.clear();
        return s;
    }
    setStatus(UaClient::Connected);
    return s;
}

UaStatus UaSession::connectLocked(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                                  const SessionSecurityInfo& securityInfo, const Deadline& deadline) {
    m_endpointUrl = endpointUrl.str();
    SecureChannelSettings cs;
    cs.endpointUrl = m_endpointUrl;
    cs.security.securityPolicyUri = securityInfo.sSecurityPolicy.str();
    cs.security.securityMode = securityInfo.messageSecurityMode;
    cs.security.clientCertificate = securityInfo.clientCertificate;
    cs.security.clientPrivateKey = securityInfo.clientPrivateKey;
    cs.security.serverCertificate = securityInfo.serverCertificate;
    cs.requestedLifetimeMs = connectInfo.nSecureChannelLifetime;
    cs.limits.receiveBufferSize = connectInfo.nReceiveBufferSize;
    cs.limits.sendBufferSize = connectInfo.nSendBufferSize;
    cs.limits.maxMessageSize = connectInfo.nMaxMessageSize;
    cs.limits.maxChunkCount = connectInfo.nMaxChunkCount;

    // The server certificate is checked before any traffic when the policy needs it.
    if (cs.security.securityPolicyUri != kSecurityPolicyNone && securityInfo.doServerCertificateVerify &&
        securityInfo.serverCertificateValidator) {
        const UaStatus v = securityInfo.serverCertificateValidator(securityInfo.serverCertificate);
        if (v.isBad() && !(m_callback && m_callback->connectError(m_connectionId, UaClient::CertificateValidation, v,
                                                                   true)))
            return v;
    }

    OpcUa_StatusCode st = m_channel.open(cs, deadline);
    if (st != OpcUa_Good) return st;

    CreateSessionRequest create;
    ServiceSettings settings;
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    if (settings.callTimeout == 0) return OpcUa_BadTimeout;
    fillHeader(create.Header, settings);
    create.ClientDescription.ApplicationUri = connectInfo.sApplicationUri;
    create.ClientDescription.ProductUri = connectInfo.sProductUri;
    create.ClientDescription.ApplicationName = UaLocalizedText(UaString(), connectInfo.sApplicationName);
    create.ClientDescription.ApplicationType = connectInfo.applicationType;
    create.EndpointUrl = endpointUrl;
    create.SessionName = connectInfo.sSessionName.isEmpty() ? connectInfo.sApplicationName : connectInfo.sSessionName;
    create.ClientNonce = randomNonce(32);
    create.ClientCertificate = securityInfo.clientCertificate;
    create.RequestedSessionTimeout = std::max(connectInfo.nSessionTimeout, kMinSessionTimeoutMs);
    create.MaxResponseMessageSize = connectInfo.nMaxMessageSize;
    CreateSessionResponse created;
    st = m_channel.call(create, created, deadline);
    if (st != OpcUa_Good) return st;
    if (OpcUa_IsBad(created.Header.ServiceResult)) return created.Header.ServiceResult;
    m_sessionId = created.SessionId;
    m_authenticationToken = created.AuthenticationToken;
    m_revisedTimeout = created.RevisedSessionTimeout;
    return activate(securityInfo, connectInfo, created.ServerEndpoints, deadline);
}

UaStatus UaSession::activate(const SessionSecurityInfo& securityInfo, const SessionConnectInfo& connectInfo,
                             const std::vector<UaEndpointDescription>& endpoints, const Deadline& deadline) {
    ActivateSessionRequest req;
    ServiceSettings settings;
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    if (settings.callTimeout == 0) return OpcUa_BadTimeout;
    fillHeader(req.Header, settings);
    req.LocaleIds = connectInfo.localeIds;
    const std::string policy = securityInfo.sSecurityPolicy.str();
    if (securityInfo.userIdentityType() == UserIdentityType::Anonymous) {
        UaAnonymousIdentityToken token;
        const UaUserTokenPolicy* tp =
            findTokenPolicy(endpoints, policy, securityInfo.messageSecurityMode, OpcUa_UserTokenType_Anonymous);
        token.PolicyId = tp ? tp->PolicyId : UaString("anonymous");
        req.UserIdentityToken = codec::toExtensionObject(token);
    } else {
        const UaUserTokenPolicy* tp =
            findTokenPolicy(endpoints, policy, securityInfo.messageSecurityMode, OpcUa_UserTokenType_UserName);
        if (!tp) return OpcUa_BadIdentityTokenInvalid;
        // A password is only sent encrypted with the server certificate under the token's security policy,
        // which needs the signing and encrypting policies; until the channel has them, user names are refused.
        return OpcUa_BadSecurityPolicyRejected;
    }
    ActivateSessionResponse resp;
    OpcUa_StatusCode st = m_channel.call(req, resp, deadline);
    if (st != OpcUa_Good) return st;
    return resp.Header.ServiceResult;
}

UaStatus UaSession::disconnect(ServiceSettings& serviceSettings, OpcUa_Boolean deleteSubscriptions) {
    std::lock_guard<std::mutex> guard(m_lock);
    UaStatus result = OpcUa_Good;
    if (m_status == UaClient::Connected && m_channel.isOpen()) {
        CloseSessionRequest req;
        req.DeleteSubscriptions = deleteSubscriptions != 0;
        CloseSessionResponse resp;
        result = invoke(serviceSettings, req, resp);
    } else if (m_status != UaClient::Disconnected) {
        result = OpcUa_BadServerNotConnected;
    }
    m_channel.close();
    m_sessionId.clear();
    m_authenticationToken.clear();
    setStatus(UaClient::Disconnected);
    return result;
}

UaStatus UaSession::read(ServiceSettings& serviceSettings, OpcUa_Double maxAge,
                         OpcUa_TimestampsToReturn timestampsToReturn, const UaReadValueIds& nodesToRead,
                         UaDataValues& values, UaDiagnosticInfos& diagnosticInfos) {
    std::lock_guard<std::mutex> guard(m_lock);
    ReadRequest req;
    req.MaxAge = maxAge;
    req.TimestampsToReturn = timestampsToReturn;
    req.NodesToRead = nodesToRead;
    ReadResponse resp;
    UaStatus s = invoke(serviceSettings, req, resp);
    values = std::move(resp.Results);
    diagnosticInfos = std::move(resp.DiagnosticInfos);
    return s;
}

UaStatus UaSession::write(ServiceSettings& serviceSettings, const UaWriteValues& nodesToWrite,
                          UaStatusCodeArray& results, UaDiagnosticInfos& diagnosticInfos) {
    std::lock_guard<std::mutex> guard(m_lock);
    WriteRequest req;
    req.NodesToWrite = nodesToWrite;
    WriteResponse resp;
    UaStatus s = invoke(serviceSettings, req, resp);
    results = std::move(resp.Results);
    diagnosticInfos = std::move(resp.DiagnosticInfos);
    return s;
}

UaStatus UaSession::call(ServiceSettings& serviceSettings, const CallIn& callRequest, CallOut& results) {
    std::lock_guard<std::mutex> guard(m_lock);
    CallRequest req;
    req.MethodsToCall.resize(1);
    req.MethodsToCall[0].ObjectId = callRequest.objectId;
    req.MethodsToCall[0].MethodId = callRequest.methodId;
    req.MethodsToCall[0].InputArguments = callRequest.inputArguments;
    CallResponse resp;
    results = CallOut();
    UaStatus s = invoke(serviceSettings, req, resp);
    if (s.isBad()) return s;
    if (resp.Results.size() != 1) return OpcUa_BadUnknownResponse;
    UaCallMethodResult& r = resp.Results[0];
    results.callResult = r.StatusCode;
    results.inputArgumentResults = std::move(r.InputArgumentResults);
    results.inputArgumentDiagnosticInfos = std::move(r.InputArgumentDiagnosticInfos);
    results.outputArguments = std::move(r.OutputArguments);
    return results.callResult;
}

UaStatus UaSession::registerNodes(ServiceSettings& serviceSettings, const UaNodeIdArray& nodesToRegister,
                                  UaNodeIdArray& registeredNodesIds) {
    std::lock_guard<std::mutex> guard(m_lock);
    RegisterNodesRequest req;
    req.NodesToRegister = nodesToRegister;
    RegisterNodesResponse resp;
    UaStatus s = invoke(serviceSettings, req, resp);
    registeredNodesIds = std::move(resp.RegisteredNodeIds);
    return s;
}

UaStatus UaSession::unregisterNodes(ServiceSettings& serviceSettings, const UaNodeIdArray& nodesToUnregister) {
    std::lock_guard<std::mutex> guard(m_lock);
    UnregisterNodesRequest req;
    req.NodesToUnregister = nodesToUnregister;
    UnregisterNodesResponse resp;
    return invoke(serviceSettings, req, resp);
}

UaStatus UaSession::historyUpdateData(ServiceSettings& serviceSettings, const UaUpdateDataDetailsArray& updateDataDetails,
                                      UaHistoryUpdateResults& results, UaDiagnosticInfos& diagnosticInfos) {
    std::lock_guard<std::mutex> guard(m_lock);
    HistoryUpdateRequest req;
    req.HistoryUpdateDetails.reserve(updateDataDetails.size());
    for (const auto& details : updateDataDetails) req.HistoryUpdateDetails.push_back(codec::toExtensionObject(details));
    HistoryUpdateResponse resp;
    UaStatus s = invoke(serviceSettings, req, resp);
    results = std::move(resp.Results);
    diagnosticInfos = std::move(resp.DiagnosticInfos);
    return s;
}

}  // namespace UaClientSdk
