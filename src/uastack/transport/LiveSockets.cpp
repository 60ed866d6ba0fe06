/*
 * Tracks live socket descriptors in one process-wide registry. add and stopAll both take its
 * mutex, so a socket added while a stop runs is either shut down or refused.
 */
#include "uastack/transport/LiveSockets.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace uastack {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_set<int> fds;  // guarded by lock
    std::atomic<bool> stopped{false};
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: sockets may close while the process ends
    return *r;
}

}  // namespace

bool LiveSockets::add(int fd) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.stopped) return false;
    r.fds.insert(fd);
    return true;
}

void LiveSockets::remove(int fd) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.fds.erase(fd);
}

void LiveSockets::stopAll() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.stopped = true;
    // Shuts the sockets down without closing or removing them; their owners still remove and close
    // each descriptor.
    for (int fd : r.fds) ::shutdown(fd, SHUT_RDWR);
}

// Reads the atomic flag without taking the mutex.
bool LiveSockets::stopped() { return registry().stopped; }

void LiveSockets::resume() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.stopped = false;
}

}  // namespace uastack
