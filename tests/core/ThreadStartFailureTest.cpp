// Every owner of a thread when the system lets no thread start: it reports the failure to its caller, keeps
// nothing half made, and works again once threads can start. (The groups' case is in exchange/GroupTest, the
// connect's in process/ThreadLimitProcessTest, both under a real process limit.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/AllocatorTrim.h"
#include "core/CPdOpcThreadPool.h"
#include "exchange/CPdOpcClientFactory.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_start.h"
#include "platform/rix/RixClientChannel.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixServerCore.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "platform/rix/RixTestSink.h"
#include "uastack/session/SessionKeepAlive.h"
#include "uastack/session/UaSession.h"

namespace {

// Thread starts refused for the guard's life.
class RefusedThreadStarts {
public:
    // Refusal holds from construction to destruction, so leaving the scope, even by an exception,
    // lets threads start again.
    RefusedThreadStarts() { pdkernel::RefuseThreadStarts(true); }
    ~RefusedThreadStarts() { pdkernel::RefuseThreadStarts(false); }
};

// Thread body that ends at once, so the check with threads can wait on the thread and close its
// handle.
DWORD WINAPI ReturnZero(LPVOID) { return 0; }

// Each owner tried without threads: "" when it coped, else what went wrong. `again` tries it with threads.
struct Owner {
    // Label streamed with each failed expectation, to tell which owner broke.
    const char* what;
    std::function<std::string()> withoutThreads;
    std::function<std::string()> again;
};

// Formats a result as "0x" and eight lowercase hex digits, e.g. E_OUTOFMEMORY gives "0x8007000e";
// ten characters and the NUL fit the 16-byte buffer.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
    return text;
}

// A loopback listener for the link to a controller to connect to.
struct Listener {
    // Port 0 takes any free port, which comes back in `port`; a negative fd means no listener,
    // which the test asserts against before using it.
    Listener() {
        int err = 0;
        fd = RixListenLoopback(0, port, err);
    }
    ~Listener() { RixClose(fd); }
    int fd = -1;
    uint16_t port = 0;
};

TEST(ThreadStartFailureTest, EachOwnerReportsTheFailureAndKeepsNothingHalfMade) {
    UaClientSdk::UaSession session;
    Listener controller;
    ASSERT_LE(0, controller.fd);
    // The test's own reference to the sink, given back at the end; the server core case checks
    // that nothing else keeps one.
    TestSink* sink = new TestSink;

    // Tried in this order, each first without threads and then with them again.
    const Owner owners[] = {
        {"CreateThread",
         [] {
             // Cleared first so that an error left by an earlier call is not taken for this one's.
             SetLastError(0);
             HANDLE thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, nullptr);
             if (thread) return std::string("a handle");
             // Only a missing handle together with ERROR_NOT_ENOUGH_MEMORY counts as the expected
             // failure.
             return GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? "" : "error " + std::to_string(GetLastError());
         },
         [] {
             HANDLE thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, nullptr);
             if (!thread) return std::string("no handle");
             WaitForSingleObject(thread, INFINITE);
             CloseHandle(thread);
             return std::string();
         }},
        {"the sessions' keep-alive",
         [&] {
             auto& keepAlive = UaClientSdk::SessionKeepAlive::instance();
             // Counted before the add, so a failed add that still leaves the session listed is
             // reported.
             const size_t before = keepAlive.count();
             if (keepAlive.add(&session, uastack::Clock::now() + std::chrono::hours(1))) return std::string("added");
             return keepAlive.count() == before ? "" : std::string("the session is visited");
         },
         [&] {
             auto& keepAlive = UaClientSdk::SessionKeepAlive::instance();
             const bool added = keepAlive.add(&session, uastack::Clock::now() + std::chrono::hours(1));
             // Removing the session and stopping the keep-alive leaves no thread of it behind for
             // the next owner.
             keepAlive.remove(&session);
             keepAlive.stop();
             return added ? "" : std::string("not added");
         }},
        {"a link to a controller",
         [&] {
             HRESULT hr = S_OK;
             auto channel = RixClientChannel::Connect(controller.port, 5000, hr);
             // A channel made when threads are refused would have no reader, so any channel here
             // is a failure.
             if (channel) return std::string("a channel without its reader");
             return hr == E_OUTOFMEMORY ? "" : Hex(hr);
         },
         [&] {
             HRESULT hr = S_OK;
             auto channel = RixClientChannel::Connect(controller.port, 5000, hr);
             return channel && channel->IsOpen() ? "" : Hex(hr);
         }},
        {"the link to the controller programs",
         [&] {
             auto core = std::make_shared<RixServerCore>();
             const HRESULT hr = core->Start(sink, 0, RixServerLimits{});
             // Any result other than E_OUTOFMEMORY is reported by its value.
             if (hr != E_OUTOFMEMORY) return Hex(hr);
             // Its port is free again, and it holds no reference to the sink.
             uint16_t port = 0;
             int err = 0;
             // Binding the core's port again succeeds only if the failed start closed its
             // listener.
             const int fd = RixListenLoopback(core->BoundPort(), port, err);
             if (fd < 0) return std::string("the port stays taken");
             RixClose(fd);
             // AddRef and Release together leave the count unchanged, and Release returns it: 1
             // means only the test's own reference is left.
             sink->AddRef();
             return sink->Release() == 1 ? "" : std::string("the sink is still referenced");
         },
         [&] {
             auto core = std::make_shared<RixServerCore>();
             const HRESULT hr = core->Start(sink, 0, RixServerLimits{});
             // Stopped whatever Start returned, so a successful start leaves no thread running.
             core->Stop();
             return hr == S_OK ? "" : Hex(hr);
         }},
        {"the worker pool (it then has no workers, and commands wait unrun)",
         [] {
             CPdOpcThreadPool pool;
             const DWORD error = pool.Start(8);
             if (error != ERROR_NOT_ENOUGH_MEMORY) return "Start " + std::to_string(error);
             // With no workers started, a stop that cannot wait must still report that none are
             // left to stop.
             return pool.Stop(0) == 0 ? "" : std::string("workers left to stop");
         },
         [] {
             CPdOpcThreadPool pool;
             const DWORD error = pool.Start(8);
             // Waits for all eight workers before the pool goes out of scope.
             pool.Stop(INFINITE);
             return error == 0 ? "" : "Start " + std::to_string(error);
         }},
        {"the client factory (its requests then time out)",
         [] {
             CPdOpcClientFactory factory;
             // The factory's start must succeed even though its thread cannot run.
             if (factory.Start() != 0) return std::string("Start failed");
             factory.Stop();  // nothing to wait for
             return std::string();
         },
         [] {
             CPdOpcClientFactory factory;
             factory.Start();
             factory.Stop();
             return std::string();
         }},
        {"the allocator's trim",
         [] {
             // Must return without trimming and without ending the process.
             AllocatorTrim::Request();  // no trim, and no end of the process
             return std::string();
         },
         [] {
             AllocatorTrim::Request();
             return std::string();
         }},
    };
    for (const Owner& owner : owners) {
        std::string without;
        {
            // Scoped to the first try alone, so the second try runs with thread starts allowed
            // again.
            RefusedThreadStarts refused;
            without = owner.withoutThreads();
        }
        EXPECT_EQ("", without) << owner.what << " without threads";
        EXPECT_EQ("", owner.again()) << owner.what << " with threads again";
    }
    // Gives back the test's own reference to the sink.
    sink->Release();
}

}  // namespace
