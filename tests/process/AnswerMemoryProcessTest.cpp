// What OPC UA servers' answers can make the real gateway hold: eight programs at once, each against a server of
// its own that answers with a million empty strings (4 MB on the wire, about 40 MB decoded), stay within the
// answers' bound and the memory is given back; and sessions that each once received a large answer do not keep
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixMethodHistory.h"
#include "rixclient/RixRequester.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/ProcessFigures.h"
#include "support/Wait.h"
#include "uastack/LargeAnswerServer.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

constexpr int kCommandWaitMs = 60000;
constexpr int kPrograms = 8;
constexpr size_t kMillion = 1000000;
// The whole gateway while eight programs receive such answers at once.
constexpr long kPeakBoundKiB = 256 * 1024;
// What the gateway may keep after such a burst beyond its size before (the allocator's arenas).
constexpr long kKeptAfterBurstKiB = 32 * 1024;
constexpr uint32_t kNamespaceNotFound = 0xE4DD0109u, kReadByHandleFailed = 0xE4DD0117u, kCallFailed = 0xE4DD011Au;

// A controller program with a connection to a server of its own.
struct Program {
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<RixRequester> requester;
    uint32_t connection = 0;
    uint32_t handle = 0;  // of the node or method the command uses

    RixReadWriteAnswer Send(uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& data) {
        RixReadWriteAnswer answer;
        HRESULT hr = requester->ReadWrite(gwcmd::kIndexGroup, offset, readLength, data, kCommandWaitMs, answer);
        if (hr != S_OK) answer.result = uint32_t(hr);
        return answer;
    }
    RixReadWriteAnswer Send(const gwcmd::Request& request) {
        return Send(request.offset, request.readLength, request.data);
    }
};

// One kind of large answer: what the server answers with, how a program gets ready and what command it sends.
struct Scenario {
    const char* what;
    LargeAnswers answers;
    // Sets the program's handle up; the result.
    std::function<uint32_t(Program&)> prepare;
    std::function<RixReadWriteAnswer(Program&)> command;
    uint32_t failure;  // the command's answer when the answer does not fit
};

const gwcmd::NodeIdText kBigNode{1, 1, "big"};

std::vector<Scenario> Scenarios() {
    LargeAnswers namespaces, values, outputs;
    namespaces.namespaceEntries = kMillion;
    values.valueElements = kMillion;
    outputs.outputElements = kMillion;
    return {
        {"namespace look-up", namespaces, [](Program&) { return 0u; },
         [](Program& p) { return p.Send(gwcmd::NamespaceIndex(p.connection, kLargeAnswerNamespace)); },
         kNamespaceNotFound},
        {"read by handle", values,
         [](Program& p) {
             RixReadWriteAnswer a = p.Send(gwcmd::NodeHandle(p.connection, kBigNode));
             p.handle = gwcmd::AnswerU32(a.data, 0);
             return a.result;
         },
         // A slot of one byte per element: the empty text's NUL.
         [](Program& p) { return p.Send(gwcmd::Read(p.connection, p.handle, kMillion)); }, kReadByHandleFailed},
        {"method call output", outputs,
         [](Program& p) {
             RixReadWriteAnswer a = p.Send(gwcmd::MethodHandle(p.connection, kBigNode, {1, 1, "call"}));
             p.handle = gwcmd::AnswerU32(a.data, 0);
             return a.result;
         },
         [](Program& p) {
             return p.Send(kRixMethodCallOffset, 8 + 24 + kMillion,
                           RixMethodCallRequest(p.connection, p.handle, {}, {RixAnyOutput(kMillion)}));
         },
         kCallFailed},
    };
}

class AnswerMemoryProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_gateway = new GatewayProcess();
        s_port = FreeLoopbackPort();
        if (!s_gateway->Start(s_port)) s_why = "gateway did not start: " + s_gateway->Log();
    }
    static void TearDownTestSuite() {
        if (s_gateway) {
            EXPECT_TRUE(s_gateway->Stop());
        }
        delete s_gateway;
        s_gateway = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_why.empty()) << s_why; }

    // A program connected to a new server that answers so.
    static std::unique_ptr<Program> Start(const LargeAnswers& answers) {
        auto p = std::make_unique<Program>();
        p->server = std::make_unique<FakeServer>(FakeServer::Mode::Scripted, LargeAnswerScript(answers));
        HRESULT hr = E_FAIL;
        p->requester = RixRequester::Connect(s_port, hr);
        if (!p->requester) return nullptr;
        RixReadWriteAnswer a = p->Send(gwcmd::Connect(1, 1, p->server->url()));
        if (a.result != 0) return nullptr;
        p->connection = gwcmd::AnswerU32(a.data, 0);
        return p;
    }

    static inline GatewayProcess* s_gateway = nullptr;
    static inline uint16_t s_port = 0;
    static inline std::string s_why;
};

// Eight at once: those whose answers do not fit fail as the command fails when its service does, and the
// gateway stays far below what eight decoded answers would take. Alone, each answer fits and is served.
TEST_F(AnswerMemoryProcessTest, EightProgramsReceivingAMillionStringsAtOnceStayWithinTheBound) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.what);
        std::vector<std::unique_ptr<Program>> programs;
        for (int i = 0; i < kPrograms; ++i) {
            programs.push_back(Start(s.answers));
            ASSERT_TRUE(programs.back());
            ASSERT_EQ(0u, s.prepare(*programs.back()));
        }
        const long startKiB = ResidentKiB(s_gateway->Pid());
        ASSERT_GT(startKiB, 0);
        ResidentPeakSampler sampler(s_gateway->Pid());
        std::vector<uint32_t> results(kPrograms, 0xFFFFFFFFu);
        std::vector<std::thread> threads;
        for (int i = 0; i < kPrograms; ++i)
            threads.emplace_back([&, i] { results[size_t(i)] = s.command(*programs[size_t(i)]).result; });
        for (std::thread& t : threads) t.join();
        const long peakKiB = sampler.Stop();
        for (uint32_t result : results) EXPECT_TRUE(result == 0 || result == s.failure) << std::hex << result;

        long nowKiB = ResidentKiB(s_gateway->Pid());
        if (ResidentMemoryBoundsApply()) {
            EXPECT_LT(peakKiB, kPeakBoundKiB);
            EXPECT_TRUE(WaitUntil(
                [&] {
                    nowKiB = ResidentKiB(s_gateway->Pid());
                    return nowKiB - startKiB < kKeptAfterBurstKiB;
                },
                10000ms));
        }
        std::printf("%s: %d of %d served; resident memory %ld KiB before, at most %ld KiB during, %ld KiB after\n",
                    s.what, int(std::count(results.begin(), results.end(), 0u)), kPrograms, startKiB, peakKiB,
                    nowKiB);
        EXPECT_EQ(0u, s.command(*programs[0]).result) << "alone, the answer fits";
        for (auto& p : programs) EXPECT_EQ(0u, p->Send(gwcmd::Close(p->connection)).result);
    }
    EXPECT_NE(std::string::npos, s_gateway->Log().find("Answers of OPC UA servers hold "));
}

// Forty sessions that each once received an answer of 4 MiB (a String value read by handle; the program's
// read length is too short for it) hold little of it afterwards.
TEST_F(AnswerMemoryProcessTest, SessionsDoNotKeepTheirLargestAnswer) {
    constexpr int kSessions = 40;
    constexpr long kHeldBoundKiB = 96 * 1024;
    LargeAnswers answers;
    answers.valueBytes = 4 * 1024 * 1024 - 4096;
    std::vector<std::unique_ptr<Program>> programs;
    for (int i = 0; i < kSessions; ++i) {
        programs.push_back(Start(answers));
        ASSERT_TRUE(programs.back());
        RixReadWriteAnswer a = programs.back()->Send(gwcmd::NodeHandle(programs.back()->connection, kBigNode));
        ASSERT_EQ(0u, a.result);
        programs.back()->handle = gwcmd::AnswerU32(a.data, 0);
    }
    const long startKiB = ResidentKiB(s_gateway->Pid());
    for (auto& p : programs) EXPECT_NE(0u, p->Send(gwcmd::Read(p->connection, p->handle, 16)).result);
    const long nowKiB = ResidentKiB(s_gateway->Pid());
    std::printf("resident memory %ld KiB before, %ld KiB after %d sessions each read 4 MiB\n", startKiB, nowKiB,
                kSessions);
    if (ResidentMemoryBoundsApply()) {
        EXPECT_LT(nowKiB - startKiB, kHeldBoundKiB);
    }
    for (auto& p : programs) EXPECT_EQ(0u, p->Send(gwcmd::Close(p->connection)).result);
}

// Groups that read a million strings from their servers every cycle, four at once: each cycle's answer with the
// copies the cycle makes of it does not fit the bound and fails like a failed read (the session is suspended
// for no time here, so every cycle tries again), and the gateway stays small.
class AnswerMemoryGroupsProcessTest : public ::testing::Test {
protected:
    static constexpr int kGroups = 4;

    static void SetUpTestSuite() {
        LargeAnswers answers;
        answers.valueElements = kMillion;
        std::ostringstream config;
        config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UATRConfig>\n";
        for (int i = 0; i < kGroups; ++i) {
            s_servers.push_back(std::make_unique<FakeServer>(FakeServer::Mode::Scripted, LargeAnswerScript(answers)));
            config << "  <UaSession SessionId=\"S" << i << "\" Url=\"" << s_servers.back()->url()
                   << "\" TimeSuspend=\"0\">\n"
                   << "    <UaItem ItemId=\"Big" << i << "\" NodeId=\"big\" Namespace=\"" << kLargeAnswerNamespace
                   << "\"/>\n"
                   << "    <UaItem ItemId=\"Sink" << i << "\" NodeId=\"sink\" Namespace=\"" << kLargeAnswerNamespace
                   << "\"/>\n  </UaSession>\n";
        }
        for (int i = 0; i < kGroups; ++i)
            config << "  <Group Type=\"1\" Id=\"G" << i << "\" Interval=\"100\">\n    <ItemPair Item1=\"Big" << i
                   << "\" Item2=\"Sink" << i << "\"/>\n  </Group>\n";
        config << "</UATRConfig>\n";
        s_gateway = new GatewayProcess();
        WriteFileBytes(s_gateway->Dir().File("clientconfig.xml"), config.str());
        if (!s_gateway->Start(FreeLoopbackPort())) s_why = "gateway did not start: " + s_gateway->Log();
    }
    static void TearDownTestSuite() {
        if (s_gateway) {
            EXPECT_TRUE(s_gateway->Stop());
        }
        delete s_gateway;
        s_gateway = nullptr;
        s_servers.clear();
    }

    static inline GatewayProcess* s_gateway = nullptr;
    static inline std::vector<std::unique_ptr<FakeServer>> s_servers;
    static inline std::string s_why;
};

TEST_F(AnswerMemoryGroupsProcessTest, GroupsReadingAMillionStringsStayWithinTheBound) {
    ASSERT_TRUE(s_why.empty()) << s_why;
    ResidentPeakSampler sampler(s_gateway->Pid());
    // Every session reconnects after each failed cycle: three connections each are two cycles done.
    EXPECT_TRUE(WaitUntil(
        [] {
            for (const auto& server : s_servers)
                if (server->connections() < 3) return false;
            return true;
        },
        120000ms));
    const long peakKiB = sampler.Stop();
    std::printf("resident memory at most %ld KiB while %d groups read a million strings each cycle\n", peakKiB,
                kGroups);
    if (ResidentMemoryBoundsApply()) {
        EXPECT_LT(peakKiB, kPeakBoundKiB);
    }
    EXPECT_NE(std::string::npos, s_gateway->Log().find("Answers of OPC UA servers hold "));
}

}  // namespace
}  // namespace pdtest
