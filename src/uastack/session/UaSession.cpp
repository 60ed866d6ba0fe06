#include "uastack/session/UaSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include "uastack/codec/ExtensionObjectCodec.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaSessionSignature.h"
#include "uastack/session/ServerEndpoints.h"
#include "uastack/session/SessionIdentity.h"
#include "uastack/trace/UaTrace.h"

namespace UaClientSdk {

using namespace uastack;
using namespace uastack::services;

namespace {

std::atomic<OpcUa_UInt32> g_nextConnectionId{1};

// A fresh random nonce; false (and no nonce) when the random generator fails, which must fail the operation
// rather than send a predictable nonce.
bool randomNonce(size_t len, UaByteString& nonce) {
    UaBytes bytes;
    if (UaCrypto::randomBytes(len, bytes) != OpcUa_Good) return false;
    nonce = UaByteString(bytes.data(), bytes.size());
    return true;
}

// Servers must send at least this many bytes of nonce in CreateSession.
constexpr size_t kMinSessionNonceLength = 32;

UaBytes bytesOf(const UaByteString& s) { return UaBytes(s.bytes().begin(), s.bytes().end()); }

// Channel failures after which the connection is gone.
bool connectionLost(OpcUa_StatusCode s, const SecureChannel& channel) {
    return OpcUa_IsBad(s) && !channel.isOpen();
}

// A visit of the keep-alive thread that finds the session in a call comes back after this.
constexpr std::chrono::milliseconds kBusyRevisit{1000};
// How soon an awaited answer (keep-alive, renewal) is looked for again.
constexpr std::chrono::milliseconds kAnswerRevisit{1000};
// Sending a keep-alive or renewal waits at most this long for room in the socket.
constexpr OpcUa_UInt32 kKeepAliveSendMs = 1000;
// Keep-alives never follow each other faster than this, whatever time-out a server revises to.
constexpr std::chrono::milliseconds kShortestKeepAlive{50};
// Nor slower than this: servers also drop a connection on which nothing arrives for a limit of their own,
// whatever the session time-out (a few minutes is common), so a long session time-out alone is no guide.
constexpr std::chrono::milliseconds kLongestKeepAlive{10000};

// Service results of a keep-alive by which the server says the session is gone.
bool sessionGone(OpcUa_StatusCode s) {
    return s == OpcUa_BadSessionIdInvalid || s == OpcUa_BadSessionClosed || s == OpcUa_BadSessionNotActivated;
}

// The keep-alive request: the server's state (ServerStatus_State), no time stamps.
ReadRequest keepAliveRead() {
    ReadRequest req;
    req.TimestampsToReturn = OpcUa_TimestampsToReturn_Neither;
    UaReadValueId state;
    state.NodeId = UaNodeId(2259, 0);
    state.AttributeId = OpcUa_Attributes_Value;
    req.NodesToRead.push_back(state);
    return req;
}

}  // namespace

UaSession::UaSession() : m_connectionId(g_nextConnectionId++) {}

UaSession::~UaSession() {
    SessionKeepAlive::instance().remove(this);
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

UaByteString UaSession::serverCertificate() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serverCertificate;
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
UaStatus UaSession::invoke(ServiceSettings& settings, Req& request, Resp& response, bool* received) {
    if (received) *received = false;
    if (m_status != UaClient::Connected || !m_channel.isOpen()) {
        // A keep-alive found the connection gone since the last call; the owner hears it now, on its thread.
        if (m_status == UaClient::Connected) setStatus(UaClient::ConnectionErrorApiReconnect);
        return OpcUa_BadServerNotConnected;
    }
    fillHeader(request.Header, settings);
    const Deadline deadline = Deadline::in(request.Header.TimeoutHint);
    OpcUa_StatusCode s = m_channel.call(request, response, deadline);
    if (connectionLost(s, m_channel)) setStatus(UaClient::ConnectionErrorApiReconnect);
    const OpcUa_StatusCode result = s != OpcUa_Good ? s : response.Header.ServiceResult;
    // The status name is looked up only for a line that is written.
    const UaTraceLevel level = OpcUa_IsBad(result) ? UaTraceLevel::Errors : UaTraceLevel::InterfaceCall;
    if (UaTrace::isTraceOn(level))
        UaTrace::trace(level, "Session %u: %s: %s", m_connectionId, Req::description().name,
                       OpcUa_StatusCodeName(result));
    if (s != OpcUa_Good) return s;
    if (received) *received = true;
    settings.responseDiagnosticInfo = std::move(response.Header.ServiceDiagnostics);
    settings.responseStringTable = std::move(response.Header.StringTable);
    return response.Header.ServiceResult;
}

UaStatus UaSession::connect(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                            const SessionSecurityInfo& securityInfo, UaSessionCallback* callback) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_status == UaClient::Connected) return OpcUa_BadInvalidState;
    m_callback = callback;
    const Deadline deadline = Deadline::in(connectInfo.nConnectTimeout);
    UaTrace::trace(UaTraceLevel::Info, "Session %u: connect to %s, policy %s, mode %d, identity %s", m_connectionId,
                   endpointUrl.toUtf8(), securityInfo.sSecurityPolicy.toUtf8(),
                   static_cast<int>(securityInfo.messageSecurityMode),
                   securityInfo.userIdentityType() == UserIdentityType::UserName ? "user name" : "anonymous");
    UaStatus s = connectLocked(endpointUrl, connectInfo, securityInfo, deadline);
    if (!s.isBad() && !SessionKeepAlive::instance().add(this, nextKeepAliveVisit(Clock::now()))) {
        // A session nothing keeps alive would expire unseen between the owner's calls: it is closed at the
        // server rather than left there until its time-out, and the connect fails for want of a resource.
        closeUnusedSession(deadline);
        s = OpcUa_BadResourceUnavailable;
    }
    if (s.isBad()) {
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: connect failed: %s", m_connectionId,
                       OpcUa_StatusCodeName(s.code()));
        m_channel.close();
        m_sessionId.clear();
        m_authenticationToken.clear();
        return s;
    }
    UaTrace::trace(UaTraceLevel::Info, "Session %u: connected", m_connectionId);
    setStatus(UaClient::Connected);
    return s;
}

void UaSession::closeUnusedSession(const Deadline& deadline) {
    CloseSessionRequest req;
    req.DeleteSubscriptions = true;
    ServiceSettings settings;
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    // A connect that used up its time leaves the server to end the session by its time-out.
    if (settings.callTimeout == 0 || !m_channel.isOpen()) return;
    fillHeader(req.Header, settings);
    CloseSessionResponse resp;
    m_channel.call(req, resp, deadline);
}

OpcUa_Double UaSession::sessionTimeoutMs() const {
    // A server that revised nothing (0) keeps what we asked for.
    return m_revisedTimeout > 0 ? m_revisedTimeout : m_requestedTimeout;
}

Clock::duration UaSession::keepAliveInterval() const {
    const auto third = std::chrono::milliseconds(static_cast<int64_t>(std::min(sessionTimeoutMs(), 1e12) / 3));
    return std::clamp<Clock::duration>(third, kShortestKeepAlive, kLongestKeepAlive);
}

Clock::duration UaSession::answerBound() const {
    const OpcUa_Double boundMs = std::min<OpcUa_Double>(sessionTimeoutMs(), kDefaultCallTimeoutMs);
    return std::chrono::milliseconds(static_cast<int64_t>(boundMs));
}

Clock::time_point UaSession::nextKeepAliveVisit(Clock::time_point now) const {
    Clock::time_point next = m_channel.awaitsRenewal() ? Clock::time_point::max() : m_channel.renewalDue();
    if (!m_channel.awaitsPosted()) next = std::min(next, m_channel.lastRequestSent() + keepAliveInterval());
    const Clock::time_point unanswered = m_channel.oldestUnanswered();
    // An answer that is awaited is looked for every so often, and its absence noticed once the bound has passed.
    if (unanswered != Clock::time_point::max())
        next = std::min({next, now + kAnswerRevisit, unanswered + answerBound()});
    return std::max(next, now + kShortestKeepAlive);
}

KeepAliveVisit UaSession::keepAlive(Clock::time_point now) {
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    // A call holds the session: its own request keeps the session alive and renews the token when due.
    if (!guard.owns_lock()) return {true, now + kBusyRevisit};
    if (m_status != UaClient::Connected || !m_channel.isOpen()) return {false, now};

    // Nothing here waits on the server: requests are posted, and their answers taken once they have come. Of an
    // answer that has begun to arrive, what has come is taken; the rest is looked for at a later visit.
    ReadResponse answer;
    bool collected = false;
    const OpcUa_StatusCode s = m_channel.collectAnswers(answer, Deadline(now), &collected);
    const OpcUa_StatusCode result = collected && s == OpcUa_Good ? answer.Header.ServiceResult : s;
    OpcUa_StatusCode failure = OpcUa_Good;
    if (!m_channel.isOpen() || (collected && sessionGone(result))) failure = result;
    if (failure == OpcUa_Good && Clock::now() - m_channel.oldestUnanswered() >= answerBound()) {
        // A server that answers nothing within the bound is taken for gone: the owner's next call fails at once
        // instead of waiting out its time-out, and the thread stops visiting the session.
        failure = OpcUa_BadTimeout;
        m_channel.drop();
    }
    if (failure == OpcUa_Good && now >= m_channel.renewalDue()) {
        // The server is told how long the answer is really awaited, not how long its sending may take.
        const auto answerWithin = std::chrono::duration_cast<std::chrono::milliseconds>(answerBound()).count();
        const OpcUa_StatusCode r =
            m_channel.postRenewal(Deadline::in(kKeepAliveSendMs), static_cast<OpcUa_UInt32>(answerWithin));
        if (r != OpcUa_Good) failure = r;
    }
    const bool idle = now - m_channel.lastRequestSent() >= keepAliveInterval();
    if (failure == OpcUa_Good && !m_channel.awaitsPosted() && idle) {
        ReadRequest req = keepAliveRead();
        ServiceSettings settings;
        fillHeader(req.Header, settings);
        const OpcUa_StatusCode p = m_channel.post<ReadResponse>(req, Deadline::in(kKeepAliveSendMs));
        if (p != OpcUa_Good) failure = p;
    }
    if (failure == OpcUa_Good) return {true, nextKeepAliveVisit(Clock::now())};

    UaTrace::trace(UaTraceLevel::Errors, "Session %u: keep-alive: %s", m_connectionId,
                   OpcUa_StatusCodeName(failure));
    UaSessionCallback* callback = m_callback;
    const OpcUa_UInt32 id = m_connectionId;
    guard.unlock();
    // A stop of the whole stack is no news to the owner.
    if (callback && failure != OpcUa_BadShutdown) callback->keepAliveFailed(id, failure);
    return {false, now};
}

UaStatus UaSession::connectLocked(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                                  const SessionSecurityInfo& securityInfo, const Deadline& deadline) {
    m_endpointUrl = endpointUrl.str();
    SecureChannelSettings cs;
    cs.endpointUrl = m_endpointUrl;
    cs.security.securityPolicyUri = securityInfo.sSecurityPolicy.str();
    cs.security.securityMode = securityInfo.messageSecurityMode;
    cs.security.clientCertificate = securityInfo.clientCertificate;
    cs.security.clientKey = securityInfo.clientKey;
    cs.security.clientPrivateKey = securityInfo.clientPrivateKey;
    cs.security.serverCertificate = securityInfo.serverCertificate;
    cs.requestedLifetimeMs = connectInfo.nSecureChannelLifetime;
    cs.limits.receiveBufferSize = connectInfo.nReceiveBufferSize;
    cs.limits.sendBufferSize = connectInfo.nSendBufferSize;
    cs.limits.maxMessageSize = connectInfo.nMaxMessageSize;
    cs.limits.maxChunkCount = connectInfo.nMaxChunkCount;

    m_serverCertificate = securityInfo.serverCertificate;
    m_serverEndpoints.clear();
    const UaSecurityPolicy* policy = uaFindChannelSecurityPolicy(cs.security.securityPolicyUri);
    if (!policy) {
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: security policy %s is not supported", m_connectionId,
                       cs.security.securityPolicyUri.c_str());
        return OpcUa_BadSecurityPolicyRejected;
    }
    const bool secured = !policy->isNone();
    const bool signs = cs.security.securityMode == OpcUa_MessageSecurityMode_Sign ||
                       cs.security.securityMode == OpcUa_MessageSecurityMode_SignAndEncrypt;
    if (secured != signs || (!secured && cs.security.securityMode != OpcUa_MessageSecurityMode_None))
        return OpcUa_BadSecurityModeRejected;
    if (secured && (securityInfo.clientCertificate.size() == 0 ||
                    (!securityInfo.clientKey.isValid() && securityInfo.clientPrivateKey.size() == 0))) {
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: policy %s needs our certificate and key; none loaded",
                       m_connectionId, cs.security.securityPolicyUri.c_str());
        return OpcUa_BadCertificateInvalid;
    }
    // A secured channel is opened with the server certificate, and a password on a channel without security is
    // encrypted with it: either way it comes from the endpoint we chose and is checked before it is used.
    const bool userToken = securityInfo.userIdentityType() == UserIdentityType::UserName;
    if (secured || userToken) {
        const OpcUa_StatusCode f = chooseServerEndpoint(securityInfo, deadline);
        if (f != OpcUa_Good) return f;
    }
    cs.security.serverCertificate = m_serverCertificate;

    OpcUa_StatusCode st = m_channel.open(cs, deadline);
    if (st != OpcUa_Good) return st;

    CreateSessionRequest create;
    ServiceSettings settings;
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    if (settings.callTimeout == 0) return OpcUa_BadTimeout;
    fillHeader(create.Header, settings);
    create.ClientDescription.ApplicationUri = connectInfo.sApplicationUri;
    if (secured && connectInfo.sApplicationUri.isEmpty()) {
        // Servers insist that it equals the URI of the certificate we present.
        const UaPkiCertificate own = UaPkiCertificate::fromDER(bytesOf(securityInfo.clientCertificate));
        create.ClientDescription.ApplicationUri = UaString(own.subjectAltNameUri());
    }
    create.ClientDescription.ProductUri = connectInfo.sProductUri;
    create.ClientDescription.ApplicationName = UaLocalizedText(UaString(), connectInfo.sApplicationName);
    create.ClientDescription.ApplicationType = connectInfo.applicationType;
    create.EndpointUrl = endpointUrl;
    create.SessionName = connectInfo.sSessionName.isEmpty() ? connectInfo.sApplicationName : connectInfo.sSessionName;
    if (!randomNonce(std::max(policy->sessionNonceLength, kMinSessionNonceLength), create.ClientNonce))
        return OpcUa_BadInternalError;
    create.ClientCertificate = securityInfo.clientCertificate;
    create.RequestedSessionTimeout = std::max(connectInfo.nSessionTimeout, kMinSessionTimeoutMs);
    m_requestedTimeout = create.RequestedSessionTimeout;
    create.MaxResponseMessageSize = connectInfo.nMaxMessageSize;
    CreateSessionResponse created;
    st = m_channel.call(create, created, deadline);
    if (st != OpcUa_Good) return st;
    if (OpcUa_IsBad(created.Header.ServiceResult)) return created.Header.ServiceResult;
    if ((secured || userToken) && static_cast<size_t>(created.ServerNonce.size()) < kMinSessionNonceLength) {
        // The nonce goes into our signature and into the encrypted password: a short one weakens both.
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: CreateSession's server nonce has %d bytes", m_connectionId,
                       created.ServerNonce.size());
        return OpcUa_BadNonceInvalid;
    }
    m_sessionId = created.SessionId;
    m_authenticationToken = created.AuthenticationToken;
    m_revisedTimeout = created.RevisedSessionTimeout;
    UaTrace::trace(UaTraceLevel::Info, "Session %u: CreateSession done, session %s, timeout %.0f ms", m_connectionId,
                   m_sessionId.toString().c_str(), m_revisedTimeout);
    if (!m_serverEndpoints.empty()) {
        // The endpoints we chose from came over a channel without security; CreateSession's (signed on a secured
        // channel) must agree with them, or someone changed them on the way.
        const OpcUa_StatusCode c = compareServerEndpoints(m_serverEndpoints, created.ServerEndpoints);
        if (c != OpcUa_Good) {
            UaTrace::trace(UaTraceLevel::Errors, "Session %u: CreateSession's endpoints differ from GetEndpoints'",
                           m_connectionId);
            return c;
        }
    }
    if (secured) {
        // The server proves it holds the key of the certificate the channel was opened with.
        const UaPkiCertificate sent = UaPkiCertificate::fromDER(bytesOf(created.ServerCertificate));
        const UaPkiCertificate used = UaPkiCertificate::fromDER(bytesOf(m_serverCertificate));
        if (sent.isNull() || sent.toDER() != used.toDER()) return OpcUa_BadCertificateInvalid;
        UaSessionSignature signature;
        signature.algorithm = created.ServerSignature.Algorithm.str();
        signature.signature = bytesOf(created.ServerSignature.Signature);
        const std::uint32_t v = uaVerifySessionSignature(*policy, used, bytesOf(securityInfo.clientCertificate),
                                                         bytesOf(create.ClientNonce), signature);
        if (v != OpcUa_Good) return v;
    } else if (created.ServerCertificate.size() != 0 && m_serverCertificate.size() != 0 &&
               !sameLeafCertificate(created.ServerCertificate, m_serverCertificate)) {
        // Only the checked certificate of the chosen endpoint ever encrypts a password.
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: CreateSession names another server certificate",
                       m_connectionId);
        return OpcUa_BadCertificateInvalid;
    }
    return activate(securityInfo, connectInfo, created, deadline);
}

OpcUa_StatusCode UaSession::chooseServerEndpoint(const SessionSecurityInfo& securityInfo, const Deadline& deadline) {
    OpcUa_StatusCode s = fetchServerEndpoints(m_endpointUrl, deadline, m_serverEndpoints);
    if (OpcUa_IsBad(s)) return s;
    const UaEndpointDescription* chosen =
        findEndpoint(m_serverEndpoints, securityInfo.sSecurityPolicy.str(), securityInfo.messageSecurityMode);
    if (!chosen) {
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: the server offers no endpoint for policy %s, mode %d",
                       m_connectionId, securityInfo.sSecurityPolicy.toUtf8(),
                       static_cast<int>(securityInfo.messageSecurityMode));
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (static_cast<size_t>(chosen->ServerCertificate.size()) > kUaMaxCertificateBytes) {
        // Refused before any check, and not offered to the owner: nothing of it is looked at or kept.
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: the endpoint's certificate has %d bytes, more than %zu",
                       m_connectionId, chosen->ServerCertificate.size(), kUaMaxCertificateBytes);
        return OpcUa_BadCertificateInvalid;
    }
    if (securityInfo.serverCertificate.size() != 0 &&
        !sameLeafCertificate(securityInfo.serverCertificate, chosen->ServerCertificate)) {
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: the endpoint's certificate is not the one configured",
                       m_connectionId);
        return OpcUa_BadCertificateInvalid;
    }
    m_serverCertificate = chosen->ServerCertificate;
    if (m_serverCertificate.size() == 0 || !securityInfo.doServerCertificateVerify) return OpcUa_Good;
    // Trusted, then issued to the host we connect to and to the application the endpoint names. Each failing
    // check goes to the owner, who may override it; the first one kept fails the connect.
    const std::function<OpcUa_StatusCode()> checks[] = {
        [&] { return securityInfo.verifyServerCertificate(m_serverCertificate); },
        [&] { return checkCertificateHostName(m_serverCertificate, m_endpointUrl); },
        [&] { return checkCertificateUri(m_serverCertificate, chosen->Server.ApplicationUri); },
    };
    for (const auto& check : checks) {
        const OpcUa_StatusCode v = check();
        if (!OpcUa_IsBad(v)) continue;
        UaTrace::trace(UaTraceLevel::Errors, "Session %u: server certificate not accepted: %s", m_connectionId,
                       OpcUa_StatusCodeName(v));
        if (!(m_callback && m_callback->connectError(m_connectionId, UaClient::CertificateValidation, v, true)))
            return v;
        UaTrace::trace(UaTraceLevel::Warning, "Session %u: certificate failure overridden by the owner",
                       m_connectionId);
    }
    return OpcUa_Good;
}

UaStatus UaSession::activate(const SessionSecurityInfo& securityInfo, const SessionConnectInfo& connectInfo,
                             const CreateSessionResponse& created, const Deadline& deadline) {
    ActivateSessionRequest req;
    ServiceSettings settings;
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    if (settings.callTimeout == 0) return OpcUa_BadTimeout;
    fillHeader(req.Header, settings);
    req.LocaleIds = connectInfo.localeIds;
    const UaSecurityPolicy* policy = uaFindChannelSecurityPolicy(securityInfo.sSecurityPolicy.str());
    if (policy && !policy->isNone()) {
        UaPkiRsaKeyPair key = securityInfo.clientKey;
        if (!key.isValid()) {
            std::string pem(securityInfo.clientPrivateKey.bytes().begin(), securityInfo.clientPrivateKey.bytes().end());
            key = UaPkiRsaKeyPair::fromPEM(pem);
            uaSecureWipe(pem);
        }
        UaSessionSignature signature;
        const std::uint32_t s = uaSignSessionData(*policy, key, bytesOf(created.ServerCertificate),
                                                  bytesOf(created.ServerNonce), signature);
        if (s != OpcUa_Good) return s;
        req.ClientSignature.Algorithm = UaString(signature.algorithm);
        req.ClientSignature.Signature = UaByteString(signature.signature.data(), signature.signature.size());
    }
    OpcUa_StatusCode st = buildIdentityToken(securityInfo, created.ServerEndpoints, m_serverCertificate,
                                             created.ServerNonce, req.UserIdentityToken);
    if (st != OpcUa_Good) return st;
    ActivateSessionResponse resp;
    st = m_channel.call(req, resp, deadline);
    uaSecureWipe(req.UserIdentityToken.body.bytes());  // the password, encrypted or for an encrypting channel
    if (st != OpcUa_Good) return st;
    if (resp.Header.ServiceResult == OpcUa_Good)
        UaTrace::trace(UaTraceLevel::Info, "Session %u: ActivateSession done", m_connectionId);
    return resp.Header.ServiceResult;
}

UaStatus UaSession::disconnect(ServiceSettings& serviceSettings, OpcUa_Boolean deleteSubscriptions) {
    SessionKeepAlive::instance().remove(this);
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
    ReadRequestOut req;
    req.MaxAge = maxAge;
    req.TimestampsToReturn = timestampsToReturn;
    req.NodesToRead.items = &nodesToRead;
    ReadResponseIn resp;
    resp.Results.items = &values;
    resp.DiagnosticInfos.items = &diagnosticInfos;
    bool received = false;
    UaStatus s = invoke(serviceSettings, req, resp, &received);
    if (!received) {
        // Nothing or only part of a response was decoded into them: no stale or partial results.
        values.clear();
        diagnosticInfos.clear();
    }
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
