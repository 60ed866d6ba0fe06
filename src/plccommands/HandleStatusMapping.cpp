/*
 * Turns the OPC UA statuses met by reads and writes by node handle into the gateway's result
 * codes. A status that is not Bad gives S_OK. Two known Bad statuses get codes of their own, and
 * any other Bad status gets the operation's general failure code.
 */
#include "plccommands/HandleStatusMapping.h"

#include "core/PdOpcErrorCode.h"

namespace {

HRESULT BadValueResult(OpcUa_StatusCode status, HRESULT otherwise) {
    if (!OpcUa_IsBad(status)) return S_OK;
    switch (status) {
    case OpcUa_BadNodeIdUnknown: return PDOPC_E_NODE_UNKNOWN;
    case OpcUa_BadAttributeIdInvalid: return PDOPC_E_ATTRIBUTE_ID_INVALID;
    default: return otherwise;
    }
}

}  // namespace

HRESULT ReadValueResult(OpcUa_StatusCode status) { return BadValueResult(status, PDOPC_E_READ_BY_HANDLE); }

HRESULT ReadConversionResult(OpcUa_StatusCode status) {
    if (!OpcUa_IsBad(status)) return S_OK;
    return status == OpcUa_BadNoDataAvailable ? PDOPC_E_NO_DATA_AVAILABLE : PDOPC_E_READ_BY_HANDLE;
}

HRESULT WriteValueResult(OpcUa_StatusCode status) { return BadValueResult(status, PDOPC_E_WRITE_BY_HANDLE); }
