// The controller-protocol client factory: owns the runtime's client object on a thread of its own in the
// multithreaded apartment and makes every controller connection there, one request at a time. Callers on
// any thread hand it a controller address and wait for the connection at most kRequestTimeoutMs.
#pragma once

#include <memory>

#include "platform/kernel/sync.h"
#include "platform/rix/RixInterfaces.h"
#include "platform/wintypes.h"

class CPdOpcClientFactory {
public:
    static constexpr DWORD kRequestTimeoutMs = 10000;

    CPdOpcClientFactory();
    ~CPdOpcClientFactory();
    CPdOpcClientFactory(const CPdOpcClientFactory&) = delete;
    CPdOpcClientFactory& operator=(const CPdOpcClientFactory&) = delete;

    // Starts the factory thread once; a second call does nothing. Always 0.
    DWORD Start();
    // Connects to the controller at `addr` through the factory thread. E_POINTER for a null ppConnection;
    // E_UNEXPECTED when no answer came within kRequestTimeoutMs; else the connect's result. The connection
    // is stored in *ppConnection only on success (null otherwise).
    HRESULT RequestClient(const PdRixAddr* addr, IPdRixConnection** ppConnection);
    // Ends the thread (waits at most kRequestTimeoutMs for it). Does nothing when not started.
    void Stop();

    static DWORD WINAPI ThreadStart(LPVOID param);
    DWORD ThreadProc();

private:
    // One connect request. Shared between the caller and the factory thread, so that a request abandoned
    // after its time-out stays valid until the thread is done with it; its connection, if it comes late, is
    // released by the thread.
    struct Request;

    void Serve(const std::shared_ptr<Request>& request);

    DWORD m_bStarted = 0;
    HANDLE m_hStop = nullptr;
    HANDLE m_hThread = nullptr;
    IPdClient* spPdClient = nullptr;  // touched by the factory thread only (and by the destructor)
    CRITICAL_SECTION m_cs;            // one request at a time; Start and Stop
    HANDLE m_hRequest = nullptr;

    // The request in hand, between the caller and the thread. A leaf lock: held only for moments.
    CRITICAL_SECTION m_csRequest;
    std::shared_ptr<Request> m_request;
};

extern CPdOpcClientFactory g_ClientFactory;
