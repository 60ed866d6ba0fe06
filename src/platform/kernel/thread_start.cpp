/*
 * Wraps std::thread construction so that a failed start becomes an errno value, and keeps the
 * process-wide switch that makes every start fail with EAGAIN.
 */
#include "platform/kernel/thread_start.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

namespace pdkernel {
namespace {

std::atomic<bool> g_refused{false};

}  // namespace

bool StartThread(std::thread& thread, std::function<void()> body, int* error) {
    int failure = 0;
    if (ThreadStartsRefused()) {
        failure = EAGAIN;
    } else {
        try {
            thread = std::thread(std::move(body));
        } catch (const std::system_error& e) {
            // A system_error carrying code 0 would look like success, so EAGAIN is reported
            // instead.
            failure = e.code().value() != 0 ? e.code().value() : EAGAIN;
        } catch (const std::bad_alloc&) {
            failure = ENOMEM;
        }
    }
    if (error) *error = failure;
    return failure == 0;
}

void RefuseThreadStarts(bool refuse) { g_refused.store(refuse); }

bool ThreadStartsRefused() { return g_refused.load(); }

}  // namespace pdkernel
