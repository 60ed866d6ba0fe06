// The gateway process: the entry WinMain and the steps it runs on the main thread around its message loop.
#pragma once

#include "platform/wintypes.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

DWORD Initialize();
DWORD LoadConfiguration();
DWORD StartGroups();
DWORD StopGroups();
DWORD Shutdown();

// The controller-side server thread, set by Initialize and used by Shutdown.
extern HANDLE g_hServerThread;
extern DWORD g_dwServerThreadId;
