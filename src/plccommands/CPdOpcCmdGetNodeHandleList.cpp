// Node handles of a list of NodeIds: connection handle, count (u16), slot size S (u32), count NodeId headers,
// then count identifier slots of S + 1 bytes each. Answers the read length: count status words, count handles.
#include <vector>

#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdGetNodeHandleList::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, slotSize = 0;
    uint16_t count = 0;
    std::vector<NodeIdListEntry> entries;
    if (!in.U32(connection) || !in.U16(count) || !in.U32(slotSize) || !ReadNodeIdList(in, count, slotSize, entries) ||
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
