/*
 * Polls the condition every 5 ms until it holds or the deadline passes; it is checked at least
 * once, even with a zero time-out.
 */
#include "support/Wait.h"

#include <thread>

namespace pdtest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace pdtest
