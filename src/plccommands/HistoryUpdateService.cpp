// The session object's history update for controller programs: one UpdateDataDetails with the program's
// values, status codes and timestamps for the node of a node handle; the operation results are answered.
#include <algorithm>

#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HistoryUpdateData.h"

HRESULT CPdOpcServerUa::HistoryUpdate(DWORD nodeHandle, DWORD performUpdateType, DWORD valueSize, DWORD count,
                                      const BYTE* data, DWORD answerSize, AnswerBuffer& answer) {
    std::shared_ptr<UaClientSdk::UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    std::shared_ptr<const NodeHandleRecord> node = nodeHandle != 0 ? FindNodeHandle(nodeHandle) : nullptr;
    if (!node) return PDOPC_E_INVALID_NODE_HANDLE;

    UaUpdateDataDetailsArray details(1);
    details[0].NodeId = node->NodeId;
    details[0].PerformInsertReplace = OpcUa_PerformUpdateType(performUpdateType);
    // Decoded, the values may hold many times their bytes: refused like values that cannot be converted when
    // that would pass the commands' bound.
    CommandBytesLease decoded;
    if (!decoded.Take(CommandQueueBytes::CostOfDecoded(HistoryValuesSize(*node, valueSize, count))) ||
        !ReadHistoryValues(*node, valueSize, count, data, details[0].UpdateValues))
        return PDOPC_E_BYTES_NOT_CONVERTIBLE;

    // Each value may get a status word: without room for them the values must not be written at all while
    // the program is told that the update failed.
    const size_t room = std::min<size_t>(answerSize, answer.Capacity());
    if (uint64_t(count) * 4 > room) return PDOPC_E_RESULT_MISMATCH;

    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = UaClientSdk::kDefaultCallTimeoutMs;
    UaHistoryUpdateResults results;
    UaDiagnosticInfos diagnostics;
    UaStatus status = session->historyUpdateData(settings, details, results, diagnostics);
    if (status.isBad()) return PDOPC_E_CALL_FAILED;
    if (results.size() != 1) return PDOPC_E_RESULT_MISMATCH;
    return WriteHistoryUpdateAnswer(results[0], room, answer);
}
