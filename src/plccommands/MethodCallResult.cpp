/*
 * Maps the status of a failed Call to the result code to answer, by a linear search of a fixed
 * table.
 */
#include "plccommands/MethodCallResult.h"

#include "core/PdOpcErrorCode.h"
#include "uastack/types/StatusCodes.h"

namespace {

struct CallStatusRow {
    OpcUa_StatusCode status;
    HRESULT result;
};

const CallStatusRow kCallStatusRows[] = {
    {OpcUa_BadInternalError, PDOPC_E_CALL_INTERNAL_ERROR},
    {OpcUa_BadNodeIdUnknown, PDOPC_E_NODE_UNKNOWN},
    {OpcUa_BadOutOfRange, PDOPC_E_CALL_OUT_OF_RANGE},
    {OpcUa_BadStructureMissing, PDOPC_E_CALL_STRUCTURE_MISSING},
    {OpcUa_BadTypeMismatch, PDOPC_E_CALL_TYPE_MISMATCH},
    {OpcUa_BadMethodInvalid, PDOPC_E_CALL_METHOD_INVALID},
    {OpcUa_BadInvalidArgument, PDOPC_E_CALL_INVALID_ARGUMENT},
};

}  // namespace

HRESULT MethodCallResultFromStatus(OpcUa_StatusCode status) {
    for (const CallStatusRow& row : kCallStatusRows) {
        if (row.status == status) return row.result;
    }
    // Any status not in the table, Good included, gives the general call failure code.
    return PDOPC_E_CALL_FAILED;
}
