// Write by handle: connection handle, node handle, attribute id, data length, pair count (u16), an unused u16,
// the pairs, then the value as PLC byte image.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/ReadWriteCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdWrite::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, handle = 0, attributeId = 0, length = 0;
    uint16_t pairs = 0, unused = 0;
    const uint8_t* pairData = nullptr;
    const uint8_t* value = nullptr;
    if (!in.U32(connection) || !in.U32(handle) || !in.U32(attributeId) || !in.U32(length) || !in.U16(pairs) ||
        !in.U16(unused) || !in.Bytes(size_t(pairs) * 8, pairData) || !in.Bytes(length, value)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    if (session) {
        std::string range;
        FormatIndexRange(pairData, pairs, range);
        hr = session->WriteByHandle(handle, length, value, range, attributeId);
    }
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS write hdl %x " : "** CmdLog: FAILED write hdl %x ", handle);
    Answer(hr);
}
