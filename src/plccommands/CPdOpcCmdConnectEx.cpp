// Connect with a user identity: as the anonymous connect, with the identity type and four texts (application
// name, endpoint URL, user name, password). Answers the 4-byte connection handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/ConnectMapping.h"
#include "plccommands/ConnectionCommands.h"
#include "plccommands/NewConnection.h"
#include "uastack/crypto/UaBytes.h"

void CPdOpcCmdConnectEx::Execute() {
    RequestReader in = Request();
    uint32_t mode = 0, policy = 0, unused = 0, identity = 0, sessionTimeout = 0, connectTimeout = 0;
    uint32_t nameLength = 0, urlLength = 0, userLength = 0, passwordLength = 0;
    std::string name, url, user, password;
    // Ten 4-byte header fields come first, then the four texts in their stated lengths. The &&
    // chain stops at the first field that does not fit in the request.
    const bool complete = in.U32(mode) && in.U32(policy) && in.U32(unused) && in.U32(identity) &&
                          in.U32(sessionTimeout) && in.U32(connectTimeout) && in.U32(nameLength) &&
                          in.U32(urlLength) && in.U32(userLength) && in.U32(passwordLength) &&
                          in.FixedString(nameLength, name) && in.FixedString(urlLength, url) &&
                          in.FixedString(userLength, user) && in.FixedString(passwordLength, password);
    // The answer must be exactly 4 bytes, the room needed for the connection handle.
    if (!complete || m_nReadLength != 4) {
        // The password is wiped on this early return as well as after the connection attempt.
        uaSecureWipe(password);
        g_Logger.Log(1, "** CmdLog: FAILED connect (lchck)");
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    const std::string policyText = SecurityPolicyFromPlc(policy);
    DWORD handle = 0;
    HRESULT hr = OpenConnection(
        [&](CPdOpcServerUa& session) {
            return session.ConfigureForPlcWithUser(url, name, identity, user, password, mode, policyText,
                                                   connectTimeout, sessionTimeout, 0);
        },
        &handle);
    uaSecureWipe(password);
    AnswerBuffer answer(m_nReadLength);
    // On failure nothing is written, so the answer goes out with length 0 and only the result
    // code.
    if (SUCCEEDED(hr)) answer.PutU32(handle);
    Answer(hr, answer);
}
