#include "uastack/Platform.h"

#include <openssl/crypto.h>

#include <csignal>
#include <mutex>

#include "platform/kernel/threads.h"

namespace UaPlatformLayer {

namespace {
std::mutex g_lock;
int g_count = 0;
}  // namespace

int init() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_count++ == 0) {
        // A peer that closes its socket must not kill the process: sends use MSG_NOSIGNAL, and a SIGPIPE from
        // anywhere else in the stack is ignored as well.
        std::signal(SIGPIPE, SIG_IGN);
        // Threads of the platform that used the crypto library free its state of theirs before anyone can see
        // them end, also those that do not call threadCleanup themselves.
        pdkernel::AddThreadExitCleanup(&threadCleanup);
    }
    return 0;
}

void cleanup() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_count > 0) --g_count;
}

void threadCleanup() { OPENSSL_thread_stop(); }

bool isInitialized() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_count > 0;
}

}  // namespace UaPlatformLayer
