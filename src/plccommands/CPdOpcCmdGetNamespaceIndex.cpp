// Namespace index of a URI on a connection: answers the 2-byte index.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/NodeValues.h"
#include "plccommands/ConnectionCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdGetNamespaceIndex::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, uriLength = 0;
    std::string uri;
    // The answer's two bytes must fit the read length too.
    if (!in.U32(connection) || !in.U32(uriLength) || !in.FixedString(uriLength, uri) || m_nReadLength < 2) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    USHORT index = 0xFFFF;
    SessionRef session(connection);
    if (session) hr = FAILED(GetNamespaceIndex16(session.get(), uri, &index)) ? PDOPC_E_NAMESPACE_NOT_FOUND : S_OK;
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS get nsidx on connection %x "
                                  : "** CmdLog: FAILED get nsidx on connection %x ",
                 connection);
    AnswerBuffer answer(m_nReadLength);
    if (SUCCEEDED(hr)) answer.PutU16(index);
    Answer(hr, answer);
}
