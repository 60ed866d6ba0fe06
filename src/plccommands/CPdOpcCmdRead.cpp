// Read by handle: connection handle, node handle, attribute id, pair count (u16), an unused u16, the pairs.
// Answers the value as PLC byte image, at most the read length.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/ReadWriteCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdRead::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, handle = 0, attributeId = 0;
    uint16_t pairs = 0, unused = 0;
    const uint8_t* pairData = nullptr;
    if (!in.U32(connection) || !in.U32(handle) || !in.U32(attributeId) || !in.U16(pairs) || !in.U16(unused) ||
        !in.Bytes(size_t(pairs) * 8, pairData)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    AnswerBuffer answer(m_nReadLength);
    SessionRef session(connection);
    if (session) {
        std::string range;
        FormatIndexRange(pairData, pairs, range);
        hr = answer.Valid() ? session->ReadByHandle(handle, answer, range, attributeId) : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS read hdl %x ", handle);
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED read hdl %x ", handle);
        Answer(hr);
    }
}
