// Node handles of a list of NodeIds: connection handle, count (u16), slot size S (u32), count NodeId headers,
// then count identifier slots of S + 1 bytes each. Answers the read length: count status words, count handles.
#include <vector>

#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/SessionRef.h"

namespace {

struct ListEntry {
    NodeIdRecordHeader header;
    const uint8_t* identifier = nullptr;
};

// The headers and, for each, its identifier in its slot; false when any of them passes the end. Positions are
// 64-bit: count x (S + 1) cannot wrap.
bool ReadListEntries(RequestReader& in, uint16_t count, uint32_t slotSize, std::vector<ListEntry>& entries) {
    entries.resize(count);
    for (ListEntry& e : entries) {
        if (!ReadNodeIdHeader(in, e.header)) return false;
    }
    const uint64_t slots = in.Position();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t start = slots + uint64_t(i) * (uint64_t(slotSize) + 1);
        if (start > in.Size() || !in.Seek(size_t(start)) || !in.Bytes(entries[i].header.Length, entries[i].identifier))
            return false;
    }
    return true;
}

}  // namespace

void CPdOpcCmdGetNodeHandleList::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, slotSize = 0;
    uint16_t count = 0;
    std::vector<ListEntry> entries;
    if (!in.U32(connection) || !in.U16(count) || !in.U32(slotSize) || !ReadListEntries(in, count, slotSize, entries) ||
        m_nReadLength < 8u * count) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    AnswerBuffer answer(m_nReadLength);
    SessionRef session(connection);
    if (session) {
        std::vector<UaNodeId> nodeIds(count);
        hr = S_OK;
        for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = MakeNodeId(entries[i].header, entries[i].identifier, nodeIds[i]);
        if (SUCCEEDED(hr)) hr = answer.Valid() ? session->GetNodeHandleList(nodeIds, answer) : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS  get hdl list count: %x ", count);
        answer.SetLength(answer.Capacity());
        Answer(hr, answer);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED get hdl list count: %x ", count);
        Answer(hr);
    }
}
