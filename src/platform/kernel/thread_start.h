// Starting a thread when the system may have none left to give (a limit on the processes of the user, no memory
// for a stack): a start that fails is an error its caller handles, never an exception that ends the process.
#pragma once

#include <functional>
#include <thread>

namespace pdkernel {

// Starts `body` on `thread`, which must not hold a running thread. False, with the system's error number in
// `error` when given, when no thread could be started; `thread` then stays empty.
bool StartThread(std::thread& thread, std::function<void()> body, int* error = nullptr);

// Test support: while refused, every thread start (StartThread and CreateThread) fails as when the system has no
// thread left (EAGAIN).
void RefuseThreadStarts(bool refuse);
bool ThreadStartsRefused();

}  // namespace pdkernel
