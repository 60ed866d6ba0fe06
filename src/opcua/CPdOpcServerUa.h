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

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CPdOpcServer.h"
#include "uastack/session/UaSession.h"
#include "uastack/session/UaSubscriptionCallback.h"

class AnswerBuffer;
struct NodeHandleRecord;
struct MethodHandleRecord;

// Handle to record. A record is shared so that a command keeps its copy while another releases the handle.
typedef std::map<DWORD, std::shared_ptr<const NodeHandleRecord>> NodeHandleMap;
typedef std::map<DWORD, std::shared_ptr<const MethodHandleRecord>> MethodHandleMap;

// What one session object's two handle tables hold, or all of them together, against the bounds that the PLC
// commands set on them.
struct HandleHoldings {
    uint64_t records = 0;
    uint64_t bytes = 0;
    bool refusing = false;  // a refusal has been logged since the holdings were last low
};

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
    // For the stop of the process: every Connect from now on fails (PDOPC_E_CONNECT_FAILED, nothing sent), and
    // one in progress fails too, closing the session that its server made meanwhile.
    static void RefuseConnects();
    // Closes and drops the stack session when there is one; a suspension stays. Returns 0.
    HRESULT Disconnect();

    // The stack session for service calls, or null when not connected. Hold the reference for the call only.
    std::shared_ptr<UaClientSdk::UaSession> GetSession();
    // A Read or Write service on `failed` failed: suspend and disconnect, unless the object has moved on to
    // another session (or none) meanwhile.
    void FailService(const std::shared_ptr<UaClientSdk::UaSession>& failed);

    // ---- node and method handles of controller programs (defined with the PLC commands) ----
    // Handles are numbers, never 0 and never handed out twice while the process runs (one series for node and
    // method handles of every session object, so no handle is ever taken for one of another kind or of another
    // connection). The tables have a lock of their own, held
    // only for a look-up or a change, never during a service call. What they hold is bounded (HandleTableBounds):
    // a get whose record does not fit answers E_UNEXPECTED and leaves nothing behind.
    //
    // Registers the node and reads NodeClass, DataType, ValueRank and ArrayDimensions. *handle is 0 unless the
    // result is 0. 0; E_UNEXPECTED (no OPC UA session, or RegisterNodes answered other than one NodeId);
    // PDOPC_E_NODE_UNKNOWN; PDOPC_E_READ_BY_HANDLE; PDOPC_E_ARRAY_DIMENSIONS; E_UNEXPECTED (the tables are
    // full). A failure leaves nothing registered.
    HRESULT GetNodeHandle(const UaNodeId& nodeId, DWORD* handle);
    // One handle per NodeId; `answer` (zeroed, at least 8 x n bytes) receives n status words, then n handles.
    HRESULT GetNodeHandleList(const std::vector<UaNodeId>& nodeIds, AnswerBuffer& answer);
    // Nothing is sent to the server. 0, or E_UNEXPECTED when the tables are full.
    HRESULT GetMethodHandle(DWORD callerWord, const UaNodeId& object, const UaNodeId& method, DWORD* handle);
    // 0, PDOPC_E_INVALID_NODE_HANDLE, E_UNEXPECTED (no OPC UA session), PDOPC_E_SERVICE_FAILED (UnregisterNodes
    // failed; the handle stays).
    HRESULT ReleaseNodeHandle(DWORD handle);
    // `handles`: count little-endian u32 values, any alignment. The release needs the OPC UA session: without
    // one both answer E_UNEXPECTED before they look at a handle.
    HRESULT ReleaseNodeHandleList(DWORD count, const BYTE* handles);
    HRESULT ReleaseMethodHandle(DWORD handle);
    // ---- reads and writes by node handle (defined with the PLC commands) ----
    // Neither connects nor looks at the suspension: E_UNEXPECTED without an OPC UA session.
    //
    // One attribute into `answer` as PLC byte image (its capacity is the room; its length the bytes written).
    // 0, PDOPC_E_INVALID_NODE_HANDLE, PDOPC_E_READ_BY_HANDLE, PDOPC_E_NODE_UNKNOWN, PDOPC_E_ATTRIBUTE_ID_INVALID,
    // PDOPC_E_NO_DATA_AVAILABLE. An empty range text reads the whole value.
    HRESULT ReadByHandle(DWORD handle, AnswerBuffer& answer, const std::string& indexRange, DWORD attributeId);
    // One Read for `count` entries of the list area (`listSize` bytes, little-endian fields, any alignment:
    // handles, value sizes, blocks of attribute id, pair count and maxPairs pairs). `answer` (zeroed, big enough
    // for 16 bytes per entry and every value size) receives a status, length and source time stamp per entry,
    // then each entry's value slot. Per-entry failures are status words; 0 unless a handle is unknown
    // (PDOPC_E_INVALID_NODE_HANDLE, nothing read) or the Read fails (PDOPC_E_READ_BY_HANDLE).
    HRESULT ReadList(DWORD maxPairs, WORD count, const BYTE* listArea, size_t listSize, AnswerBuffer& answer);
    // The PLC byte image as the value of the attribute, converted by the node's type, rank and dimensions.
    // 0, PDOPC_E_INVALID_NODE_HANDLE (also for a node that is not a Variable), E_INVALIDARG (no bytes),
    // E_POINTER, PDOPC_E_BYTES_NOT_CONVERTIBLE, PDOPC_E_WRITE_BY_HANDLE, PDOPC_E_NODE_UNKNOWN,
    // PDOPC_E_ATTRIBUTE_ID_INVALID.
    HRESULT WriteByHandle(DWORD handle, DWORD length, const BYTE* data, const std::string& indexRange,
                          DWORD attributeId);

    // The record of a live handle, or null.
    std::shared_ptr<const NodeHandleRecord> FindNodeHandle(DWORD handle);
    std::shared_ptr<const MethodHandleRecord> FindMethodHandle(DWORD handle);

    // ---- method calls and history updates of controller programs (defined with the PLC commands) ----
    // Neither connects nor looks at the suspension; both answer E_UNEXPECTED without an OPC UA session.
    //
    // Calls the method of a method handle. requestLength is the whole request's, argumentData its byte 16 (the
    // argument records and the inputs' bytes). On entry answerLength is the room of `answer` (zeroed); on success
    // it is the answer's length. 0; PDOPC_E_INVALID_METHOD_HANDLE; PDOPC_E_BYTES_NOT_CONVERTIBLE (request too
    // short, an input not convertible); E_UNEXPECTED; PDOPC_E_RESULT_MISMATCH (too little room, known before the
    // call when it can be; output count; an output its area cannot take); a Call failure's own code (see
    // MethodCallResultFromStatus); PDOPC_E_OUTPUT_MISMATCH; PDOPC_E_OUTPUT_DIMENSIONS.
    HRESULT CallMethod(DWORD methodHandle, DWORD inputCount, DWORD outputCount, DWORD requestLength,
                       const BYTE* argumentData, DWORD& answerLength, AnswerBuffer& answer);
    // Writes count values into the history of the node of a node handle. `data` holds count value records and
    // count values of valueSize bytes (the caller checked its length); `answer` (zeroed, answerSize bytes)
    // receives one status word per operation result. 0; E_UNEXPECTED; PDOPC_E_INVALID_NODE_HANDLE;
    // PDOPC_E_BYTES_NOT_CONVERTIBLE (nothing sent); PDOPC_E_RESULT_MISMATCH (no room for a word per value:
    // nothing sent; other than one result; no room for a result's word); PDOPC_E_CALL_FAILED (the service or the
    // result's own status Bad).
    HRESULT HistoryUpdate(DWORD nodeHandle, DWORD performUpdateType, DWORD valueSize, DWORD count, const BYTE* data,
                          DWORD answerSize, AnswerBuffer& answer);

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
    // Logs once that a keep-alive found the session or its connection gone; the next call fails as before.
    void keepAliveFailed(OpcUa_UInt32, const UaStatus& status) override;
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

    NodeHandleMap m_nodeHandles;      // guarded by m_csHandles
    MethodHandleMap m_methodHandles;  // guarded by m_csHandles
    HandleHoldings m_handleHoldings;  // what the two tables hold; changed only through HandleTableBounds

private:
    // A handle number not in use (caller holds m_csHandles).
    DWORD NextHandle();
    // Frees every record still in either table and gives its room back (destructor).
    void DropHandles();
    // RegisterNodes and UnregisterNodes with a count per registered NodeId: a server may hand out one alias for
    // every registration of a node, so the alias is unregistered only when no handle uses it any more.
    UaStatus RegisterNodes(UaClientSdk::UaSession& session, const std::vector<UaNodeId>& nodeIds,
                           std::vector<UaNodeId>& registered);
    HRESULT UnregisterNodes(const std::vector<UaNodeId>& registered);

    CRITICAL_SECTION m_csHandles;
    // Held through each registration and unregistration with the server, so that the counts and the server's
    // aliases change together.
    CRITICAL_SECTION m_csRegistrations;
    std::map<UaNodeId, DWORD> m_registrations;  // guarded by m_csRegistrations

    void ConfigurePlcCommon(const std::string& url, const std::string& applicationName, DWORD mode,
                            const std::string& securityPolicy, DWORD connectTimeoutMs, DWORD sessionTimeoutMs,
                            DWORD timeSuspendMs);
};
