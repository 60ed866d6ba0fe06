// Several sessions on several threads, and several threads on one session, against the node-opcua peer.
#include <atomic>
#include <thread>

#include "uastack/PeerFixture.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

class SessionConcurrency : public PeerTest {};

// Reads the benchmark variables ns=1;i=20000+k (value k) and checks every value.
bool readAndCheck(UaSession& session, int first, int count) {
    // The ids are built in the order of k, so values[k - first] must hold k. The loop below checks
    // each one by its index from 0.
    UaReadValueIds ids;
    for (int k = first; k < first + count; ++k) ids.push_back(valueOf("ns=1;i=" + std::to_string(20000 + k)));
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    if (!session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, ids, values, diags).isGood()) return false;
    // A short answer fails the check here, before the loop indexes values[k] past its end.
    if (values.size() != ids.size()) return false;
    for (int k = 0; k < count; ++k) {
        // -1 can never equal first + k, since first is never negative, so a conversion that leaves
        // v untouched also fails.
        OpcUa_Int32 v = -1;
        if (values[k].value().toInt32(v) != OpcUa_Good || v != first + k) return false;
    }
    return true;
}

TEST_F(SessionConcurrency, SessionsOnSeveralThreadsEachWithItsOwnChannel) {
    constexpr int kThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns its callback, session and channel, and shares only failures and the
        // fixture's url by reference.
        threads.emplace_back([&, t] {
            NullSessionCallback cb;
            UaSession session;
            SessionSecurityInfo security;
            if (!session.connect(UaString(url), testConnectInfo(), security, &cb).isGood()) {
                ++failures;
                return;
            }
            // Offsets stay in 0..899 and each read spans 100 ids, so no read goes past
            // ns=1;i=20999. Thread 5 at i = 9 gives (485 + 117) % 900 = 602 and reads ids
            // 20602..20701.
            for (int i = 0; i < 10; ++i)
                if (!readAndCheck(session, (t * 97 + i * 13) % 900, 100)) ++failures;
            ServiceSettings settings;
            if (!session.disconnect(settings, OpcUa_True).isGood()) ++failures;
        });
    }
    // Every thread is joined before failures is read, so all increments are counted.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(SessionConcurrency, ConcurrentCallsOnOneSessionAreSerialised) {
    UaSession session;
    connect(session);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // All four threads share one session, so their reads and isConnected calls interleave on a
    // single channel.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                // The request size varies with i: i = 4 gives 1 + 148 = 149 ids. The highest id
                // reached is 20000 + 614 + 149.
                if (!readAndCheck(session, t * 200 + i, 1 + (i * 37) % 150)) ++failures;
                (void)session.isConnected();
            }
        });
    }
    // The session is disconnected only after every thread has finished using it.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    ServiceSettings settings;
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

}  // namespace
