// Threads as the device creates them: suspended or running, resumed, waited for through their handle.
#pragma once

#include "platform/wintypes.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

// lpThreadAttributes is ignored; dwStackSize 0 is the default stack, and a size below the default gets it too.
HANDLE CreateThread(LPVOID lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
DWORD ResumeThread(HANDLE hThread);  // previous suspend count, 0xFFFFFFFF on failure
DWORD GetCurrentThreadId();
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
