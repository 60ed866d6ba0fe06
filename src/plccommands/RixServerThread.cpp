#include "plccommands/RixServerThread.h"

#include <new>

#include "core/CPdOpcLogger.h"
#include "plccommands/CPdOpcRixSink.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "uastack/Platform.h"

DWORD WINAPI RixServerThread(LPVOID startEvent) {
    HANDLE started = static_cast<HANDLE>(startEvent);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        SetEvent(started);
        return 0;
    }
    // The queue must exist before the event is set, so that shutdown's WM_QUIT finds it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    g_pRixSink = new (std::nothrow) CPdOpcRixSink();
    if (g_pRixSink != nullptr) {
        g_pRixSink->AddRef();
        g_pRixSink->CreateRixServer();  // failures are logged inside; the gateway runs on without commands
    } else {
        g_Logger.Log(1, "No memory for the command sink: the gateway runs without controller commands");
    }
    SetEvent(started);

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    if (g_pRixSink != nullptr) {
        g_pRixSink->ReleaseRixServer();
        CPdOpcRixSink* sink = g_pRixSink;
        g_pRixSink = nullptr;
        sink->Release();
    }
    CoUninitialize();
    // The certificate was made on this thread; its crypto state goes before Shutdown sees the thread end.
    UaPlatformLayer::threadCleanup();
    return 0;
}
