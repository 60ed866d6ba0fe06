/*
 * Runs each controller connect on one worker thread that owns the client object in the
 * multithreaded apartment. ThreadProc creates and runs that object, then waits on the stop and
 * request events. RequestClient holds m_cs so that requests go one at a time, places a shared
 * Request in m_request, signals the thread and waits on the request's own event. The thread swaps
 * the request out under m_csRequest and connects through Serve, which posts the connection and
 * result back unless the caller has given up. Start must come first: with no thread running, a
 * request waits the full kRequestTimeoutMs and fails.
 */
#include "exchange/CPdOpcClientFactory.h"

#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "platform/kernel/kernel.h"

struct CPdOpcClientFactory::Request {
    PdRixAddr addr{};
    IPdRixConnection* pConnection = nullptr;  // the connection made for this request, until its caller takes it
    HANDLE hDone = nullptr;                   // manual-reset
    HRESULT hrResult = 0;
    bool abandoned = false;  // the caller stopped waiting: a connection that comes now is released

    // A manual-reset event stays signalled after the first wait. RequestClient's second, zero-time
    // check therefore still sees a result that arrived after its timed-out wait. If creation
    // fails, hDone stays null and RequestClient treats the wait as failed.
    Request() { hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Request() {
        // Releases a connection that was never handed to the caller, for example when the request
        // is dropped before its caller took it.
        if (pConnection) pConnection->Release();
        if (hDone) CloseHandle(hDone);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

CPdOpcClientFactory::CPdOpcClientFactory() {
    InitializeCriticalSection(&m_cs);
    InitializeCriticalSection(&m_csRequest);
}

CPdOpcClientFactory::~CPdOpcClientFactory() {
    m_request.reset();
    if (spPdClient) spPdClient->Release();
    spPdClient = nullptr;
    DeleteCriticalSection(&m_csRequest);
    DeleteCriticalSection(&m_cs);
}

DWORD CPdOpcClientFactory::Start() {
    CPdOpcScopedLock lock(&m_cs);
    if (m_bStarted) return 0;
    // The request event is auto-reset, so each SetEvent wakes the thread for exactly one pass. The
    // stop event is manual-reset, so it stays signalled until the thread next waits.
    m_hRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
    m_bStarted = 1;
    return 0;
}

void CPdOpcClientFactory::Stop() {
    // Because Stop takes m_cs, it waits until a running RequestClient has returned.
    CPdOpcScopedLock lock(&m_cs);
    if (!m_bStarted) return;
    if (m_hStop) SetEvent(m_hStop);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, kRequestTimeoutMs);
        CloseHandle(m_hThread);
    }
    if (m_hRequest) CloseHandle(m_hRequest);
    if (m_hStop) CloseHandle(m_hStop);
    m_hThread = m_hRequest = m_hStop = nullptr;
    m_bStarted = 0;
}

DWORD WINAPI CPdOpcClientFactory::ThreadStart(LPVOID param) {
    return static_cast<CPdOpcClientFactory*>(param)->ThreadProc();
}

DWORD CPdOpcClientFactory::ThreadProc() {
    // Every call on spPdClient is made on this thread, inside the multithreaded apartment.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PdClient, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    // Each step runs only if the previous one succeeded. OleRun puts the object into its running
    // state before its interface is queried.
    if (hr >= 0) hr = OleRun(unknown);
    if (hr >= 0) hr = unknown->QueryInterface(IID_IPdClient, reinterpret_cast<void**>(&spPdClient));
    if (unknown) unknown->Release();
    // On failure the thread ends with hr as its exit code. No one then serves m_hRequest, so later
    // requests time out.
    if (hr < 0) {
        g_Logger.Log(1, "spPdClient.CreateInstance() FAILED (hr=0x%08x)", static_cast<unsigned>(hr));
        if (spPdClient) spPdClient->Release();
        spPdClient = nullptr;
        CoUninitialize();
        return static_cast<DWORD>(hr);
    }

    HANDLE events[2] = {m_hStop, m_hRequest};
    // When both events are signalled, the lower index (stop) is reported, so stopping wins over a
    // pending request. A failed wait also ends the loop.
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        std::shared_ptr<Request> request;
        {
            CPdOpcScopedLock lock(&m_csRequest);
            // The swap leaves m_request empty, so each request is served at most once. A wake-up
            // whose request was withdrawn after a time-out finds nothing and is skipped.
            request.swap(m_request);
        }
        if (request) Serve(request);
    }

    spPdClient->Release();
    spPdClient = nullptr;
    CoUninitialize();
    return 0;
}

void CPdOpcClientFactory::Serve(const std::shared_ptr<Request>& request) {
    // A VT_ERROR VARIANT holding DISP_E_PARAMNOTFOUND is the COM convention for an omitted
    // optional argument.
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    IPdRixConnection* connection = nullptr;
    // Connects without m_csRequest held, so a waiting caller can time out and mark the request
    // abandoned meanwhile.
    HRESULT hr = spPdClient->ConnectTo(request->addr.netId, request->addr.port, 0, &connection, 0, missing, missing);
    if (hr < 0 && connection) {
        connection->Release();  // a failure leaves no connection to use
        connection = nullptr;
    }
    CPdOpcScopedLock lock(&m_csRequest);
    // abandoned is set and read under the same lock. Either the caller takes the connection or the
    // thread releases it, but not both.
    if (request->abandoned) {
        if (connection) connection->Release();
        return;
    }
    request->pConnection = connection;
    request->hrResult = hr;
    SetEvent(request->hDone);
}

HRESULT CPdOpcClientFactory::RequestClient(const PdRixAddr* addr, IPdRixConnection** ppConnection) {
    if (ppConnection == nullptr) return E_POINTER;
    CPdOpcScopedLock lock(&m_cs);
    // Shared ownership keeps the request alive for the thread after the caller has returned on a
    // time-out.
    std::shared_ptr<Request> request = std::make_shared<Request>();
    if (addr) request->addr = *addr;
    {
        CPdOpcScopedLock requestLock(&m_csRequest);
        m_request = request;
    }
    // Before Start, m_hRequest is null and nothing is signalled, so the wait below runs out.
    if (m_hRequest) SetEvent(m_hRequest);
    DWORD wait = request->hDone ? WaitForSingleObject(request->hDone, kRequestTimeoutMs) : WAIT_FAILED;

    CPdOpcScopedLock requestLock(&m_csRequest);
    // The timed wait may end just before Serve signals. The zero-time check under the lock catches
    // that late result and uses it.
    if (wait != WAIT_OBJECT_0 && WaitForSingleObject(request->hDone, 0) != WAIT_OBJECT_0) {
        // Abandoned: the thread may still be connecting for it; it then releases what it gets.
        request->abandoned = true;
        // If the thread has not swapped the request out yet, withdrawing it here keeps it from
        // being served at all.
        if (m_request == request) m_request.reset();
        g_Logger.Log(1, "Wait for PdClient Creation timed out! (%i)", static_cast<int>(wait));
        *ppConnection = nullptr;
        return E_UNEXPECTED;
    }
    HRESULT hr = request->hrResult;
    if (hr < 0) {
        g_Logger.Log(1, "spPdClient->ConnectTo() FAILED (hr=0x%08x)", static_cast<unsigned>(hr));
        *ppConnection = nullptr;
    } else {
        *ppConnection = request->pConnection;  // the request's reference goes to the caller
        request->pConnection = nullptr;
    }
    return hr;
}
