// The controller-protocol components of the runtime: the server component, through which controller programs
// reach this process, and the client component, through which this process reaches controllers.
//
// Ownership of everything that crosses these interfaces:
// - Pointers given to an operation (addresses, request data, answer data, version bytes) are valid only during
//   the call. The component copies what it keeps; the caller frees its own buffers after the call returns.
// - The device name given to IPdRixResponder::ReadDeviceInfoResponse stays the caller's: the component copies
//   the text (up to its first NUL; a null BSTR is the empty name) during the call, and the caller frees its
//   BSTR with SysFreeString afterwards. The component never allocates or frees a BSTR.
// - IPdRixServer::Register keeps a reference to the sink until the server object is destroyed and hands out a
//   responder reference that the caller releases. IPdClient::ConnectTo hands out a connection reference that
//   the caller releases.
#pragma once

#include "platform/com/com.h"
#include "platform/oleaut/oleaut.h"

// The port on which the gateway registers its command sink.
constexpr ULONG RixServerPort = 10235;

// A controller address: the six NetId bytes, then the port as a little-endian u16 (8 bytes, no padding).
#pragma pack(push, 1)
struct PdRixAddr {
    BYTE netId[6];
    USHORT port;
};
#pragma pack(pop)
static_assert(sizeof(PdRixAddr) == 8, "a controller address is 8 bytes");

extern const CLSID CLSID_PdRixServer;
extern const CLSID CLSID_PdClient;
extern const IID IID_IPdRixServer;
extern const IID IID_IPdRixAsync;
extern const IID IID_IPdRixResponder;
extern const IID IID_IPdClient;
extern const IID IID_IPdRixConnection;

struct IPdRixResponder;

// The sink that a server registers. The component calls it on threads of its own (in the multithreaded
// apartment), possibly several at once. Its request operations are to return at once (queueing any longer
// work): the component serves every requester connection from one thread.
//
// Request operations: every request that carries an invoke id is answered exactly once, through the matching
// IPdRixResponder operation with the same address and invoke id, either during the call or later from any
// thread. A request operation that returns a negative result without having answered is answered by the
// component with that result; an answer given after such a return is dropped.
// The invoke id is the component's own, unique for the registration; the component answers the requester
// with the invoke id the requester sent. The address is the requester's, as it declared it.
//
// The requests other than ReadWrite and device information carry the request's bytes as they came
// (pData/cbLength); what they mean is between the requester and the sink.
struct IPdRixAsync : IUnknown {
    static REFIID Iid() { return IID_IPdRixAsync; }

    // ---- requests (answered through the responder operation of the same position) ----
    virtual HRESULT STDMETHODCALLTYPE Indication1(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication2(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE DispatchReadWrite(const PdRixAddr* pAddr, ULONG invokeId, ULONG indexGroup,
                                                        ULONG indexOffset, ULONG cbReadLength,
                                                        ULONG cbWriteLength, const BYTE* pWriteData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication4(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication5(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadDeviceInfoIndication(const PdRixAddr* pAddr, ULONG invokeId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication7(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication8(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Indication9(const PdRixAddr* pAddr, ULONG invokeId, ULONG cbLength,
                                                  const BYTE* pData) = 0;

    // ---- synchronous operations (the component calls ReadState for a requester's state query) ----
    virtual HRESULT STDMETHODCALLTYPE Write(ULONG indexGroup, ULONG indexOffset, ULONG cbLength,
                                            const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(ULONG indexGroup, ULONG indexOffset, ULONG cbLength, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadEx(ULONG indexGroup, ULONG indexOffset, ULONG cbLength, void* pData,
                                             ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadWrite(ULONG indexGroup, ULONG indexOffset, ULONG cbReadLength,
                                                void* pReadData, ULONG cbWriteLength, const void* pWriteData,
                                                ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteControl(ULONG state, ULONG deviceState, ULONG cbLength,
                                                   const void* pData) = 0;
    // pName receives a new BSTR that the caller frees; pVersion points to 4 bytes.
    virtual HRESULT STDMETHODCALLTYPE ReadDeviceInfo(BSTR* pName, BYTE* pVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadState(ULONG* pState, ULONG* pDeviceState, ULONG* pExtra1,
                                                ULONG* pExtra2) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddDeviceNotification(ULONG indexGroup, ULONG indexOffset, ULONG cbLength,
                                                            ULONG cycleTimeMs, ULONG* pHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE DelDeviceNotification(ULONG handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceNotification(ULONG handle, ULONG cbLength, const void* pData) = 0;

protected:
    ~IPdRixAsync() = default;
};

// The answer channel of a registration. Safe to call from many threads at once, without marshalling.
// Each answer returns S_OK when it was handed to the requester's connection, and
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when no such request is waiting (already answered, never asked, or its
// requester has gone); such an answer is dropped.
struct IPdRixResponder : IUnknown {
    static REFIID Iid() { return IID_IPdRixResponder; }

    virtual HRESULT STDMETHODCALLTYPE Response1(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response2(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                ULONG cbLength, const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadWriteResponse(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                        ULONG cbLength, const BYTE* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response4(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response5(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                ULONG value1, ULONG value2, ULONG value3, ULONG value4) = 0;
    // bstrName is copied during the call and stays the caller's; pVersion points to 4 bytes (null: zeros).
    virtual HRESULT STDMETHODCALLTYPE ReadDeviceInfoResponse(const PdRixAddr* pAddr, ULONG invokeId,
                                                             HRESULT result, BSTR bstrName,
                                                             const BYTE* pVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response7(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                ULONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response8(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response9(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                ULONG value) = 0;

protected:
    ~IPdRixResponder() = default;
};

// The server component (CLSID_PdRixServer). One registration per process at a time.
struct IPdRixServer : IUnknown {
    static REFIID Iid() { return IID_IPdRixServer; }

    // Serves requests to `port` (not 0) on the loopback link and delivers them to pSink. `reserved` must be 0;
    // the VARIANTs are not used (pass them missing). Fails with E_POINTER or E_INVALIDARG for bad arguments,
    // RIX_E_ALREADY_REGISTERED when this process already has a registration, RIX_E_PORT_IN_USE when the TCP
    // port is taken by another program, E_INVALIDARG when the TCP port setting is not a number, and E_FAIL for
    // other socket failures (RixResults.h). Failures are logged.
    virtual HRESULT STDMETHODCALLTYPE Register(ULONG port, ULONG reserved, IPdRixAsync* pSink,
                                              IPdRixResponder** ppResponder, VARIANT vOption1,
                                              VARIANT vOption2) = 0;

protected:
    ~IPdRixServer() = default;
};

// A connection to one controller. Safe to use from many threads at once; requests from several threads are
// in flight together.
struct IPdRixConnection : IUnknown {
    static REFIID Iid() { return IID_IPdRixConnection; }

    // Time-out of each request, in ms (default 10000, at least 1).
    virtual HRESULT STDMETHODCALLTYPE SetTimeout(ULONG timeoutMs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimeout(ULONG* pTimeoutMs) = 0;
    // The controller's state query; each output is stored when its pointer is not null.
    virtual HRESULT STDMETHODCALLTYPE ReadState(ULONG* pState, ULONG* pDeviceState, ULONG* pExtra1,
                                                ULONG* pExtra2) = 0;
    // Sends one ReadWrite request and returns when the answer is in, the time-out has passed or the controller
    // has gone. Returns the controller's result (0 success: pReadData holds the answer, *pcbRead its length),
    // or RIX_E_* of RixResults.h when the request failed on the way. A lost link always fails one request with
    // RIX_E_CONNECTION_LOST (the one in flight, else the next) before a later request makes a new link.
    virtual HRESULT STDMETHODCALLTYPE ReadWrite(ULONG indexGroup, ULONG indexOffset, ULONG cbReadLength,
                                                void* pReadData, ULONG cbWriteLength, const void* pWriteData,
                                                ULONG* pcbRead) = 0;

protected:
    ~IPdRixConnection() = default;
};

// The client component (CLSID_PdClient).
struct IPdClient : IUnknown {
    static REFIID Iid() { return IID_IPdClient; }

    // Connects to the controller at pNetId (6 bytes) and port through the route table (RixSettings.h).
    // `reserved1` and `reserved2` must be 0; the VARIANTs are not used (pass them missing). Fails with
    // RIX_E_NO_ROUTE for an address without a route, RIX_E_REFUSED when nothing listens at the route's
    // endpoint, RIX_E_TIMEOUT when the connect does not complete in time (RixResults.h).
    virtual HRESULT STDMETHODCALLTYPE ConnectTo(const BYTE* pNetId, USHORT port, ULONG reserved1,
                                                IPdRixConnection** ppConnection, ULONG reserved2,
                                                VARIANT vOption1, VARIANT vOption2) = 0;

protected:
    ~IPdClient() = default;
};
