// The gateway's command sink: the COM object that the controller-protocol server component calls for every
// request that a controller program sends to the gateway's port. It answers the requests that the gateway
// does not serve, reports its device information and state, and hands ReadWrite requests to the command
// dispatcher.
#pragma once

#include <mutex>

#include "platform/atl/ComPtr.h"
#include "platform/rix/RixInterfaces.h"

// The device name that the gateway reports to controller programs.
constexpr const wchar_t* kPdOpcDeviceName = L"UaToRix Server";

class CPdOpcRixSink final : public IPdRixAsync {
public:
    CPdOpcRixSink() = default;
    CPdOpcRixSink(const CPdOpcRixSink&) = delete;
    CPdOpcRixSink& operator=(const CPdOpcRixSink&) = delete;

    // IUnknown, written by hand: the count starts at 0; the Release that brings it back to 0 deletes the sink.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Requests. Without a responder (before registration, after a failed one, after ReleaseRixServer) each
    // returns E_UNEXPECTED and answers nothing; otherwise it answers and returns the answer call's result.
    HRESULT STDMETHODCALLTYPE Indication1(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    HRESULT STDMETHODCALLTYPE Indication2(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    // Queues the request as a command on the worker pool (0), or answers it at once when it cannot be
    // accepted (the answer call's result).
    HRESULT STDMETHODCALLTYPE DispatchReadWrite(const PdRixAddr* pAddr, ULONG invokeId, ULONG indexGroup,
                                                ULONG indexOffset, ULONG cbReadLength, ULONG cbWriteLength,
                                                const BYTE* pWriteData) override;
    HRESULT STDMETHODCALLTYPE Indication4(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    HRESULT STDMETHODCALLTYPE Indication5(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    HRESULT STDMETHODCALLTYPE ReadDeviceInfoIndication(const PdRixAddr* pAddr, ULONG invokeId) override;
    HRESULT STDMETHODCALLTYPE Indication7(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    HRESULT STDMETHODCALLTYPE Indication8(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;
    HRESULT STDMETHODCALLTYPE Indication9(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                          const BYTE* pData) override;

    // Synchronous operations: each logs its name; only ReadDeviceInfo and ReadState do anything.
    HRESULT STDMETHODCALLTYPE Write(ULONG indexGroup, ULONG indexOffset, ULONG cbLength,
                                    const void* pData) override;
    HRESULT STDMETHODCALLTYPE Read(ULONG indexGroup, ULONG indexOffset, ULONG cbLength, void* pData) override;
    HRESULT STDMETHODCALLTYPE ReadEx(ULONG indexGroup, ULONG indexOffset, ULONG cbLength, void* pData,
                                     ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE ReadWrite(ULONG indexGroup, ULONG indexOffset, ULONG cbReadLength, void* pReadData,
                                        ULONG cbWriteLength, const void* pWriteData, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE WriteControl(ULONG state, ULONG deviceState, ULONG cbLength,
                                           const void* pData) override;
    // A new BSTR with the device name into *pName and the executable's 4 version bytes into pVersion, each
    // when its pointer is set; E_POINTER when neither is. Version bytes that cannot be read stay as they were.
    HRESULT STDMETHODCALLTYPE ReadDeviceInfo(BSTR* pName, BYTE* pVersion) override;
    HRESULT STDMETHODCALLTYPE ReadState(ULONG* pState, ULONG* pDeviceState, ULONG* pExtra1,
                                        ULONG* pExtra2) override;
    HRESULT STDMETHODCALLTYPE AddDeviceNotification(ULONG indexGroup, ULONG indexOffset, ULONG cbLength,
                                                    ULONG cycleTimeMs, ULONG* pHandle) override;
    HRESULT STDMETHODCALLTYPE DelDeviceNotification(ULONG handle) override;
    HRESULT STDMETHODCALLTYPE DeviceNotification(ULONG handle, ULONG cbLength, const void* pData) override;

    // Makes the PKI folders and the application certificate, creates the server component and registers the
    // sink on RixServerPort. S_OK at once when the component exists already. Failures are logged.
    HRESULT CreateRixServer();
    // Lets go of the responder, then of the component. Returns 0.
    HRESULT ReleaseRixServer();

    // A reference of its own to the current responder, or null. Request operations answer through it, so a
    // responder that ReleaseRixServer lets go of at the same moment stays alive until they are done.
    CComPtr<IPdRixResponder> GetResponder();

private:
    ~CPdOpcRixSink();

    ULONG volatile m_cRef = 0;
    CComPtr<IPdRixServer> m_spRixServer;
    // Written only by the thread that owns the sink; read by the component's threads. The lock is held just
    // long enough to copy or swap the pointer (never during a call of the responder), so that a reader's
    // AddRef cannot meet the owner's final Release.
    CComPtr<IPdRixResponder> m_spRixResponder;
    std::mutex m_responderLock;
};

// The one sink of the process; only the server thread sets and uses it.
extern CPdOpcRixSink* g_pRixSink;
