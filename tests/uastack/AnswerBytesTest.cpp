// What received answers hold, across sessions: one bound for all of them, kept by the thread that works with an
// answer's values until it is done, and no session keeping the buffers of its largest message.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "uastack/LargeAnswerServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/channel/AnswerBytes.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Sets the bound and counts refusals for one test; the default comes back at its end.
class AnswerBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        AnswerBytes::setHooks([this](uint64_t, uint64_t, uint64_t) { ++refusals; }, nullptr);
    }
    void TearDown() override {
        AnswerBytes::setHooks(nullptr, nullptr);
        AnswerBytes::setLimit(AnswerBytes::kDefaultLimit);
    }

    static void connect(UaSession& session, const FakeServer& server) {
        static NullSessionCallback callback;
        SessionSecurityInfo security;
        UaStatus s = session.connect(UaString(server.url()), testConnectInfo(), security, &callback);
        ASSERT_TRUE(s.isGood()) << s.toString();
    }

    static OpcUa_StatusCode read(UaSession& session, const UaNodeId& node, UaDataValues& values) {
        ServiceSettings settings;
        settings.callTimeout = 20000;
        UaReadValueIds nodes(1);
        nodes[0].NodeId = node;
        UaDiagnosticInfos diagnostics;
        return session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diagnostics).code();
    }
    // The value of a node: as large as the script makes it.
    static OpcUa_StatusCode readValue(UaSession& session, UaDataValues& values) {
        return read(session, UaNodeId(UaString("big"), 1), values);
    }
    // The namespace array: small.
    static OpcUa_StatusCode readSmall(UaSession& session) {
        UaDataValues values;
        return read(session, UaNodeId(2255, 0), values);
    }

    std::atomic<int> refusals{0};
};

// A million empty strings: 4 MB on the wire, about 40 MB decoded.
TEST_F(AnswerBytesTest, AnAnswerBeyondTheBoundFailsAloneAndTheSessionGoesOn) {
    AnswerBytes::setLimit(16 * kMiB);
    LargeAnswers answers;
    answers.valueElements = 1000000;
    FakeServer server(FakeServer::Mode::Scripted, LargeAnswerScript(answers));
    UaSession session;
    connect(session, server);

    for (int i = 0; i < 2; ++i) {
        UaDataValues values;
        EXPECT_EQ(readValue(session, values), OpcUa_BadResponseTooLarge);
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(AnswerBytes::held(), 0u);
    }
    EXPECT_EQ(refusals, 1) << "one report for a server that keeps sending oversize answers";
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.channel().isOpen());

    // The same answer fits a larger bound, on the same session.
    AnswerBytes::setLimit(AnswerBytes::kDefaultLimit);
    UaDataValues values;
    ASSERT_EQ(readValue(session, values), OpcUa_Good);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value().arraySize(), 1000000);
}

// The decoded values count (with the copies the scope declares) until the scope ends; without a scope they go
// back when the call returns.
TEST_F(AnswerBytesTest, AThreadsScopeKeepsTheAnswerAndItsCopiesUntilItEnds) {
    LargeAnswers answers;
    answers.valueElements = 10000;
    FakeServer server(FakeServer::Mode::Scripted, LargeAnswerScript(answers));
    UaSession session;
    connect(session, server);
    const uint64_t decoded = 10000 * sizeof(UaString);
    {
        AnswerBytesScope scope(2);
        UaDataValues values;
        ASSERT_EQ(readValue(session, values), OpcUa_Good);
        EXPECT_GE(AnswerBytes::held(), 3 * decoded);
        EXPECT_EQ(scope.held(), AnswerBytes::held());
    }
    EXPECT_EQ(AnswerBytes::held(), 0u);
    UaDataValues values;
    ASSERT_EQ(readValue(session, values), OpcUa_Good);
    EXPECT_EQ(AnswerBytes::held(), 0u);
}

// Four sessions on four threads, each keeping its answer (about 8 MiB with its copy) until all have read: the
// bound lets two through at most, and the others fail.
TEST_F(AnswerBytesTest, SessionsOnManyThreadsShareOneBound) {
    AnswerBytes::setLimit(20 * kMiB);
    constexpr int kSessions = 4;
    LargeAnswers answers;
    answers.valueElements = 100000;
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::unique_ptr<UaSession>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        servers.push_back(std::make_unique<FakeServer>(FakeServer::Mode::Scripted, LargeAnswerScript(answers)));
        sessions.push_back(std::make_unique<UaSession>());
        connect(*sessions.back(), *servers.back());
    }
    std::mutex lock;
    std::condition_variable allRead;
    int read = 0;
    std::atomic<int> good{0}, tooLarge{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            AnswerBytesScope scope(1);
            UaDataValues values;
            const OpcUa_StatusCode s = readValue(*sessions[size_t(i)], values);
            good += s == OpcUa_Good;
            tooLarge += s == OpcUa_BadResponseTooLarge;
            std::unique_lock<std::mutex> guard(lock);
            ++read;
            allRead.notify_all();
            allRead.wait(guard, [&] { return read == kSessions; });
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_GE(good, 1);
    EXPECT_LE(good, 2);
    EXPECT_EQ(good + tooLarge, kSessions);
    EXPECT_EQ(AnswerBytes::held(), 0u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// After a message far larger than the ordinary ones, in either direction, the session's heap is back to what it
// was: its buffers do not keep the largest message for good.
TEST_F(AnswerBytesTest, ASessionGivesBackTheBuffersOfALargeMessage) {
    LargeAnswers answers;
    answers.valueBytes = 4 * kMiB - 4096;  // within the largest message a session takes
    FakeServer server(FakeServer::Mode::Scripted, LargeAnswerScript(answers));
    UaSession session;
    connect(session, server);
    ServiceSettings settings;
    settings.callTimeout = 20000;

    struct Case {
        const char* what;
        std::function<void()> exchange;
    };
    const Case cases[] = {
        {"a large answer",
         [&] {
             UaDataValues values;
             ASSERT_EQ(readValue(session, values), OpcUa_Good);
             UaString text;
             ASSERT_EQ(values[0].value().toString(text), OpcUa_Good);
             ASSERT_EQ(size_t(text.size()), answers.valueBytes);
         }},
        {"a large request",
         [&] {
             UaWriteValues nodes(1);
             nodes[0].NodeId = UaNodeId(UaString("big"), 1);
             nodes[0].AttributeId = OpcUa_Attributes_Value;
             UaVariant value;
             value.setScalar<OpcUaType_String>(UaString(std::string(kMiB, 'w')));
             nodes[0].Value.setValue(std::move(value));
             UaStatusCodeArray results;
             UaDiagnosticInfos diagnostics;
             // The script does not know Write: a ServiceFault answers it once the whole request has arrived.
             EXPECT_EQ(session.write(settings, nodes, results, diagnostics).code(), OpcUa_BadServiceUnsupported);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(readSmall(session), OpcUa_Good);  // the session's ordinary buffers are there
        const size_t before = mallinfo2().uordblks;
        c.exchange();
        // The server answers one request after the other: by this answer it has freed its large one.
        ASSERT_EQ(readSmall(session), OpcUa_Good);
        const size_t after = mallinfo2().uordblks;
        EXPECT_LT(after, before + 256 * 1024) << c.what << ": " << (after - before) << " bytes kept";
    }
}
#endif

}  // namespace
