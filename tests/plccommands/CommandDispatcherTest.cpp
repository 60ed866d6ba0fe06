// The dispatcher: requests it rejects at once, and the road of an accepted request through the worker pool
// to its one answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/CPdOpcThreadPool.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/SinkFixture.h"
#include "plccommands/TestCommand.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// Each test starts the pool with eight workers and empty command stats. TearDown opens the gate
// first so any command held by it can end, waits until none is live, then stops the pool and
// flushes the queue before the sink fixture goes.
class CommandDispatcherTest : public SinkFixture {
protected:
    void SetUp() override {
        SinkFixture::SetUp();
        g_testCommandStats.Reset();
        ASSERT_EQ(0u, g_ThreadPool.Start(workers));
        Register();
    }
    void TearDown() override {
        g_testCommandStats.gate.Open();
        EXPECT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
        g_ThreadPool.Stop(INFINITE);
        g_ThreadPool.Flush();
        SinkFixture::TearDown();
    }
    // Polls up to ten seconds for at least count answers; extra answers do not make it wait.
    bool WaitForAnswers(size_t count) {
        return pdtest::WaitUntil([&] { return component.responder.AnswerCount() >= count; }, 10s);
    }

    int workers = 8;
    // For each test IgCmd and IgSimpleCmd at kTestOffset are served by ReverseCommand.
    ScopedTestCommandRow reverseRow{{IgCmd, kTestOffset, &NewCommand<ReverseCommand>}};
    ScopedTestCommandRow simpleRow{{IgSimpleCmd, kTestOffset, &NewCommand<ReverseCommand>}};
};

// Each request here is answered during the call with one answer carrying its kind, invoke id and
// address, no data and values[0] 0. Group 0x40000 with offsets 0x20 and 0x1061 gets the second
// code, every other case the first. No command is created, so live and started stay 0.
TEST_F(CommandDispatcherTest, UnservedGroupsAndOffsetsAreRejectedAtOnce) {
    struct Case {
        ULONG group, offset;
        HRESULT answer;
    };
    const Case cases[] = {
        {0x30000, 0x50, PD_HR(0x98110702u)},   {0x40000, 0x20, PD_HR(0x98110703u)},
        {0x50000, 0x10, PD_HR(0x98110702u)},   {0x30000, 0x1060, PD_HR(0x98110702u)},
        {0x40000, 0x1061, PD_HR(0x98110703u)}, {0x00000, 0x00, PD_HR(0x98110702u)},
        {0x40001, kTestOffset, PD_HR(0x98110702u)}, {0xFFFFFFFF, 0xFFFFFFFF, PD_HR(0x98110702u)},
    };
    // A distinct result for the answer call shows that the dispatcher returns it.
    component.responder.answerResult = PD_HR(0x12345678u);
    const BYTE data[] = {1, 2, 3};
    ULONG invokeId = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.group << "/" << c.offset);
        size_t before = component.responder.AnswerCount();
        // The dispatcher returns what the answer call returned.
        EXPECT_EQ(PD_HR(0x12345678u), sink->DispatchReadWrite(&from, invokeId, c.group, c.offset, 16, 3, data));
        std::vector<FakeAnswer> answers = component.responder.Answers();
        ASSERT_EQ(before + 1, answers.size());
        const FakeAnswer& a = answers.back();
        EXPECT_EQ(kRixKindReadWrite, a.kind);
        EXPECT_EQ(invokeId, a.invokeId);
        EXPECT_EQ(0, std::memcmp(&from, &a.addr, sizeof from));
        EXPECT_EQ(c.answer, a.result);
        EXPECT_EQ(0u, a.values[0]);
        EXPECT_TRUE(a.data.empty());
        ++invokeId;
    }
    EXPECT_EQ(0, g_testCommandStats.live.load());
    EXPECT_EQ(0, g_testCommandStats.started.load());
}

TEST_F(CommandDispatcherTest, AcceptedRequestIsAnsweredOnceFromItsOwnCopy) {
    // With the gate closed the command is held, so its state can be checked before it answers.
    g_testCommandStats.gate.Close();
    std::vector<BYTE> data = {1, 2, 3, 4};
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 77, IgCmd, kTestOffset, 6, 4, data.data()));
    // The request's data are valid only during the call; the command works on its copy.
    std::fill(data.begin(), data.end(), 0xEE);
    EXPECT_EQ(0u, component.responder.AnswerCount());
    EXPECT_EQ(1, g_testCommandStats.live.load());
    // After the answer and the command's end this falls back to 1.
    EXPECT_EQ(2u, component.responder.refs.load());  // the sink's and the command's

    g_testCommandStats.gate.Open();
    ASSERT_TRUE(WaitForAnswers(1));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(kRixKindReadWrite, answers[0].kind);
    EXPECT_EQ(77u, answers[0].invokeId);
    EXPECT_EQ(0, std::memcmp(&from, &answers[0].addr, sizeof from));
    EXPECT_EQ(S_OK, answers[0].result);
    // Reversed data, then the zeroed rest of the read length.
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1, 0, 0}), answers[0].data);
    EXPECT_EQ(1u, component.responder.refs.load());  // the command's reference went with it
}

TEST_F(CommandDispatcherTest, WriteLengthZeroIsQueuedWithAnEmptyCopy) {
    // A zero write length with null data is accepted and queued; the command sees length 0, a null
    // data pointer and an empty reader, and with read length 0 the answer carries no data.
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 3, IgSimpleCmd, kTestOffset, 0, 0, nullptr));
    ASSERT_TRUE(WaitForAnswers(1));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
    EXPECT_EQ(0u, g_testCommandStats.writeLength.load());
    EXPECT_TRUE(g_testCommandStats.dataWasNull.load());
    EXPECT_EQ(0u, g_testCommandStats.readerSize.load());
    FakeAnswer a = component.responder.Answers()[0];
    EXPECT_EQ(S_OK, a.result);
    EXPECT_EQ(0u, a.values[0]);  // no answer data
}

// With eight workers the two commands may finish in either order, so answers are matched by invoke
// id, each with its own data reversed.
TEST_F(CommandDispatcherTest, RequestsBackToBackAreEachAnsweredOnceWithTheirOwnInvokeId) {
    const BYTE a[] = {0xA1};
    const BYTE b[] = {0xB1, 0xB2};
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 1001, IgCmd, kTestOffset, 1, 1, a));
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 1002, IgCmd, kTestOffset, 2, 2, b));
    ASSERT_TRUE(WaitForAnswers(2));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(2u, answers.size());
    for (const FakeAnswer& answer : answers) {
        if (answer.invokeId == 1001) {
            EXPECT_EQ((std::vector<uint8_t>{0xA1}), answer.data);
        } else {
            EXPECT_EQ(1002u, answer.invokeId);
            EXPECT_EQ((std::vector<uint8_t>{0xB2, 0xB1}), answer.data);
        }
    }
    EXPECT_NE(answers[0].invokeId, answers[1].invokeId);
}

TEST_F(CommandDispatcherTest, CommandsAnswerAfterTheSinkHasLetGoOfItsResponder) {
    g_testCommandStats.gate.Close();
    const BYTE data[] = {5};
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 9, IgCmd, kTestOffset, 1, 1, data));
    // The sink gives back its responder reference, leaving only the queued command's; the next
    // dispatch answers E_UNEXPECTED and sends no answer, since answers[0] is still invoke id 9.
    sink->ReleaseRixServer();
    EXPECT_EQ(1u, component.responder.refs.load());
    EXPECT_EQ(E_UNEXPECTED, sink->DispatchReadWrite(&from, 10, IgCmd, kTestOffset, 1, 1, data));

    g_testCommandStats.gate.Open();
    ASSERT_TRUE(WaitForAnswers(1));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
    EXPECT_EQ(9u, component.responder.Answers()[0].invokeId);
    // The command answers through its own reference and then gives it back; usesWithoutReference 0
    // shows the responder was never called after its count reached 0.
    EXPECT_EQ(0u, component.responder.refs.load());
    EXPECT_EQ(0, component.responder.usesWithoutReference.load());
}

TEST_F(CommandDispatcherTest, CommandsStillQueuedWhenThePoolStopsAreReleasedUnanswered) {
    // The pool is restarted with one worker, so after the first command starts the other two can
    // only wait in the queue.
    g_ThreadPool.Stop(INFINITE);
    ASSERT_EQ(0u, g_ThreadPool.Start(1));
    g_testCommandStats.gate.Close();
    const BYTE data[] = {1};
    for (ULONG id = 1; id <= 3; ++id) {
        EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, id, IgCmd, kTestOffset, 1, 1, data));
    }
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.started == 1; }, 10s));
    // The stop is asked for while the first command still executes, so the worker takes no further one.
    EXPECT_EQ(E_FAIL, HRESULT(g_ThreadPool.Stop(0)));
    g_testCommandStats.gate.Open();
    // The stop now returns once the first command finishes; the two still queued stay live with
    // their responder references.
    EXPECT_EQ(0u, g_ThreadPool.Stop(INFINITE));
    EXPECT_EQ(2, g_testCommandStats.live.load());
    EXPECT_EQ(3u, component.responder.refs.load());  // the sink's and the two queued commands'

    // Flush releases the queued commands without running them: no answers for ids 2 and 3, and the
    // responder count is back to the sink's one.
    g_ThreadPool.Flush();
    EXPECT_EQ(0, g_testCommandStats.live.load());
    EXPECT_EQ(1u, component.responder.refs.load());
    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(1u, answers[0].invokeId);
}

TEST_F(CommandDispatcherTest, RequestsWithoutMemoryForTheirCommandAreAnsweredWithUnexpected) {
    // NoMemoryFactory gives no command, and a write length of 8 with null data gives no copy; both
    // are answered during the call with E_UNEXPECTED and no data, in call order, while the
    // dispatch itself returns S_OK.
    ScopedTestCommandRow noMemory({IgCmd, kTestOffset + 1, &NoMemoryFactory});
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 20, IgCmd, kTestOffset + 1, 4, 0, nullptr));
    // Data announced but missing: no copy can be made.
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 21, IgCmd, kTestOffset, 4, 8, nullptr));
    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(2u, answers.size());
    for (const FakeAnswer& a : answers) {
        EXPECT_EQ(E_UNEXPECTED, a.result);
        EXPECT_TRUE(a.data.empty());
    }
    EXPECT_EQ(20u, answers[0].invokeId);
    EXPECT_EQ(21u, answers[1].invokeId);
    EXPECT_EQ(0, g_testCommandStats.live.load());
}

// The bytes that commands hold have a bound: a request whose command would pass it is answered at once like one
// without memory, and is not queued; the bytes come back when commands end.
TEST_F(CommandDispatcherTest, RequestsBeyondTheByteBoundOfCommandsAreAnsweredWithUnexpected) {
    // The destructor puts the default bound back even when an assertion ends the test early, so
    // later tests see the default.
    struct LimitGuard {
        ~LimitGuard() { CommandQueueBytes::SetLimit(CommandQueueBytes::kDefaultLimit); }
    } restore;
    CommandQueueBytes::SetLimit(64 * 1024);
    g_testCommandStats.gate.Close();
    std::vector<BYTE> data(16 * 1024, 0x11);
    const ULONG length = ULONG(data.size());
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 1, IgCmd, kTestOffset, length, length, data.data()));
    // The first request holds the bytes CostOf gives for its read and write lengths until its
    // command ends.
    EXPECT_EQ(CommandQueueBytes::CostOf(length, length), CommandQueueBytes::Held());
    // The second would pass the bound; so would a request that alone is larger than it.
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 2, IgCmd, kTestOffset, length, length, data.data()));
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 3, IgCmd, kTestOffset, 1024 * 1024, 0, nullptr));
    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(2u, answers.size());
    for (const FakeAnswer& a : answers) {
        EXPECT_EQ(E_UNEXPECTED, a.result);
        EXPECT_TRUE(a.data.empty());
    }
    EXPECT_EQ(2u, answers[0].invokeId);
    EXPECT_EQ(3u, answers[1].invokeId);
    EXPECT_EQ(1, g_testCommandStats.live.load());
    // The log line gives the bytes held and the bound of 65536.
    EXPECT_TRUE(log.HasLine("Commands hold " + std::to_string(CommandQueueBytes::Held()) +
                            " bytes, the bound is 65536: requests are refused until they finish"))
        << log.Text();

    g_testCommandStats.gate.Open();
    ASSERT_TRUE(WaitForAnswers(3));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
    // Once the held command ends, its bytes come back and a request of the same size is accepted
    // and answered with S_OK.
    EXPECT_EQ(0u, CommandQueueBytes::Held());
    EXPECT_EQ(S_OK, sink->DispatchReadWrite(&from, 4, IgCmd, kTestOffset, length, length, data.data()));
    ASSERT_TRUE(WaitForAnswers(4));
    EXPECT_EQ(S_OK, component.responder.Answers()[3].result);
}

// The responders are stack objects given one reference up front, standing for the test's own, and
// released at the end. Init takes its own reference to the responder (first goes to 2); a second
// Init gives the old one back and takes the new one; releasing the command gives back its
// reference to second.
TEST_F(CommandDispatcherTest, InitTakesItsOwnResponderReferenceAndReplacesAnOldOne) {
    FakeResponder first, second;
    first.AddRef();
    second.AddRef();
    ReverseCommand* command = new ReverseCommand();
    command->AddRef();
    const BYTE data[] = {1, 2};
    ASSERT_TRUE(command->Init(&first, &from, 1, IgCmd, kTestOffset, 2, 2, data));
    EXPECT_EQ(2u, first.refs.load());
    ASSERT_TRUE(command->Init(&second, &from, 2, IgCmd, kTestOffset, 0, 0, nullptr));
    EXPECT_EQ(1u, first.refs.load());
    EXPECT_EQ(2u, second.refs.load());
    command->Release();
    EXPECT_EQ(1u, second.refs.load());
    first.Release();
    second.Release();
}

}  // namespace
