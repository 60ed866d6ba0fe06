// Connect, anonymous: mode, policy, session timeout, connect time-out and three texts (application URI, which
// is not used, application name and endpoint URL). Answers the 4-byte connection handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/ConnectMapping.h"
#include "plccommands/ConnectionCommands.h"
#include "plccommands/NewConnection.h"

void CPdOpcCmdConnect::Execute() {
    RequestReader in = Request();
    uint32_t mode = 0, policy = 0, unused = 0, sessionTimeout = 0, connectTimeout = 0;
    uint32_t uriLength = 0, nameLength = 0, urlLength = 0;
    std::string name, url;
    const bool complete = in.U32(mode) && in.U32(policy) && in.U32(unused) && in.U32(sessionTimeout) &&
                          in.U32(connectTimeout) && in.U32(uriLength) && in.U32(nameLength) && in.U32(urlLength) &&
                          in.Skip(uriLength) && in.FixedString(nameLength, name) && in.FixedString(urlLength, url);
    if (!complete || m_nReadLength != 4) {
        g_Logger.Log(1, "** CmdLog: FAILED connect (lchck)");
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    const std::string policyText = SecurityPolicyFromPlc(policy);
    DWORD handle = 0;
    HRESULT hr = OpenConnection(
        [&](CPdOpcServerUa& session) {
            return session.ConfigureForPlc(url, name, mode, policyText, connectTimeout, sessionTimeout, 0);
        },
        &handle);
    AnswerBuffer answer(m_nReadLength);
    if (SUCCEEDED(hr)) answer.PutU32(handle);
    Answer(hr, answer);
}
