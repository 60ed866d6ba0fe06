// Simple write: bytes of the request written as a byte array to the value of a node named by namespace URI
// and identifier text. While it is sent, the value is held three times (the byte array, its OPC UA variant and
// the request's encoding); that counts against the commands' bytes as a write by handle counts its value, and
// a value that does not fit is answered E_UNEXPECTED, unsent.
#include <cstring>

#include "core/PdOpcErrorCode.h"
#include "opcua/NodeValues.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/SimpleCommands.h"
#include "plccommands/SimpleRequest.h"

namespace {

const size_t kRequestSize = 24;

// A VT_ARRAY | VT_UI1 value holding a copy of the bytes.
HRESULT MakeByteArray(const BYTE* data, ULONG length, VARIANT* value) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    if (array == nullptr) return E_OUTOFMEMORY;
    void* elements = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &elements);
    if (SUCCEEDED(hr) && elements == nullptr) {
        SafeArrayUnaccessData(array);
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    std::memcpy(elements, data, length);
    SafeArrayUnaccessData(array);
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array;
    return S_OK;
}

}  // namespace

void CPdOpcCmdSimpleWrite::Execute() {
    if (m_nWriteLength < kRequestSize) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    RequestReader request = Request();
    const SimpleNodeFields fields = ReadSimpleNodeFields(request);
    const uint32_t dataLength = FieldAt(request, 16), dataOffset = FieldAt(request, 20);
    if (!StringOffsetsInside(fields, m_nWriteLength) || dataOffset == 0 || uint64_t(dataOffset) + dataLength > m_nWriteLength) {
        Answer(RIX_E_INVALID_DATA);
        return;
    }
    Answer(UseSimpleNode(request, fields, [&](CPdOpcServerUa* session, const UaNodeId& node) {
        CommandBytesLease held;
        if (!held.Take(CommandQueueBytes::CostOfDecoded(dataLength))) return HRESULT(E_UNEXPECTED);
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = MakeByteArray(m_pData.get() + dataOffset, dataLength, &value);
        if (SUCCEEDED(hr)) hr = WriteNodeValue(session, node, &value);
        VariantClear(&value);
        return hr;
    }));
}
