// History update: connection handle, node handle, perform-update type, value size, count, then count value
// records and count values. The answer is the whole read length: the status words, then zeros.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HistoryUpdateData.h"
#include "plccommands/MethodHistoryCommands.h"
#include "plccommands/SessionRef.h"

namespace {
constexpr size_t kHistoryUpdateHeadSize = 20;
}

void CPdOpcCmdHistoryUpdate::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, nodeHandle = 0, performUpdateType = 0, valueSize = 0, count = 0;
    if (!in.U32(connection) || !in.U32(nodeHandle) || !in.U32(performUpdateType) || !in.U32(valueSize) ||
        !in.U32(count) || in.Remaining() < HistoryDataSize(valueSize, count)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    SessionRef session(connection);
    AnswerBuffer answer(session ? m_nReadLength : 0);
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    if (session) {
        hr = answer.Valid() ? session->HistoryUpdate(nodeHandle, performUpdateType, valueSize, count,
                                                     m_pData.get() + kHistoryUpdateHeadSize, m_nReadLength, answer)
                            : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS HaUpdate on methhdl %x ", nodeHandle);
        answer.SetLength(m_nReadLength);
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED HaUpdate on methhdl %x ", nodeHandle);
        Answer(hr);
    }
}
