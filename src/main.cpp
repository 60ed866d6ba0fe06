// Linux entry of the gateway: SIGINT and SIGTERM become a WM_QUIT for the main thread, then WinMain runs.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/Gateway.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_start.h"

namespace {

std::atomic<bool> g_exiting{false};

// Waits for the blocked stop signals and turns each into a quit message for the main thread.
void SignalLoop(sigset_t signals, DWORD mainThreadId) {
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (g_exiting.load()) return;
        PostThreadMessageW(mainThreadId, WM_QUIT, 0, 0);
    }
}

}  // namespace

int main() {
    // Blocked before any thread starts, so every thread inherits the mask and only SignalLoop receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The main thread's queue exists only once it asked for a message: create it now, so that a signal that
    // arrives during start-up is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    std::thread signalThread;
    int error = 0;
    const DWORD mainThreadId = GetCurrentThreadId();
    if (!pdkernel::StartThread(signalThread, [signals, mainThreadId] { SignalLoop(signals, mainThreadId); },
                               &error)) {
        // A gateway that no stop signal could reach would have to be killed, without its orderly shutdown.
        std::fprintf(stderr, "pdopcclient: not started: no thread can be started to receive the stop signals (%s)\n",
                     std::strerror(error));
        return 1;
    }
    int result = WinMain(nullptr, nullptr, nullptr, 0);

    g_exiting.store(true);
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    return result;
}
