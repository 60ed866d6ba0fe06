// The configured data exchange end to end: the gateway process, the node-opcua peer and the controller
// simulator, with a clientconfig.xml of a session, a controller with items of every controller type and
// groups in both directions.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"
#include "rixclient/SimpleCommandRequests.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/SimulatorProcess.h"
#include "support/UaPeer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

const char* const kPlc = "5.12.34.56.1.1:851";
// What the stop of the two groups may take by its own bounds: each group 10 s, the link's thread 10 s, the
// sessions' close 5 s together, the controller connects' thread 10 s; with room for a busy machine.
constexpr auto kStopBound = std::chrono::seconds(2 * 10 + 10 + 5 + 10 + 10);

struct TypeCase {
    const char* type;
    const char* initial;  // the IN symbol's value
    const char* uaNode;   // the OPC UA node it passes through, or null (straight to its OUT symbol)
};

// Every controller type; the types whose values become distinct OPC UA types pass through the peer.
const TypeCase kTypes[] = {
    {"INT", "1234", "Int16"},       {"DINT", "-100000", "Int32"},     {"REAL", "1.5", "Float"},
    {"LREAL", "2.25", "Double"},    {"BOOL", "TRUE", "Boolean"},      {"BYTE", "200", "Byte"},
    {"SINT", "-5", "SByte"},        {"UINT", "54321", "UInt16"},      {"UDINT", "3000000000", "UInt32"},
    {"STRING", "hello", "String"},  {"USINT", "7", nullptr},          {"INT16", "-7", nullptr},
    {"UINT16", "7", nullptr},       {"WORD", "77", nullptr},          {"DWORD", "777", nullptr},
    {"TIME", "5000", nullptr},      {"DATE", "86400", nullptr},
};

// Whether one whole line of the log (without its CR LF) matches the pattern.
bool HasLineLike(const std::string& log, const std::string& pattern) {
    const std::regex line(pattern);
    for (const std::string& text : pdtest::SplitCrLf(log)) {
        if (std::regex_match(text, line)) return true;
    }
    return false;
}

// Bytes that arrived on a connection to the local TCP port and that its process has not read yet.
unsigned long UnreadBytesAtPort(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    unsigned long unread = 0;
    while (std::getline(table, line)) {
        unsigned slot = 0, localPort = 0, state = 0;
        unsigned long txQueue = 0, rxQueue = 0;
        char local[16] = {};
        if (std::sscanf(line.c_str(), " %u: %8[0-9A-Fa-f]:%x %*s %x %lx:%lx", &slot, local, &localPort, &state,
                        &txQueue, &rxQueue) == 6 &&
            static_cast<int>(localPort) == port)
            unread += rxQueue;
    }
    return unread;
}

pdtest::UaPeer* Peer() {
    static pdtest::UaPeer peer({"--gateway"});
    if (!peer.running() && !peer.start(peer.port(), 120000)) return nullptr;
    return &peer;
}

std::string SymbolFile() {
    std::ostringstream out;
    for (const TypeCase& t : kTypes) {
        std::string type = t.type;
        out << "IN." << type << " " << type << " " << t.initial << "\n";
        out << "OUT." << type << " " << type << "\n";
    }
    out << "OUT.Kept DINT 4242\n";
    return out.str();
}

// Group ToUa: controller IN symbols to the peer (and the straight types to their OUT symbols) and the peer's
// Bad node to OUT.Kept; group FromUa: the peer's nodes to the OUT symbols.
std::string ConfigFile(int uaPort, const std::string& interval = "200") {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UATRConfig>\n"
        << "  <UaSession SessionId=\"Peer\" Url=\"opc.tcp://127.0.0.1:" << uaPort << "\" TimeSuspend=\"2000\">\n";
    for (const TypeCase& t : kTypes) {
        if (t.uaNode)
            out << "    <UaItem ItemId=\"Ua." << t.uaNode << "\" NodeId=\"X." << t.uaNode
                << "\" Namespace=\"urn:pdopc:test:second\"/>\n";
    }
    out << "    <UaItem ItemId=\"Ua.Bad\" NodeId=\"X.Bad\" Namespace=\"urn:pdopc:test:second\"/>\n"
        << "  </UaSession>\n  <RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">\n";
    for (const TypeCase& t : kTypes) {
        out << "    <RixItem ItemId=\"In." << t.type << "\" Name=\"IN." << t.type << "\" Type=\"" << t.type << "\"/>\n"
            << "    <RixItem ItemId=\"Out." << t.type << "\" Name=\"OUT." << t.type << "\" Type=\"" << t.type
            << "\"/>\n";
    }
    out << "    <RixItem ItemId=\"Out.Kept\" Name=\"OUT.Kept\" Type=\"DINT\"/>\n  </RixServer>\n"
        << "  <Group Type=\"1\" Id=\"ToUa\" Interval=\"" << interval << "\">\n";
    for (const TypeCase& t : kTypes) {
        out << "    <ItemPair Item1=\"In." << t.type << "\" Item2=\""
            << (t.uaNode ? std::string("Ua.") + t.uaNode : std::string("Out.") + t.type) << "\"/>\n";
    }
    out << "    <ItemPair Item1=\"Ua.Bad\" Item2=\"Out.Kept\"/>\n  </Group>\n"
        << "  <Group Type=\"1\" Id=\"FromUa\" Interval=\"" << interval << "\">\n";
    for (const TypeCase& t : kTypes) {
        if (t.uaNode) out << "    <ItemPair Item1=\"Ua." << t.uaNode << "\" Item2=\"Out." << t.type << "\"/>\n";
    }
    out << "  </Group>\n</UATRConfig>\n";
    return out.str();
}

class ExchangeProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer = Peer();
        ASSERT_NE(peer, nullptr) << "the OPC UA peer did not start";
        pdtest::WriteFileBytes(gateway.Dir().File("symbols.txt"), SymbolFile());
    }
    void TearDown() override {
        gateway.Stop();
        sim.Stop();
    }

    void StartAll(const std::string& config) {
        ASSERT_TRUE(sim.Start({"--routes", gateway.Dir().File("rixroutes.ini"), "--controller", kPlc, "--symbols",
                               gateway.Dir().File("symbols.txt")}))
            << sim.Error();
        pdtest::WriteFileBytes(gateway.Dir().File("clientconfig.xml"), config);
        commandPort = pdtest::FreeLoopbackPort();
        ASSERT_TRUE(gateway.Start(commandPort)) << gateway.Log();
    }

    std::string Get(const std::string& name) { return sim.Ask(std::string("get ") + kPlc + " " + name); }
    bool WaitFor(const std::string& name, const std::string& value, std::chrono::milliseconds timeout = 60s) {
        return pdtest::WaitUntil([&] { return Get(name) == "value " + value; }, timeout);
    }
    // Every OUT symbol holds its IN symbol's value.
    bool AllCopied(std::chrono::milliseconds timeout = 60s) {
        for (const TypeCase& t : kTypes) {
            std::string type = t.type;
            if (!WaitFor("OUT." + type, Get("IN." + type).substr(6), timeout)) {
                ADD_FAILURE() << type << ": " << Get("OUT." + type) << " for " << Get("IN." + type) << "\n"
                              << gateway.Log();
                return false;
            }
        }
        return true;
    }
    // No IN symbol was written by the gateway: each still holds its first value (but `changed`).
    void ExpectInputsUntouchedExcept(const std::string& changed) {
        for (const TypeCase& t : kTypes) {
            if (changed != std::string("IN.") + t.type) {
                EXPECT_EQ(Get(std::string("IN.") + t.type).substr(6), t.initial) << t.type;
            }
        }
    }

    pdtest::UaPeer* peer = nullptr;
    pdtest::GatewayProcess gateway;
    pdtest::SimulatorProcess sim;
    uint16_t commandPort = 0;  // where controller programs reach the gateway
};

TEST_F(ExchangeProcessTest, ValuesOfEveryControllerTypeFlowBothWays) {
    StartAll(ConfigFile(peer->port()));
    ASSERT_TRUE(AllCopied());
    ASSERT_EQ(sim.Ask(std::string("set ") + kPlc + " IN.INT -321"), "ok");
    ASSERT_EQ(sim.Ask(std::string("set ") + kPlc + " IN.STRING changed text"), "ok");
    EXPECT_TRUE(WaitFor("OUT.INT", "-321"));
    EXPECT_TRUE(WaitFor("OUT.STRING", "changed text"));
    EXPECT_EQ(Get("OUT.Kept"), "value 4242") << "a source without a good value writes nothing";
    EXPECT_TRUE(gateway.Stop());

    std::string log = gateway.Log();
    for (const char* line : {"Worker thread for Group ToUa is started", "Worker thread for Group FromUa is started",
                             "Stopping group ToUa", "Group ToUa has stopped.", "Stopping group FromUa",
                             "Group FromUa has stopped."}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_LT(log.find("Stopping group ToUa"), log.find("Stopping group FromUa"));
    // A node with a Bad value is known to the server: nothing is said about its node or namespace.
    EXPECT_EQ(log.find("unknown to the server"), std::string::npos) << log;
}

// A suite of its own, so that CTest runs it beside the long exchange suite rather than after it.
class ExchangeStopProcessTest : public ExchangeProcessTest {};

TEST_F(ExchangeStopProcessTest, StopEndsWithinSecondsWhileTheGroupsWaitOnAServerThatStoppedAnswering) {
    // A peer of its own, which the test stops (SIGSTOP) in the middle of the exchange.
    pdtest::UaPeer stopped({"--gateway"});
    ASSERT_TRUE(stopped.start()) << stopped.error();
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{stopped.pid()};
    StartAll(ConfigFile(stopped.port()));
    ASSERT_TRUE(AllCopied());
    ASSERT_EQ(kill(stopped.pid(), SIGSTOP), 0);
    // A group's next cycle sends its request, which the stopped server never reads: the groups wait in a call
    // (and would wait in the close after it) 10 s each.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return UnreadBytesAtPort(stopped.port()) > 0; }, 30s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(gateway.Stop()) << gateway.Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("stop with two groups waiting on a stopped server: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, kStopBound) << gateway.Log();
    const std::string log = gateway.Log();
    const size_t shutting = log.find("Shutting down server...");
    EXPECT_LT(log.find("Stopping group FromUa"), shutting) << log;
    // A group whose cycle outlived its stop is not stopped again later.
    for (const char* groupLine : {"Stopping group", "has stopped.", "failed to stop"})
        EXPECT_EQ(std::string::npos, log.find(groupLine, shutting)) << groupLine << "\n" << log;
    EXPECT_NE(log.find("Shutdown DONE."), std::string::npos) << log;
}

TEST_F(ExchangeProcessTest, ConfigurationMistakesAreLoggedOnceAndNotEveryCycle) {
    // Beside a pair that copies a controller value (by whose requests the cycles are counted): a misspelled
    // node that is read, a misspelled namespace that is written, a misspelled controller symbol that is read
    // and a pair naming an item that does not exist.
    std::ostringstream config;
    config << "<UATRConfig><UaSession SessionId=\"Peer\" Url=\"opc.tcp://127.0.0.1:" << peer->port() << "\">"
           << "<UaItem ItemId=\"Ua.Typo\" NodeId=\"X.Int32x\" Namespace=\"urn:pdopc:test:second\"/>"
           << "<UaItem ItemId=\"Ua.NsTypo\" NodeId=\"X.Int32\" Namespace=\"urn:pdopc:test:secnd\"/></UaSession>"
           << "<RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">"
           << "<RixItem ItemId=\"In.DINT\" Name=\"IN.DINT\" Type=\"DINT\"/>"
           << "<RixItem ItemId=\"Out.DINT\" Name=\"OUT.DINT\" Type=\"DINT\"/>"
           << "<RixItem ItemId=\"Out.INT\" Name=\"OUT.INT\" Type=\"INT\"/>"
           << "<RixItem ItemId=\"In.Typo\" Name=\"IN.DIMT\" Type=\"DINT\"/></RixServer>"
           << "<Group Type=\"1\" Id=\"G\" Interval=\"50\"><ItemPair Item1=\"In.DINT\" Item2=\"Out.DINT\"/>"
           << "<ItemPair Item1=\"Ua.Typo\" Item2=\"Out.INT\"/><ItemPair Item1=\"In.DINT\" Item2=\"Ua.NsTypo\"/>"
           << "<ItemPair Item1=\"In.Typo\" Item2=\"Out.INT\"/>"
           << "<ItemPair Item1=\"In.DINT\" Item2=\"Out.Typo\"/></Group></UATRConfig>";
    StartAll(config.str());
    ASSERT_TRUE(WaitFor("OUT.DINT", "-100000")) << gateway.Log();
    // Some ten cycles of one sum read and one sum write each, after the first cycle's handle requests.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return sim.Command(std::string("requests ") + kPlc).size() > 30; }, 60s));
    EXPECT_TRUE(gateway.Stop());

    const std::string log = gateway.Log();
    for (const char* line : {"Group G: ItemPair names unknown item \"Out.Typo\"",
                             "UaItem Ua.Typo (nsu=urn:pdopc:test:second;s=X.Int32x): node unknown to the server "
                             "(BadNodeIdUnknown)",
                             "UaItem Ua.NsTypo (nsu=urn:pdopc:test:secnd;s=X.Int32): namespace unknown to the server",
                             "RixItem In.Typo (IN.DIMT): symbol refused by the controller (Error 0x00000710)"}) {
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line << "\n" << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "more than once: " << line << "\n" << log;
        }
    }
    EXPECT_LT(log.find("ItemPair names unknown item"), log.find("Load config returned 0"));
    EXPECT_EQ(Get("OUT.INT"), "value 0") << "nothing is copied from an unknown node";
}

TEST_F(ExchangeProcessTest, FirstCycleFetchesHandlesAndLaterCyclesOnlyReadInOneSumRequest) {
    // One group, controller to controller only.
    std::string config =
        "<UATRConfig><RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">"
        "<RixItem ItemId=\"A\" Name=\"IN.INT\" Type=\"INT\"/><RixItem ItemId=\"B\" Name=\"IN.REAL\" Type=\"REAL\"/>"
        "<RixItem ItemId=\"C\" Name=\"OUT.INT\" Type=\"INT\"/><RixItem ItemId=\"D\" Name=\"OUT.REAL\" Type=\"REAL\"/>"
        "</RixServer><Group Type=\"1\" Id=\"Copy\" Interval=\"100\"><ItemPair Item1=\"A\" Item2=\"C\"/>"
        "<ItemPair Item1=\"B\" Item2=\"D\"/></Group></UATRConfig>";
    StartAll(config);
    ASSERT_TRUE(WaitFor("OUT.REAL", "1.5"));
    ASSERT_TRUE(pdtest::WaitUntil([&] { return sim.Command(std::string("requests ") + kPlc).size() > 12; }, 30s));
    std::vector<std::string> requests = sim.Command(std::string("requests ") + kPlc);
    // get-handles (2 entries, 24 bytes read, 2 x 16 + 13 bytes written), one handle request per source, the sum
    // read; then the destinations' handles and the sum write; from then on one sum read and one sum write.
    ASSERT_GE(requests.size(), 10u);
    EXPECT_EQ(requests[0], "0xf082 2 24 45");
    EXPECT_EQ(requests[1], "0xf003 0 4 6");
    EXPECT_EQ(requests[2], "0xf003 0 4 7");
    EXPECT_EQ(requests[3], "0xf080 2 14 24");
    EXPECT_EQ(requests[4], "0xf003 0 4 7");
    EXPECT_EQ(requests[5], "0xf003 0 4 8");
    EXPECT_EQ(requests[6], "0xf081 2 8 30");
    for (size_t i = 7; i + 1 < requests.size(); i += 2) {
        EXPECT_EQ(requests[i], "0xf080 2 14 24") << i;
        if (requests[i + 1] != "end") {
            EXPECT_EQ(requests[i + 1], "0xf081 2 8 30") << i;
        }
    }
    EXPECT_TRUE(gateway.Stop());
    std::string log = gateway.Log();
    size_t started = log.find("Worker thread for Group Copy is started");
    size_t handles = log.find("Rix sum request for get handles failed... fetch handles with multiple calls");
    size_t stopping = log.find("Stopping group Copy");
    size_t terminating = log.find("Worker thread for Group Copy is terminating");
    size_t stopped = log.find("Group Copy has stopped.");
    EXPECT_LT(started, handles) << log;
    EXPECT_LT(handles, stopping) << log;
    EXPECT_LT(stopping, terminating) << log;
    EXPECT_LT(terminating, stopped) << log;
    EXPECT_NE(stopped, std::string::npos) << log;
    EXPECT_EQ(log.find("Rix sum request for get handles failed", handles + 1), std::string::npos)
        << "handles are fetched once";
}

TEST_F(ExchangeProcessTest, ControllerFaultsNeverCorruptValuesAndValuesResume) {
    StartAll(ConfigFile(peer->port()));
    ASSERT_TRUE(AllCopied());
    const std::string plc = kPlc;

    // Refused connections: the cycles fail and log; once it accepts again, values flow. Which side meets the
    // lost connection first depends on timing: a read cycle that begins by fetching its handles again fails
    // there and sends no sum read, so a failed sum write is as good a sign as a failed sum read.
    const size_t before = gateway.Log().size();
    ASSERT_EQ(sim.Ask("refuse " + plc), "ok");
    ASSERT_TRUE(pdtest::WaitUntil(
        [&] {
            const std::string since = gateway.Log().substr(before);
            return HasLineLike(since, "Rix sum req failed 0x[0-9a-f]+ ") ||
                   HasLineLike(since, "Rix sum write req failed 0x[0-9a-f]+ ");
        },
        60s))
        << gateway.Log();
    ASSERT_EQ(sim.Ask("set " + plc + " IN.DINT 11"), "ok");
    ASSERT_EQ(sim.Ask("accept " + plc), "ok");
    EXPECT_TRUE(WaitFor("OUT.DINT", "11"));

    // A restart that renumbers every handle: no value reaches another symbol, and values resume.
    ASSERT_EQ(sim.Ask("restart " + plc + " renumber"), "ok");
    ASSERT_EQ(sim.Ask("set " + plc + " IN.DINT 12"), "ok");
    EXPECT_TRUE(WaitFor("OUT.DINT", "12"));
    EXPECT_TRUE(AllCopied());
    ExpectInputsUntouchedExcept("IN.DINT");
    EXPECT_EQ(Get("OUT.Kept"), "value 4242");

    // Answers later than the gateway waits: the call times out, and values resume when answers are prompt.
    const size_t beforeDelay = gateway.Log().size();
    ASSERT_EQ(sim.Ask("delay " + plc + " 11000"), "ok");
    ASSERT_TRUE(
        pdtest::WaitUntil([&] { return gateway.Log().find("0x800705b4", beforeDelay) != std::string::npos; }, 60s))
        << gateway.Log();
    ASSERT_EQ(sim.Ask("delay " + plc + " 0"), "ok");
    ASSERT_EQ(sim.Ask("set " + plc + " IN.DINT 13"), "ok");
    EXPECT_TRUE(WaitFor("OUT.DINT", "13", 90s));
    EXPECT_TRUE(gateway.Stop());
}

TEST_F(ExchangeProcessTest, OpcUaServerRestartSuspendsTheSessionAndValuesResume) {
    StartAll(ConfigFile(peer->port()));
    ASSERT_TRUE(AllCopied());
    const std::string before = Get("OUT.INT");
    const size_t logged = gateway.Log().size();
    peer->kill();
    ASSERT_EQ(sim.Ask(std::string("set ") + kPlc + " IN.INT 77"), "ok");
    // While the server is down the destination keeps its value, through two suspensions (each one ended by a
    // failed connect) in which the new source value had every chance to slip through.
    std::vector<std::string> seen;
    auto failedConnects = [&] {
        const std::string since = gateway.Log().substr(logged);
        size_t count = 0;
        for (size_t at = since.find("UaSession::connect failed!"); at != std::string::npos;
             at = since.find("UaSession::connect failed!", at + 1)) {
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(pdtest::WaitUntil(
        [&] {
            const std::string now = Get("OUT.INT");
            if (now != before && (seen.empty() || seen.back() != now)) seen.push_back(now);
            return failedConnects() >= 2;
        },
        60s))
        << gateway.Log();
    EXPECT_EQ(std::vector<std::string>{}, seen) << "OUT.INT held " << before << " before the outage";
    EXPECT_EQ(before, Get("OUT.INT"));
    ASSERT_TRUE(peer->start(peer->port())) << peer->error();
    EXPECT_TRUE(WaitFor("OUT.INT", "77", 90s)) << gateway.Log();
    EXPECT_EQ(Get("OUT.Kept"), "value 4242");
    EXPECT_TRUE(gateway.Stop());
}

TEST_F(ExchangeProcessTest, TerminationWhileACycleWaitsForALateControllerEndsWithinBounds) {
    StartAll(ConfigFile(peer->port()));
    ASSERT_TRUE(AllCopied());
    ASSERT_EQ(sim.Ask(std::string("delay ") + kPlc + " 30000"), "ok");
    ASSERT_TRUE(pdtest::WaitUntil([&] { return sim.Command(std::string("requests ") + kPlc).size() > 1; }, 30s));
    sim.Ask(std::string("clear ") + kPlc);
    pdtest::WaitUntil([&] { return sim.Command(std::string("requests ") + kPlc).size() > 1; }, 30s);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(gateway.Stop()) << gateway.Log();  // a clean exit 0
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("stop while a cycle waits for a late controller: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, kStopBound);
    EXPECT_NE(gateway.Log().find("Shutdown DONE."), std::string::npos) << gateway.Log();
}

// A controller that answers each request after 9 s: ToUa's cycle (a sum read, then a sum write) is still in a
// controller call when its 10 s are over, and so is FromUa's, whose sum write waits for ToUa's. The stop goes on
// without them, and what their cycles use stays until they end: the gateway still exits cleanly, its last line
// "Shutdown DONE." (the sanitizer builds see anything released under them).
TEST_F(ExchangeProcessTest, GroupsStillInAControllerCallAfterTheirStopEndBeforeTheGatewayDoes) {
    StartAll(ConfigFile(peer->port()));
    ASSERT_TRUE(AllCopied());
    ASSERT_EQ(sim.Ask(std::string("delay ") + kPlc + " 9000"), "ok");
    ASSERT_EQ(sim.Ask(std::string("clear ") + kPlc), "ok");
    // ToUa's next sum read has reached the controller behind FromUa's sum write, which the controller answers
    // first: the read is answered 9 s after the write, more than 10 s after the stop begins. (A read that
    // arrives first, as the delay begins, is answered within 9 s, and ToUa would stop in time.)
    const auto sumReadBehindAWrite = [&] {
        bool write = false;
        for (const std::string& request : sim.Command(std::string("requests ") + kPlc)) {
            if (request.rfind("0xf081 ", 0) == 0) write = true;
            if (write && request.rfind("0xf080 ", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(pdtest::WaitUntil(sumReadBehindAWrite, 60s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(gateway.Stop()) << gateway.Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("stop while the groups' cycles outlive their stop: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, kStopBound);
    const std::string log = gateway.Log();
    const size_t shutting = log.find("Shutting down server...");
    const size_t done = log.find("Shutdown DONE.", shutting);
    ASSERT_NE(std::string::npos, done) << log;
    EXPECT_LT(log.find("Group ToUa failed to stop (timeout)"), shutting) << log;
    EXPECT_LT(log.find("Group FromUa failed to stop (timeout)"), shutting) << log;
    // FromUa's sum write waited for ToUa's: its cycle runs on while the gateway shuts down.
    const size_t ended = log.find("Worker thread for Group FromUa is terminating");
    EXPECT_LT(shutting, ended) << log;
    EXPECT_LT(ended, done) << log;
}

// A controller program's command to the running gateway; its answer.
RixReadWriteAnswer Command(RixRequester& program, uint32_t group, uint32_t offset, uint32_t readLength,
                           const std::vector<uint8_t>& data) {
    RixReadWriteAnswer answer;
    EXPECT_EQ(S_OK, program.ReadWrite(group, offset, readLength, data, 30000, answer));
    return answer;
}
RixReadWriteAnswer Command(RixRequester& program, const gwcmd::Request& request) {
    return Command(program, gwcmd::kIndexGroup, request.offset, request.readLength, request.data);
}

std::vector<uint8_t> LittleEndian(uint32_t value, size_t bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

// The configured session holds the first connection handle. A program that closes it, with either close
// command, is refused and changes nothing: the configured exchange goes on in both directions, seen through a
// connection of the program's own, which closes as ever.
TEST_F(ExchangeProcessTest, ClosingTheConfiguredSessionsHandleIsRefusedAndTheExchangeGoesOn) {
    constexpr uint32_t kConfigured = 1;
    std::ostringstream config;
    config << "<UATRConfig><UaSession SessionId=\"Peer\" Url=\"opc.tcp://127.0.0.1:" << peer->port() << "\">"
           << "<UaItem ItemId=\"Ua.Int32\" NodeId=\"X.Int32\" Namespace=\"urn:pdopc:test:second\"/>"
           << "<UaItem ItemId=\"Ua.Int16\" NodeId=\"X.Int16\" Namespace=\"urn:pdopc:test:second\"/></UaSession>"
           << "<RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">"
           << "<RixItem ItemId=\"In.INT\" Name=\"IN.INT\" Type=\"INT\"/>"
           << "<RixItem ItemId=\"Out.DINT\" Name=\"OUT.DINT\" Type=\"DINT\"/></RixServer>"
           << "<Group Type=\"1\" Id=\"FromUa\" Interval=\"100\">"
           << "<ItemPair Item1=\"Ua.Int32\" Item2=\"Out.DINT\"/></Group>"
           << "<Group Type=\"1\" Id=\"ToUa\" Interval=\"100\"><ItemPair Item1=\"In.INT\" Item2=\"Ua.Int16\"/></Group>"
           << "</UATRConfig>";
    StartAll(config.str());
    HRESULT hr = E_FAIL;
    std::unique_ptr<RixRequester> program = RixRequester::Connect(commandPort, hr);
    ASSERT_TRUE(program) << std::hex << hr;

    // The program's own connection writes the server's X.Int32 and reads its X.Int16.
    RixReadWriteAnswer connected = Command(*program, gwcmd::Connect(1, 1, peer->endpointUrl()));
    ASSERT_EQ(0u, connected.result) << std::hex << connected.result;
    const uint32_t own = gwcmd::AnswerU32(connected.data, 0);
    ASSERT_NE(kConfigured, own);
    RixReadWriteAnswer ns = Command(*program, gwcmd::NamespaceIndex(own, "urn:pdopc:test:second"));
    ASSERT_EQ(0u, ns.result);
    ASSERT_EQ(2u, ns.data.size());
    const uint16_t second = uint16_t(ns.data[0] | ns.data[1] << 8);
    RixReadWriteAnswer int32 = Command(*program, gwcmd::NodeHandle(own, {second, 1, "X.Int32"}));
    RixReadWriteAnswer int16 = Command(*program, gwcmd::NodeHandle(own, {second, 1, "X.Int16"}));
    ASSERT_EQ(0u, int32.result);
    ASSERT_EQ(0u, int16.result);
    auto serverToController = [&](int32_t value) {
        EXPECT_EQ(0u, Command(*program, gwcmd::Write(own, gwcmd::AnswerU32(int32.data, 0),
                                                     LittleEndian(uint32_t(value), 4))).result);
        return WaitFor("OUT.DINT", std::to_string(value));
    };
    auto controllerToServer = [&](int16_t value) {
        EXPECT_EQ("ok", sim.Ask(std::string("set ") + kPlc + " IN.INT " + std::to_string(value)));
        const gwcmd::Request read = gwcmd::Read(own, gwcmd::AnswerU32(int16.data, 0), 2);
        return pdtest::WaitUntil(
            [&] { return Command(*program, read).data == LittleEndian(uint16_t(value), 2); }, 60s);
    };
    ASSERT_TRUE(serverToController(1111)) << gateway.Log();
    ASSERT_TRUE(controllerToServer(-1111)) << gateway.Log();

    struct Close {
        const char* what;
        uint32_t group, offset;
        std::vector<uint8_t> (*request)(uint32_t connection);
        const char* logged;  // the close command's line for the handle; the simple commands log none
    };
    const Close closes[] = {
        {"close", gwcmd::kIndexGroup, gwcmd::kClose, [](uint32_t c) { return gwcmd::Close(c).data; },
         "** CmdLog: FAILED close hdl 1 "},
        {"simple disconnect", simplecmd::kIndexGroup, simplecmd::kDisconnect, simplecmd::DisconnectRequest, nullptr},
    };
    const size_t beforeCloses = gateway.Log().size();
    for (const Close& c : closes) {
        const size_t before = gateway.Log().size();
        RixReadWriteAnswer answer = Command(*program, c.group, c.offset, 0, c.request(kConfigured));
        EXPECT_EQ(0x8000FFFFu, answer.result) << c.what << std::hex << " " << answer.result;
        EXPECT_TRUE(answer.data.empty()) << c.what;
        if (c.logged) {
            const std::vector<std::string> since = pdtest::SplitCrLf(gateway.Log().substr(before));
            EXPECT_TRUE(std::find(since.begin(), since.end(), c.logged) != since.end()) << c.what << "\n"
                                                                                     << gateway.Log();
        }
    }
    EXPECT_TRUE(serverToController(2222)) << gateway.Log();
    EXPECT_TRUE(controllerToServer(-2222)) << gateway.Log();
    EXPECT_EQ(std::string::npos, gateway.Log().find("~CPdOpcServerUa", beforeCloses)) << "no session went";

    // Connections that programs open close as ever, by either command: 0, then unknown.
    for (const Close& c : closes) {
        RixReadWriteAnswer opened = Command(*program, gwcmd::Connect(1, 1, peer->endpointUrl()));
        ASSERT_EQ(0u, opened.result) << c.what;
        const uint32_t handle = gwcmd::AnswerU32(opened.data, 0);
        EXPECT_EQ(0u, Command(*program, c.group, c.offset, 0, c.request(handle)).result) << c.what;
        EXPECT_EQ(0xE4DD0112u, Command(*program, c.group, c.offset, 0, c.request(handle)).result) << c.what;
    }
    EXPECT_EQ(0u, Command(*program, gwcmd::kIndexGroup, gwcmd::kClose, 0, gwcmd::Close(own).data).result);
    EXPECT_TRUE(gateway.Stop());
}

}  // namespace
