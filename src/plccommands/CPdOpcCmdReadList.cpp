// List read: connection handle, M (pairs per entry, u16), N (entries, u16), then N node handles, N value sizes
// and N blocks of attribute id, pair count, an unused u16 and M pairs. Answers the read length: N records of
// status, value length and source time stamp, then the N value slots.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/ReadWriteCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdReadList::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0;
    uint16_t maxPairs = 0, count = 0;
    const uint8_t* listArea = nullptr;
    bool complete = in.U32(connection) && in.U16(maxPairs) && in.U16(count);
    const uint64_t areaSize = uint64_t(count) * (16 + 8 * uint64_t(maxPairs));
    // The answer must hold a record per entry and every value slot.
    uint64_t answerSize = uint64_t(count) * 16;
    if (complete) {
        RequestReader sizes = in;
        complete = in.Bytes(size_t(areaSize), listArea) && sizes.Skip(size_t(count) * 4);
        for (uint16_t i = 0; complete && i < count; ++i) {
            uint32_t size = 0;
            sizes.U32(size);
            answerSize += size;
        }
    }
    if (!complete || m_nReadLength < answerSize) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    AnswerBuffer answer(m_nReadLength);
    SessionRef session(connection);
    if (session) hr = answer.Valid() ? session->ReadList(maxPairs, count, listArea, size_t(areaSize), answer) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS read list count %x ", count);
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED read list count %x ", count);
        Answer(hr);
    }
}
