// The sink's request operations that are answered on the spot: the requests the gateway does not serve
// and the device information. Address and invoke id go back unchanged; the requests' data are not read.
#include "plccommands/CPdOpcRixSink.h"

// The request is refused with E_NOTIMPL in the answer, but the value returned here is the
// responder's own result for sending that answer. Each operation below follows the same pattern.
HRESULT CPdOpcRixSink::Indication1(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    return responder->Response1(pAddr, invokeId, E_NOTIMPL);
}

HRESULT CPdOpcRixSink::Indication2(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    return responder->Response2(pAddr, invokeId, E_NOTIMPL, 0, nullptr);
}

HRESULT CPdOpcRixSink::Indication4(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    return responder->Response4(pAddr, invokeId, E_NOTIMPL);
}

HRESULT CPdOpcRixSink::Indication5(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    // Besides the E_NOTIMPL result, all four further fields of this answer are zero.
    return responder->Response5(pAddr, invokeId, E_NOTIMPL, 0, 0, 0, 0);
}

HRESULT CPdOpcRixSink::ReadDeviceInfoIndication(const PdRixAddr* pAddr, ULONG invokeId) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    BSTR name = nullptr;
    // The zeros matter: when the version resource cannot be read, ReadDeviceInfo leaves these
    // bytes as they are, so the answer then carries 0.0.0.0.
    BYTE version[4] = {0, 0, 0, 0};
    ReadDeviceInfo(&name, version);
    // The answer always carries S_OK. Because both pointers are set, ReadDeviceInfo returns S_OK
    // whether or not the name or the version could be obtained, and a failed name allocation sends
    // a null name.
    HRESULT hr = responder->ReadDeviceInfoResponse(pAddr, invokeId, S_OK, name, version);
    SysFreeString(name);  // the component copies the name during the call
    return hr;
}

HRESULT CPdOpcRixSink::Indication7(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    return responder->Response7(pAddr, invokeId, E_NOTIMPL, 0);
}

HRESULT CPdOpcRixSink::Indication8(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    return responder->Response8(pAddr, invokeId, E_NOTIMPL);
}

HRESULT CPdOpcRixSink::Indication9(const PdRixAddr* pAddr, ULONG invokeId, ULONG, const BYTE*) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;
    // Unlike the other requests that the gateway does not serve, this one is answered with success
    // and a zero value.
    return responder->Response9(pAddr, invokeId, S_OK, 0);
}
