// List read: connection handle, M (pairs per entry, u16), N (entries, u16), then N node handles, N value sizes
// and N blocks of attribute id, pair count, an unused u16 and M pairs. Answers the read length: N records of
// status, value length and source time stamp, then the N value slots.
#include <vector>

#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/ListReadArea.h"
#include "plccommands/ReadWriteCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdReadList::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0;
    uint16_t maxPairs = 0, count = 0;
    const uint8_t* listArea = nullptr;
    std::vector<ListReadEntry> entries;
    const bool header = in.U32(connection) && in.U16(maxPairs) && in.U16(count);
    const size_t areaSize = size_t(ListReadAreaSize(count, maxPairs));
    // The answer must hold a record per entry and every value slot (64-bit sums: nothing wraps).
    if (!header || !in.Bytes(areaSize, listArea) || !ReadListArea(listArea, areaSize, count, maxPairs, entries) ||
        m_nReadLength < ListReadAnswerSize(entries)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    AnswerBuffer answer(m_nReadLength);
    SessionRef session(connection);
    if (session) hr = answer.Valid() ? session->ReadList(maxPairs, count, listArea, areaSize, answer) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS read list count %x ", count);
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED read list count %x ", count);
        Answer(hr);
    }
}
