#include "plccommands/RixServerThread.h"

#include "platform/com/com.h"
#include "platform/kernel/kernel.h"

// The command sink and its registration come with the PLC command server; for now the thread only provides
// the start handshake and the quit path that start-up and shutdown rely on.
DWORD WINAPI RixServerThread(LPVOID startEvent) {
    HANDLE started = static_cast<HANDLE>(startEvent);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        SetEvent(started);
        return 0;
    }
    // The queue must exist before the event is set, so that shutdown's WM_QUIT finds it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(started);

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    CoUninitialize();
    return 0;
}
