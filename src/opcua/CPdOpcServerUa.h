// The gateway's client session to one OPC UA server: endpoint, security policy and mode, user identity and
// connect settings; connects on demand, suspends itself after a failed connect or service call.
//
// Threads: commands on the pool workers and group threads share one object. Connect, Disconnect and the
// configure operations hold the server lock (m_cs) throughout. Service calls do not: they take the stack
// session with GetSession(), which hands out a shared reference, so a Disconnect on another thread only
// drops the object's own reference; a call in flight keeps the session alive until it returns (the stack
// session serialises the close with the call). A failure of such a call suspends and disconnects the object
// only while that session is still the object's current one (FailService), so a call that a deliberate
// Disconnect cut short does not suspend a session that has since been replaced.
#pragma once

#include <memory>
#include <string>

#include "core/CPdOpcServer.h"
#include "uastack/session/UaSession.h"
#include "uastack/session/UaSubscriptionCallback.h"

class CPdOpcServerUa : public CPdOpcServer,
                       public UaClientSdk::UaSessionCallback,
                       public UaClientSdk::UaSubscriptionCallback {
public:
    CPdOpcServerUa();
    ~CPdOpcServerUa() override;

    // Configuration file and simple connect command. Mode texts "Sign" and "SignAndEncrypt" (exact), else None.
    HRESULT Configure(const std::string& name, const std::string& url, const std::string& securityPolicy,
                      const std::string& mode, DWORD timeSuspendMs);
    // PLC connect command, anonymous. Mode numbers: 0 and 3 SignAndEncrypt, 1 None, 2 Sign, others Invalid.
    HRESULT ConfigureForPlc(const std::string& url, const std::string& applicationName, DWORD mode,
                            const std::string& securityPolicy, DWORD connectTimeoutMs, DWORD sessionTimeoutMs,
                            DWORD timeSuspendMs);
    // PLC connect command with a user identity (0 anonymous, 1 user name; other types fail at Connect).
    HRESULT ConfigureForPlcWithUser(const std::string& url, const std::string& applicationName, DWORD identityType,
                                    const std::string& userName, const std::string& password, DWORD mode,
                                    const std::string& securityPolicy, DWORD connectTimeoutMs,
                                    DWORD sessionTimeoutMs, DWORD timeSuspendMs);

    // 0, PDOPC_E_ALREADY_CONNECTED, PDOPC_E_SUSPENDED (nothing sent), PDOPC_E_INVALID_USER_IDENTITY,
    // PDOPC_E_CERTIFICATE, PDOPC_E_CONNECT_COMMUNICATION, PDOPC_E_CONNECT_TIMEOUT or PDOPC_E_CONNECT_FAILED.
    HRESULT Connect();
    // Closes and drops the stack session when there is one; a suspension stays. Returns 0.
    HRESULT Disconnect();

    // The stack session for service calls, or null when not connected. Hold the reference for the call only.
    std::shared_ptr<UaClientSdk::UaSession> GetSession();
    // A Read or Write service on `failed` failed: suspend and disconnect, unless the object has moved on to
    // another session (or none) meanwhile.
    void FailService(const std::shared_ptr<UaClientSdk::UaSession>& failed);

    // Read-only views for the command services and tests.
    std::string GetUrl();
    std::string GetSecurityPolicy();
    DWORD GetMessageSecurityMode();
    DWORD GetUserIdentityType();
    UaClientSdk::SessionConnectInfo GetConnectSettings();
    UaString GetRejectedFolder();

    // Session callbacks: nothing to do; a failed validation of the server certificate is never overridden.
    void connectionStatusChanged(OpcUa_UInt32, UaClientSdk::UaClient::ServerStatus) override {}
    bool connectError(OpcUa_UInt32, UaClientSdk::UaClient::ConnectServiceType, const UaStatus&, bool) override {
        return false;
    }
    // Subscription callbacks: the gateway creates no subscriptions.
    void subscriptionStatusChanged(OpcUa_UInt32, const UaStatus&) override {}
    void dataChange(OpcUa_UInt32, const UaClientSdk::UaDataNotifications&, const UaDiagnosticInfos&) override {}
    void newEvents(OpcUa_UInt32, UaClientSdk::UaEventFieldLists&) override {}

protected:
    // Fills the security settings of one connect from the PKI folders (recreating a missing certificate or
    // key first) and sets m_strRejectedFolder. Returns the status of the last step done.
    OpcUa_StatusCode setupSecurity(UaClientSdk::SessionSecurityInfo& security);

    UaClientSdk::SessionConnectInfo m_connectSettings;
    std::string m_strUrl;
    std::string m_strSecurityPolicy;
    DWORD m_nUserIdentityType = 0;
    std::string m_strUserName;
    std::string m_strPassword;
    DWORD m_nMessageSecurityMode = 1;
    std::shared_ptr<UaClientSdk::UaSession> m_pSession;  // guarded by m_cs
    UaString m_strRejectedFolder;

private:
    void ConfigurePlcCommon(const std::string& url, const std::string& applicationName, DWORD mode,
                            const std::string& securityPolicy, DWORD connectTimeoutMs, DWORD sessionTimeoutMs,
                            DWORD timeSuspendMs);
};
