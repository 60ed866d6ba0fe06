// Node handle of one NodeId: connection handle, then a NodeId record. Answers the 4-byte handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdGetNodeHandle::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0;
    NodeIdRecordHeader header;
    const uint8_t* identifier = nullptr;
    // The request is a connection u32 followed by one NodeId record, and the read length must hold
    // the 4-byte handle; a shortfall in either is answered as a size error.
    if (!in.U32(connection) || !ReadNodeIdRecord(in, header, identifier) || m_nReadLength < 4) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    DWORD handle = 0;
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    if (session) {
        UaNodeId nodeId;
        hr = MakeNodeId(header, identifier, nodeId);
        if (SUCCEEDED(hr)) hr = session->GetNodeHandle(nodeId, &handle);
        // A zero handle reported with success becomes E_UNEXPECTED, so a failure never sends a
        // zero handle.
        if (SUCCEEDED(hr) && handle == 0) hr = E_UNEXPECTED;
    }
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS  get hdl %x " : "** CmdLog: FAILED get hdl %x ", handle);
    AnswerBuffer answer(m_nReadLength);
    // A failed result leaves the answer buffer empty of the handle.
    if (SUCCEEDED(hr)) answer.PutU32(handle);
    Answer(hr, answer);
}
