// Threads as the device creates them: suspended or running, resumed, waited for through their handle.
#pragma once

#include "platform/wintypes.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

// lpThreadAttributes is ignored; dwStackSize 0 is the default stack, and a size below the default gets it too.
// Null with ERROR_NOT_ENOUGH_MEMORY when the system lets no thread start (a process limit, no memory); it never
// throws.
HANDLE CreateThread(LPVOID lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
DWORD ResumeThread(HANDLE hThread);  // previous suspend count, 0xFFFFFFFF on failure
DWORD GetCurrentThreadId();
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

namespace pdkernel {

// Adds a function that runs on every thread made by CreateThread after its start routine has returned and
// before its handle is signalled (a library freeing the thread's own state). Whoever waited for the handle
// and then ends the process thus leaves nothing of that thread's state behind; without it, that state would
// only go in the thread's exit, which may come after the process has torn the library down. Adding the same
// function again does nothing.
void AddThreadExitCleanup(void (*cleanup)());
// Runs those functions now, on the calling thread: for a thread that tells others it has ended before its start
// routine returns, so that whoever believes it and ends the process finds nothing of its state left. They run
// again at the thread's end, so each must be safe to repeat.
void RunThreadExitCleanups();

}  // namespace pdkernel
