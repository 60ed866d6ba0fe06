/*
 * Sets up, opens and closes the session object's one client session to its server. Each configure
 * call first drops any current session under the server lock, so a session always runs with the
 * settings it connected with. Connect builds the security settings from the PKI store, picks the
 * user identity, announces the application URI of its own certificate and connects. A failed
 * connect starts the suspension and is turned into a result code. A flag shared by all objects
 * lets the stop of the process refuse every later connect and close a session that one in progress
 * made meanwhile.
 */
#include "opcua/CPdOpcServerUa.h"

#include <atomic>

#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/ConnectMapping.h"
#include "opcua/PkiStore.h"
#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiCertificate.h"

using UaClientSdk::SessionSecurityInfo;
using UaClientSdk::UaSession;

namespace {

// Bounds how long the close in CloseSession waits for the server.
constexpr OpcUa_UInt32 kCallTimeoutMs = 10000;

// One flag for every session object, so a single RefuseConnects stops them all; atomic because
// objects read it under their own locks only.
std::atomic<bool> g_connectsRefused{false};

// A Bad result is only logged: the caller drops its reference to the session either way, so a
// failed close leaves nothing behind in this object.
void CloseSession(UaSession& session) {
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaStatus status = session.disconnect(settings, OpcUa_True);
    if (status.isBad()) g_Logger.Log(1, "** UaSession::disconnect failed! **********************\n");
}

}  // namespace

// Defaults until a PLC configure call sets the session and connect time-outs: session 1200000 ms
// (20 minutes), secure channel 3600000 ms (one hour), connect 5000 ms. Configure leaves all of
// them as they are.
CPdOpcServerUa::CPdOpcServerUa() {
    m_connectSettings.applicationType = OpcUa_ApplicationType_Client;
    m_connectSettings.nSessionTimeout = 1200000;
    m_connectSettings.localeIds = {UaString("en")};
    m_connectSettings.nSecureChannelLifetime = 3600000;
    m_connectSettings.nConnectTimeout = 5000;
    InitializeCriticalSection(&m_csHandles);
    InitializeCriticalSection(&m_csRegistrations);
    g_Logger.Log(4, "**CPdOpcServerUa");
}

CPdOpcServerUa::~CPdOpcServerUa() {
    g_Logger.Log(4, "~CPdOpcServerUa");
    // The session is closed before the password is wiped and the handle records are freed.
    Disconnect();
    uaSecureWipe(m_strPassword);
    // Handles still open are dropped without UnregisterNodes: the session that registered them is gone.
    DropHandles();
    DeleteCriticalSection(&m_csRegistrations);
    DeleteCriticalSection(&m_csHandles);
}

HRESULT CPdOpcServerUa::Configure(const std::string& name, const std::string& url, const std::string& securityPolicy,
                                  const std::string& mode, DWORD timeSuspendMs) {
    CPdOpcScopedLock lock(&m_cs);
    // Disconnecting first also keeps the name and URL steady for keepAliveFailed, which reads them
    // without the lock. The user identity is left as it was.
    Disconnect();
    m_strUrl = url;
    m_strName = name;
    m_dwTimeSuspend = timeSuspendMs;
    m_strSecurityPolicy = securityPolicy;
    m_nMessageSecurityMode = MessageSecurityModeFromText(mode);
    return S_OK;
}

// Takes no lock itself: both callers hold m_cs, and the Disconnect inside takes it again on the
// same thread.
void CPdOpcServerUa::ConfigurePlcCommon(const std::string& url, const std::string& applicationName, DWORD mode,
                                        const std::string& securityPolicy, DWORD connectTimeoutMs,
                                        DWORD sessionTimeoutMs, DWORD timeSuspendMs) {
    Disconnect();
    m_strUrl = url;
    m_strName = "InternalSessionObject";
    m_dwTimeSuspend = timeSuspendMs;
    m_strSecurityPolicy = securityPolicy;
    m_nMessageSecurityMode = MessageSecurityModeFromPlc(mode);
    m_connectSettings.sApplicationName = UaString(applicationName);
    m_connectSettings.nConnectTimeout = connectTimeoutMs;
    // The session time-out is a floating-point number of milliseconds in the connect settings.
    m_connectSettings.nSessionTimeout = static_cast<OpcUa_Double>(sessionTimeoutMs);
}

HRESULT CPdOpcServerUa::ConfigureForPlc(const std::string& url, const std::string& applicationName, DWORD mode,
                                        const std::string& securityPolicy, DWORD connectTimeoutMs,
                                        DWORD sessionTimeoutMs, DWORD timeSuspendMs) {
    CPdOpcScopedLock lock(&m_cs);
    ConfigurePlcCommon(url, applicationName, mode, securityPolicy, connectTimeoutMs, sessionTimeoutMs, timeSuspendMs);
    // Anonymous from now on: stored credentials of an earlier user configuration are wiped rather
    // than kept.
    m_nUserIdentityType = 0;
    uaSecureWipe(m_strUserName);
    uaSecureWipe(m_strPassword);
    return S_OK;
}

HRESULT CPdOpcServerUa::ConfigureForPlcWithUser(const std::string& url, const std::string& applicationName,
                                                DWORD identityType, const std::string& userName,
                                                const std::string& password, DWORD mode,
                                                const std::string& securityPolicy, DWORD connectTimeoutMs,
                                                DWORD sessionTimeoutMs, DWORD timeSuspendMs) {
    CPdOpcScopedLock lock(&m_cs);
    ConfigurePlcCommon(url, applicationName, mode, securityPolicy, connectTimeoutMs, sessionTimeoutMs, timeSuspendMs);
    m_nUserIdentityType = identityType;
    m_strUserName = userName;
    // The old password is wiped before the assignment, which might otherwise leave it in memory it
    // frees or reuses.
    uaSecureWipe(m_strPassword);
    m_strPassword = password;
    return S_OK;
}

void CPdOpcServerUa::RefuseConnects() { g_connectsRefused = true; }

HRESULT CPdOpcServerUa::Connect() {
    CPdOpcScopedLock lock(&m_cs);
    // The checks run in this order, so a suspended object answers PDOPC_E_SUSPENDED even while
    // connected or while connects are refused.
    if (IsSuspended()) return PDOPC_E_SUSPENDED;
    if (m_pSession) return PDOPC_E_ALREADY_CONNECTED;
    // No connect runs once the stop has begun, so none failed: the command logs its own failure.
    if (g_connectsRefused) return PDOPC_E_CONNECT_FAILED;

    std::shared_ptr<UaSession> session;
    try {
        session = std::make_shared<UaSession>();
    } catch (const std::bad_alloc&) {
        // A failed allocation returns without starting the suspension.
        return PDOPC_E_CONNECT_FAILED;
    }
    SessionSecurityInfo security;
    // Its result is looked at only after the identity is chosen, so an invalid identity type wins
    // over a PKI failure. Neither of these early returns starts the suspension.
    const OpcUa_StatusCode setup = setupSecurity(security);
    // Policy and mode are set after setupSecurity, so they are the configured ones whatever it
    // filled in.
    security.sSecurityPolicy = UaString(m_strSecurityPolicy);
    security.messageSecurityMode = static_cast<OpcUa_MessageSecurityMode>(m_nMessageSecurityMode);
    if (m_nUserIdentityType == 0) {
        security.setAnonymousUserIdentity();
    } else if (m_nUserIdentityType == 1) {
        UaString password(m_strPassword);
        security.setUserPasswordUserIdentity(UaString(m_strUserName), password);
        password.wipe();
    } else {
        return PDOPC_E_INVALID_USER_IDENTITY;
    }
    // Raised when a certificate file could not be opened for want of descriptors or memory;
    // ConnectResultFromStatus maps it to PDOPC_E_CONNECT_COMMUNICATION rather than to a
    // certificate error.
    if (setup == OpcUa_BadResourceUnavailable) {
        g_Logger.Log(1, "** UaSession::connect failed! %x: no descriptor or memory left for the certificate files",
                     setup);
        return ConnectResultFromStatus(setup);
    }
    if (OpcUa_IsBad(setup)) {
        g_Logger.Log(1, "** setupSecurity failed! %x ******************************", setup);
        return PDOPC_E_CERTIFICATE;
    }

    GetServerCertificate(UaString(m_strUrl), security);
    const UaPkiCertificate own = UaPkiCertificate::fromDER(security.clientCertificate.data(),
                                                           static_cast<size_t>(security.clientCertificate.size()));
    // The session announces the URI from the subject alternative name of its own certificate, so
    // the two agree.
    m_connectSettings.sApplicationUri = UaString(own.subjectAltNameUri());

    UaStatus status = session->connect(UaString(m_strUrl), m_connectSettings, security, this);
    // Checked again after the connect returns, because the stop may have begun while it waited for
    // the server.
    if (!status.isBad() && g_connectsRefused) {
        // The stop began while the server made the session: it is closed here rather than used or left behind
        // on the server until its time-out, and the connect fails like one that the stop cut short.
        CloseSession(*session);
        status = OpcUa_BadShutdown;
    }
    // m_pSession is set only on success, so a failed connect leaves the object with no session.
    if (!status.isBad()) {
        m_pSession = std::move(session);
        return S_OK;
    }
    session.reset();
    // Every failure from here on, including the refused one (BadShutdown, which maps to
    // PDOPC_E_CONNECT_FAILED), starts the suspension.
    StartSuspend();
    g_Logger.Log(1, "** UaSession::connect failed! %x **********************", status.code());
    // The certificate that the server presented is saved into the rejected folder that
    // setupSecurity set for this connect.
    if (status.code() == OpcUa_BadCertificateUntrusted) {
        UaString path;
        SaveRejectedCertificate(security.serverCertificate, path, m_strRejectedFolder);
    }
    return ConnectResultFromStatus(status.code());
}

HRESULT CPdOpcServerUa::Disconnect() {
    CPdOpcScopedLock lock(&m_cs);
    if (!m_pSession) return S_OK;
    // The session is moved out before it is closed; service calls still holding their own
    // reference keep it alive until they return.
    std::shared_ptr<UaSession> session = std::move(m_pSession);
    m_pSession.reset();
    CloseSession(*session);
    return S_OK;
}

void CPdOpcServerUa::keepAliveFailed(OpcUa_UInt32, const UaStatus& status) {
    // No m_cs here: a Disconnect holds it while the stack waits for this call. The name is stable meanwhile: it
    // changes only in the configure calls, which disconnect first, and a disconnect waits for this call.
    g_Logger.Log(1, "** Keep-alive of %s (%s) failed! %x **********************", m_strName.c_str(),
                 m_strUrl.c_str(), status.code());
}

std::shared_ptr<UaSession> CPdOpcServerUa::GetSession() {
    CPdOpcScopedLock lock(&m_cs);
    return m_pSession;
}

void CPdOpcServerUa::FailService(const std::shared_ptr<UaSession>& failed) {
    CPdOpcScopedLock lock(&m_cs);
    // Compared by pointer: a null session, or one that a Disconnect or a new Connect has replaced,
    // is ignored. Disconnect takes m_cs again on the same thread.
    if (!failed || m_pSession != failed) return;
    StartSuspend();
    Disconnect();
}

std::string CPdOpcServerUa::GetUrl() {
    // A copy is returned under the lock, so a concurrent configure call cannot change the text
    // while it is read.
    CPdOpcScopedLock lock(&m_cs);
    return m_strUrl;
}

std::string CPdOpcServerUa::GetSecurityPolicy() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strSecurityPolicy;
}

DWORD CPdOpcServerUa::GetMessageSecurityMode() {
    CPdOpcScopedLock lock(&m_cs);
    return m_nMessageSecurityMode;
}

DWORD CPdOpcServerUa::GetUserIdentityType() {
    CPdOpcScopedLock lock(&m_cs);
    return m_nUserIdentityType;
}

UaClientSdk::SessionConnectInfo CPdOpcServerUa::GetConnectSettings() {
    CPdOpcScopedLock lock(&m_cs);
    return m_connectSettings;
}

UaString CPdOpcServerUa::GetRejectedFolder() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strRejectedFolder;
}
