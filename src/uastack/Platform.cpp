#include "uastack/Platform.h"

#include <openssl/crypto.h>

#include <csignal>
#include <mutex>

#include "uastack/session/SessionKeepAlive.h"
#include "uastack/transport/LiveSockets.h"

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
    }
    return 0;
}

void cleanup() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_count > 0) --g_count;
}

void endNetworkWaits() {
    // Sockets first: the keep-alive thread waits for no answer, but it may be sending a keep-alive or a renewal
    // into a full socket; ended sockets end that wait, so that the thread stops at once.
    uastack::LiveSockets::stopAll();
    UaClientSdk::SessionKeepAlive::instance().stop();
}

void threadCleanup() { OPENSSL_thread_stop(); }

bool isInitialized() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_count > 0;
}

}  // namespace UaPlatformLayer
