// Kernel object handles (threads, events, files) and the calling thread's last error.
#pragma once

#include "platform/wintypes.h"

BOOL CloseHandle(HANDLE hObject);

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
