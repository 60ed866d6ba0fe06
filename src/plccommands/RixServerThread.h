// The controller-side server thread: owns the command sink and its registration with the controller-protocol
// server component. It sets the start event once its set-up has ended, on every path, and then runs its
// message loop until WM_QUIT (unless it could not join the multithreaded apartment: then it ends at once).
#pragma once

#include "platform/wintypes.h"

DWORD WINAPI RixServerThread(LPVOID startEvent);
