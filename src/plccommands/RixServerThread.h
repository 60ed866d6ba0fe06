// The controller-side server thread: joins the multithreaded apartment, sets the start event once its
// set-up has ended and then runs its message loop until WM_QUIT.
#pragma once

#include "platform/wintypes.h"

DWORD WINAPI RixServerThread(LPVOID startEvent);
