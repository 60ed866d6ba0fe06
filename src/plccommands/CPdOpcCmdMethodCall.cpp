// Method call: connection handle, method handle, input count, output count, then the argument area, which the
// session object's CallMethod reads itself. The answer is as long as CallMethod's answer.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/MethodCallArguments.h"
#include "plccommands/MethodHistoryCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdMethodCall::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, methodHandle = 0, inputCount = 0, outputCount = 0;
    if (!in.U32(connection) || !in.U32(methodHandle) || !in.U32(inputCount) || !in.U32(outputCount)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    SessionRef session(connection);
    AnswerBuffer answer(session ? m_nReadLength : 0);
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    if (session) {
        DWORD answerLength = m_nReadLength;
        hr = answer.Valid() ? session->CallMethod(methodHandle, inputCount, outputCount, m_nWriteLength,
                                                  m_pData.get() + kMethodCallHeadSize, answerLength, answer)
                            : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS Call on methhdl %x ", methodHandle);
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED Call on methhdl %x ", methodHandle);
        Answer(hr);
    }
}
