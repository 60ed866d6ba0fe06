// Groups copying controller values cycle after cycle on their own threads, and their start, stop and
// destruction.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "conversion/ByteImages.h"
#include "core/CPdOpcClientConfig.h"
#include "exchange/CPdOpcGroupAtoB.h"
#include "exchange/ExchangeRig.h"
#include "exchange/SymbolController.h"
#include "plccommands/LogCapture.h"
#include "support/Wait.h"

namespace {

using pdtest::SymbolController;
using namespace std::chrono_literals;

std::string HexOf(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

// Counts its destruction, so that a test can see that nothing is freed under a running thread.
class CountedGroup : public CPdOpcGroupAtoB {
public:
    explicit CountedGroup(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~CountedGroup() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

class GroupTest : public ::testing::Test {
protected:
    void SetUp() override { pdtest::UseExchangeLink(); }

    CPdOpcGroupAtoB* MakeGroup(const std::string& name, DWORD interval) {
        auto* group = new CountedGroup(&destroyed);
        group->AddRef();
        group->SetName(name);
        group->m_dwInterval = interval;
        group->SetOwner(&config);
        return group;
    }

    LogCapture log;
    CPdOpcClientConfig config;
    pdtest::ExchangeRig rig;
    std::atomic<int> destroyed{0};
};

TEST_F(GroupTest, CopiesSourcesToDestinationsEveryCycle) {
    SymbolController plc("5.2.0.0.1.1:851");
    plc.AddSymbol("IN.a", 1, {5, 0});
    plc.AddSymbol("IN.r", 2, {0x00, 0x00, 0xC0, 0x3F});  // 1.5
    plc.AddSymbol("OUT.a", 3, {0, 0, 0, 0});
    plc.AddSymbol("OUT.r", 4, {0, 0, 0, 0, 0, 0, 0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.2.0.0.1.1", "851");
    rig.Item(server, "InA", "IN.a", "INT");
    rig.Item(server, "InR", "IN.r", "REAL");
    rig.Item(server, "OutA", "OUT.a", "DINT");
    rig.Item(server, "OutR", "OUT.r", "LREAL");
    rig.FileInto(config);

    CPdOpcGroupAtoB* group = MakeGroup("G1", 20);
    group->AddItemPair("InA", "OutA");
    group->AddItemPair("InR", "OutR");
    group->AddItemPair("Missing", "OutA");  // never resolves, never copied
    ASSERT_EQ(group->Start(), S_OK);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return HexOf(plc.Value(3)) == "05 00 00 00"; }, 30s));
    EXPECT_TRUE(pdtest::WaitUntil([&] { return HexOf(plc.Value(4)) == "00 00 00 00 00 00 F8 3F"; }, 30s));
    plc.SetValue(1, {9, 0});
    EXPECT_TRUE(pdtest::WaitUntil([&] { return HexOf(plc.Value(3)) == "09 00 00 00"; }, 30s));
    EXPECT_EQ(group->Stop(30000), S_OK);
    group->Release();
    config.ReleaseAll();

    std::string text = log.Text();
    EXPECT_NE(text.find("Worker thread for Group G1 is started"), std::string::npos) << text;
    EXPECT_LT(text.find("Stopping group G1"), text.find("Worker thread for Group G1 is terminating"));
    EXPECT_LT(text.find("Worker thread for Group G1 is terminating"), text.find("Group G1 has stopped."));
}

TEST_F(GroupTest, FailingSourceLeavesItsDestinationUnchanged) {
    SymbolController plc("5.2.0.0.2.1:851");
    plc.AddSymbol("IN.ok", 1, {3, 0});
    plc.AddSymbol("OUT.ok", 2, {0, 0});
    plc.AddSymbol("OUT.kept", 3, {0x2A, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.2.0.0.2.1", "851");
    rig.Item(server, "InOk", "IN.ok", "INT");
    rig.Item(server, "InGone", "IN.gone", "INT");  // not on the controller
    rig.Item(server, "OutOk", "OUT.ok", "INT");
    rig.Item(server, "OutKept", "OUT.kept", "INT");
    rig.FileInto(config);

    CPdOpcGroupAtoB* group = MakeGroup("G2", 10);
    group->AddItemPair("InGone", "OutKept");
    group->AddItemPair("InOk", "OutOk");
    ASSERT_EQ(group->Start(), S_OK);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return HexOf(plc.Value(2)) == "03 00"; }, 30s));
    ASSERT_TRUE(pdtest::WaitUntil([&] { return plc.Requests().size() > 12; }, 30s));
    group->Stop(30000);
    group->Release();
    config.ReleaseAll();

    EXPECT_EQ(HexOf(plc.Value(3)), "2A 00") << "no value was read, so none is written";
    for (const pdtest::RecordedRequest& r : plc.Requests()) {
        if (r.indexGroup == 0xF081) {
            ASSERT_EQ(r.indexOffset, 1u);
            EXPECT_EQ(HexOf(r.data), "05 F0 00 00 02 00 00 00 02 00 00 00 03 00");
        }
    }
}

TEST_F(GroupTest, StartAndStopFollowTheThreadsLife) {
    CPdOpcGroupAtoB* group = MakeGroup("G3", 0);  // interval 0: cycles follow one another
    EXPECT_EQ(group->Stop(1000), S_OK);           // never started: nothing logged
    EXPECT_EQ(log.Text().find("Stopping group G3"), std::string::npos);

    ASSERT_EQ(group->Start(), S_OK);
    EXPECT_EQ(group->Start(), E_FAIL);
    EXPECT_EQ(group->Stop(30000), S_OK);
    ASSERT_EQ(group->Start(), S_OK);  // the stop event is reset: the group runs again
    EXPECT_TRUE(pdtest::WaitUntil([&] { return log.Text().find("is started") != log.Text().rfind("is started"); }, 30s));
    EXPECT_EQ(group->Stop(30000), S_OK);
    group->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

// Makes every new thread of this process fail: a user may own no more processes than it has, a limit that
// root would not be held to, so root becomes an unprivileged user first. The log stays writable for it.
bool RefuseNewThreads(const LogCapture& log) {
    const std::string file = log.Path(), dir = file.substr(0, file.rfind('/'));
    pdtest::WriteFileBytes(file, pdtest::ReadFileBytes(file));
    if (chmod(dir.c_str(), 0777) != 0 || chmod(file.c_str(), 0666) != 0) return false;
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) return false;
    return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

// A group whose thread cannot be made logs that it failed to start, runs no cycle and stops at once. It runs
// in a child process of its own, which alone loses the right to make threads.
TEST_F(GroupTest, GroupWhoseThreadCannotBeMadeLogsThatItFailedToStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CPdOpcGroupAtoB* group = MakeGroup("G9", 0);
            if (!RefuseNewThreads(log)) _exit(2);
            const bool started = group->Start() == S_OK;  // the start's result does not tell
            const bool logged = log.HasLine("Group G9 failed to start");
            const bool quiet = log.Text().find("Worker thread for Group G9") == std::string::npos;
            const bool stopped = group->Stop(1000) == S_OK && log.Text().find("Stopping group G9") == std::string::npos;
            _exit(started && logged && quiet && stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GroupTest, GroupWithoutOwnerOrPairsSendsNothing) {
    SymbolController plc("5.2.0.0.3.1:851");
    CPdOpcGroupAtoB* group = MakeGroup("G4", 0);
    group->SetOwner(nullptr);
    group->AddItemPair("A", "B");
    ASSERT_EQ(group->Start(), S_OK);
    EXPECT_EQ(group->Stop(30000), S_OK);
    group->Release();
    EXPECT_EQ(plc.Sequence(), "");
}

// Stop while a cycle waits for a controller that does not answer: the stop times out, the thread is still
// the group's (no second thread), and the group lives until the thread has left its cycle, even when its last
// reference outside goes meanwhile.
TEST_F(GroupTest, ConcurrencyStopWhileACycleWaitsKeepsTheGroupUntilTheThreadHasEnded) {
    SymbolController plc("5.2.0.0.4.1:851");
    plc.AddSymbol("IN", 1, {1, 0});
    plc.AddSymbol("OUT", 2, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.2.0.0.4.1", "851");
    rig.Item(server, "In", "IN", "INT");
    rig.Item(server, "Out", "OUT", "INT");
    rig.FileInto(config);
    CPdOpcGroupAtoB* group = MakeGroup("G5", 10);
    group->AddItemPair("In", "Out");

    plc.Silence(true);
    ASSERT_EQ(group->Start(), S_OK);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return !plc.Requests().empty(); }, 30s));
    EXPECT_EQ(group->Stop(200), E_FAIL) << "the stop does not wait for the cycle";
    EXPECT_TRUE(log.HasLine("Group G5 failed to stop (timeout)")) << log.Text();
    EXPECT_EQ(group->Start(), E_FAIL) << "the old thread still runs";

    group->Release();
    config.ReleaseAll();
    EXPECT_EQ(destroyed.load(), 0) << "the thread still holds the group";
    // The call times out after 10 s; the thread then sees the stop and ends, releasing the group.
    EXPECT_TRUE(pdtest::WaitUntil([&] { return destroyed.load() == 1; }, 60s));
    plc.Silence(false);
}

}  // namespace
