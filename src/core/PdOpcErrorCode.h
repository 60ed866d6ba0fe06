// The gateway's own result codes: failures returned between its layers and answered to controller programs,
// the wrapped codes of the controller protocol and of Win32, and the protocol results for requests that the
// command server cannot accept.
#pragma once

#include "platform/wintypes.h"

// Read or Write service failed; a single value read or write failed (other than BadNodeIdUnknown); the
// namespace array read was not Good; UnregisterNodes failed.
constexpr HRESULT PDOPC_E_SERVICE_FAILED = PD_HR(0xE4DD0001u);
// A session is open already (callers treat it as success).
constexpr HRESULT PDOPC_E_ALREADY_CONNECTED = PD_HR(0xE4DD0100u);
// Connect failed with a status not mapped to a more specific code.
constexpr HRESULT PDOPC_E_CONNECT_FAILED = PD_HR(0xE4DD0101u);
// PKI store or application certificate not set up, or the server certificate is untrusted.
constexpr HRESULT PDOPC_E_CERTIFICATE = PD_HR(0xE4DD0102u);
// An item of that name is already in the server.
constexpr HRESULT PDOPC_E_ITEM_EXISTS = PD_HR(0xE4DD0103u);
// An item pair's name is not in the item-name index.
constexpr HRESULT PDOPC_E_ITEM_NOT_FOUND = PD_HR(0xE4DD0104u);
// PLC bytes cannot become a value of the target's type; a method call request is too short.
constexpr HRESULT PDOPC_E_BYTES_NOT_CONVERTIBLE = PD_HR(0xE4DD0105u);
// Controller value out of range; buffer too small for a VARIANT's byte image; VARIANT bridge failed.
constexpr HRESULT PDOPC_E_VALUE_CONVERSION = PD_HR(0xE4DD0106u);
// The session object is suspended.
constexpr HRESULT PDOPC_E_SUSPENDED = PD_HR(0xE4DD0107u);
// A VARTYPE without a PLC byte image.
constexpr HRESULT PDOPC_E_UNSUPPORTED_VARTYPE = PD_HR(0xE4DD0108u);
// Namespace URI not in the server's namespace array (the namespace index command also for a failed read).
constexpr HRESULT PDOPC_E_NAMESPACE_NOT_FOUND = PD_HR(0xE4DD0109u);
// Connect failed: communication error, invalid argument or host unknown.
constexpr HRESULT PDOPC_E_CONNECT_COMMUNICATION = PD_HR(0xE4DD0110u);
// Connect timed out.
constexpr HRESULT PDOPC_E_CONNECT_TIMEOUT = PD_HR(0xE4DD0111u);
// Unknown connection handle.
constexpr HRESULT PDOPC_E_UNKNOWN_CONNECTION = PD_HR(0xE4DD0112u);
// The node is unknown to the server, or RegisterNodes failed.
constexpr HRESULT PDOPC_E_NODE_UNKNOWN = PD_HR(0xE4DD0113u);
// Identifier type of a NodeId record outside 1 to 4.
constexpr HRESULT PDOPC_E_NODEID_TYPE = PD_HR(0xE4DD0114u);
// Node or method handle 0 or unknown; write to a node that is not a Variable.
constexpr HRESULT PDOPC_E_INVALID_NODE_HANDLE = PD_HR(0xE4DD0116u);
// Attribute read of a new node handle failed or was unusable; read by handle failed.
constexpr HRESULT PDOPC_E_READ_BY_HANDLE = PD_HR(0xE4DD0117u);
// Write by handle failed.
constexpr HRESULT PDOPC_E_WRITE_BY_HANDLE = PD_HR(0xE4DD0118u);
// Method handle 0 or unknown in a method call.
constexpr HRESULT PDOPC_E_INVALID_METHOD_HANDLE = PD_HR(0xE4DD0119u);
// Call or HistoryUpdate service failed with a status not mapped otherwise.
constexpr HRESULT PDOPC_E_CALL_FAILED = PD_HR(0xE4DD011Au);
// Result count differs, answer area too small, or an output cannot be written.
constexpr HRESULT PDOPC_E_RESULT_MISMATCH = PD_HR(0xE4DD011Bu);
// Call failed with BadInternalError.
constexpr HRESULT PDOPC_E_CALL_INTERNAL_ERROR = PD_HR(0xE4DD011Du);
// Call failed with BadMethodInvalid.
constexpr HRESULT PDOPC_E_CALL_METHOD_INVALID = PD_HR(0xE4DD011Eu);
// An output value has more than three dimensions.
constexpr HRESULT PDOPC_E_OUTPUT_DIMENSIONS = PD_HR(0xE4DD011Fu);
// Call failed with BadInvalidArgument.
constexpr HRESULT PDOPC_E_CALL_INVALID_ARGUMENT = PD_HR(0xE4DD0120u);
// Call failed with BadTypeMismatch.
constexpr HRESULT PDOPC_E_CALL_TYPE_MISMATCH = PD_HR(0xE4DD0121u);
// Call failed with BadOutOfRange.
constexpr HRESULT PDOPC_E_CALL_OUT_OF_RANGE = PD_HR(0xE4DD0122u);
// Call failed with BadStructureMissing.
constexpr HRESULT PDOPC_E_CALL_STRUCTURE_MISSING = PD_HR(0xE4DD0123u);
// An output's type, value rank or dimension differs from the expected one.
constexpr HRESULT PDOPC_E_OUTPUT_MISMATCH = PD_HR(0xE4DD0124u);
// ArrayDimensions count does not match ValueRank.
constexpr HRESULT PDOPC_E_ARRAY_DIMENSIONS = PD_HR(0xE4DD0125u);
// BadAttributeIdInvalid in a read or write by handle.
constexpr HRESULT PDOPC_E_ATTRIBUTE_ID_INVALID = PD_HR(0xE4DD0126u);
// One code, two uses: an invalid user identity type (connect) and BadNoDataAvailable from the value
// conversion (read by handle).
constexpr HRESULT PDOPC_E_INVALID_USER_IDENTITY = PD_HR(0xE4DD0127u);
constexpr HRESULT PDOPC_E_NO_DATA_AVAILABLE = PD_HR(0xE4DD0127u);

// A failed controller-protocol result, wrapped: 0xE4DA0000 | its low 16 bits.
constexpr HRESULT RixErrorCode(uint32_t rixResult) { return PD_HR(0xE4DA0000u | (rixResult & 0xFFFFu)); }
// A Win32 error, wrapped: 0xE4DB0000 | its low 16 bits.
constexpr HRESULT Win32ErrorCode(uint32_t win32Error) { return PD_HR(0xE4DB0000u | (win32Error & 0xFFFFu)); }

// Controller-protocol results of requests that the command server does not accept.
constexpr HRESULT RIX_E_INVALID_INDEX_GROUP = PD_HR(0x98110702u);   // index group not served (or offset of 0x30000)
constexpr HRESULT RIX_E_INVALID_INDEX_OFFSET = PD_HR(0x98110703u);  // offset not served in index group 0x40000
constexpr HRESULT RIX_E_INVALID_SIZE = PD_HR(0x98110705u);          // request or read length too small
constexpr HRESULT RIX_E_INVALID_DATA = PD_HR(0x98110706u);          // offsets or strings inside the request bad
