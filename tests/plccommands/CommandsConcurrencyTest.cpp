// Commands of several controller programs on one OPC UA connection at once: reads, writes, list reads, handle
// gets and releases race each other and a close of the connection. Every command answers once with a result
// that its situation allows (success, unknown connection, unknown handle), and nothing is used after release.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CPdOpcClientConfig.h"
#include "opcua/GatewayFixture.h"
#include "plccommands/CommandTable.h"
#include "plccommands/FakeRixComponent.h"
#include "rixclient/GatewayCommands.h"
#include "support/CommandsPeer.h"

namespace {

using namespace gwcmd;

constexpr PdRixAddr kFrom = {{10, 0, 0, 1, 1, 1}, 851};

// Runs one command on the calling thread, as a pool worker would, and gives its answer.
FakeAnswer RunCommand(FakeResponder& responder, const Request& request) {
    CPdOpcCmdReadWriteBase* command = ChooseCommand(IgCmd, request.offset).create();
    command->AddRef();
    const size_t before = responder.AnswerCount();
    command->Init(&responder, &kFrom, 1, IgCmd, request.offset, request.readLength, ULONG(request.data.size()),
                  request.data.data());
    command->Execute();
    command->Release();
    std::vector<FakeAnswer> answers = responder.Answers();
    EXPECT_EQ(before + 1, answers.size()) << "answered exactly once";
    return answers.empty() ? FakeAnswer() : answers.back();
}

class CommandsConcurrency : public pdtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        peer = pdtest::CommandsPeer(&reason);
        ASSERT_NE(nullptr, peer) << reason;
        responder.AddRef();  // the test's own reference: the responder outlives every command
    }
    void TearDown() override {
        EXPECT_EQ(0, responder.usesWithoutReference.load());
        GatewayTest::TearDown();
    }
    static NodeIdText Node(const std::string& name) { return {pdtest::kCommandsNamespace, 1, name}; }

    std::string reason;
    pdtest::UaPeer* peer = nullptr;
    FakeResponder responder;
};

TEST_F(CommandsConcurrency, ReadsWritesAndReleasesRaceACloseOfTheirConnection) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FakeAnswer connected = RunCommand(responder, gwcmd::Connect(1, 1, peer->endpointUrl()));
        ASSERT_EQ(S_OK, connected.result);
        const uint32_t connection = AnswerU32(connected.data, 0);
        // Handles that every thread uses and one thread releases.
        std::vector<uint32_t> shared;
        for (const char* name : {"Scalar.Int32", "Scalar.Double", "Array.Int16"}) {
            FakeAnswer a = RunCommand(responder, NodeHandle(connection, Node(name)));
            ASSERT_EQ(S_OK, a.result);
            shared.push_back(AnswerU32(a.data, 0));
        }

        std::atomic<int> unexpected{0};
        std::atomic<int> done{0};
        std::atomic<int> progress{0};
        std::atomic<bool> closed{false};
        const std::set<uint32_t> allowed = {0, 0xE4DD0112u, 0xE4DD0116u};
        // A read sent before the release of its handle may reach the server after the node was unregistered.
        auto check = [&](const FakeAnswer& a, const char* what, bool unregisteredMeanwhile = false) {
            if (allowed.count(uint32_t(a.result)) == 0 && !(unregisteredMeanwhile && uint32_t(a.result) == 0xE4DD0113u)) {
                ++unexpected;
                ADD_FAILURE() << what << " answered " << std::hex << uint32_t(a.result);
            }
            return uint32_t(a.result);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                FakeResponder mine;
                mine.AddRef();
                for (int i = 0; i < 100; ++i) {
                    const uint32_t h = shared[size_t(i + t) % shared.size()];
                    const uint32_t room = h == shared[2] ? 6 : (h == shared[1] ? 8 : 4);
                    uint32_t r = check(RunCommand(mine, Read(connection, h, room)), "read", h == shared[1]);
                    check(RunCommand(mine, Write(connection, shared[0], {uint8_t(i), 0, 0, 0})), "write");
                    check(RunCommand(mine, ReadList(connection, {{shared[0], 13, 4, {}}, {shared[1], 13, 8, {}}})), "readlist");
                    FakeAnswer own = RunCommand(mine, NodeHandle(connection, Node("Scalar.UInt32")));
                    if (check(own, "get") == 0) check(RunCommand(mine, ReleaseNodeHandle(connection, AnswerU32(own.data, 0))), "release");
                    ++progress;
                    if (r == 0xE4DD0112u) break;
                }
                ++done;
            });
        }
        // One program releases a shared handle while the others use it, another closes the connection.
        threads.emplace_back([&] {
            FakeResponder mine;
            mine.AddRef();
            check(RunCommand(mine, ReleaseNodeHandle(connection, shared[1])), "release shared");
        });
        threads.emplace_back([&] {
            FakeResponder mine;
            mine.AddRef();
            // In the middle of the others' work.
            while (progress.load() < 40 && done.load() < 4) std::this_thread::yield();
            check(RunCommand(mine, Close(connection)), "close");
            closed = true;
        });
        for (std::thread& t : threads) t.join();
        EXPECT_TRUE(closed.load());
        EXPECT_EQ(0, unexpected.load());
        EXPECT_EQ(nullptr, g_ClientConfig.FindConnection(connection));
    }
}

}  // namespace
