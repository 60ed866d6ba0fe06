// A gateway run as a service keeps only its log file: the lines of its loopback link (a setting that cannot be
// used, a route table line that does not parse, a controller that cannot be reached) are there as well as on
// standard error, each once however many cycles try the controller, and an outage once more when it ends,
// whether the cycles retry with new connects or on the connection that the gateway keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "rixclient/RixRequester.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/ScopedEnv.h"
#include "support/SimulatorProcess.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

const char* const kPlc = "5.12.34.56.1.1:851";

// The log's lines that begin with the prefix.
std::vector<std::string> LinesStartingWith(const std::string& log, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitCrLf(log))
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

size_t CountLines(const std::string& log, const std::string& prefix) { return LinesStartingWith(log, prefix).size(); }

TEST(LinkLinesInLogProcessTest, TheLinksLinesReachTheLogFileOnceWhileCyclesRetryTheController) {
    ScopedEnv env({{"PDOPC_RIX_FRAME_TIMEOUT_MS", "99"}});
    GatewayProcess gateway;
    const std::string routes = gateway.Dir().File("rixroutes.ini");
    WriteFileBytes(gateway.Dir().File("symbols.txt"), "MAIN.nIn DINT 42\nMAIN.nOut DINT 0\n");
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--routes", routes, "--controller", kPlc, "--symbols", gateway.Dir().File("symbols.txt")}))
        << sim.Error();
    ASSERT_EQ("ok", sim.Ask(std::string("refuse ") + kPlc));
    const std::string route = ReadFileBytes(routes);
    WriteFileBytes(routes, route + "5.12.34.56.1.1 = 127.0.0.1:1\n");
    WriteFileBytes(gateway.Dir().File("clientconfig.xml"),
                   "<UATRConfig>\n"
                   "  <RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">\n"
                   "    <RixItem ItemId=\"In\" Name=\"MAIN.nIn\" Type=\"DINT\"/>\n"
                   "    <RixItem ItemId=\"Out\" Name=\"MAIN.nOut\" Type=\"DINT\"/>\n"
                   "  </RixServer>\n"
                   "  <Group Type=\"1\" Id=\"Copy\" Interval=\"100\"><ItemPair Item1=\"In\" Item2=\"Out\"/></Group>\n"
                   "</UATRConfig>\n");
    ASSERT_TRUE(gateway.Start(FreeLoopbackPort())) << gateway.Log();

    // Several cycles find the controller unreachable, then it listens again and the values flow.
    EXPECT_TRUE(WaitUntil([&] { return CountLines(gateway.Log(), "Connect Server failed") >= 5; }, 60s))
        << gateway.Log();
    ASSERT_EQ("ok", sim.Ask(std::string("accept ") + kPlc));
    EXPECT_TRUE(WaitUntil([&] { return sim.Ask(std::string("get ") + kPlc + " MAIN.nOut") == "value 42"; }, 60s))
        << gateway.Log();
    // The controller goes away once more: now the connection that the gateway keeps retries it every cycle.
    const std::string retry = "Rix sum request for get handles failed";
    const size_t retriesBefore = CountLines(gateway.Log(), retry);
    ASSERT_EQ("ok", sim.Ask(std::string("refuse ") + kPlc));
    EXPECT_TRUE(WaitUntil([&] { return CountLines(gateway.Log(), retry) >= retriesBefore + 5; }, 60s))
        << gateway.Log();
    ASSERT_EQ("ok", sim.Ask(std::string("set ") + kPlc + " MAIN.nIn 43"));
    ASSERT_EQ("ok", sim.Ask(std::string("accept ") + kPlc));
    EXPECT_TRUE(WaitUntil([&] { return sim.Ask(std::string("get ") + kPlc + " MAIN.nOut") == "value 43"; }, 60s))
        << gateway.Log();
    EXPECT_TRUE(gateway.Stop());

    const size_t at = route.find("127.0.0.1:");
    const std::string endpoint = route.substr(at, route.find('\n', at) - at);
    const std::string controller = std::string("pdrix: controller ") + kPlc + " at " + endpoint;
    EXPECT_EQ(LinesStartingWith(gateway.Log(), "pdrix: "),
              (std::vector<std::string>{
                  "pdrix: PDOPC_RIX_FRAME_TIMEOUT_MS=\"99\" is not a number from 100 to 600000; 10000 is used",
                  "pdrix: route table " + routes + ", line 3: expected <netid>:<port> = 127.0.0.1:<tcp port>",
                  controller + " cannot be reached (0x8007274d)",
                  controller + " is reached again",
                  controller + " cannot be reached (0x8007274d)",
                  controller + " is reached again",
              }))
        << gateway.Log();
}

// With PDOPC_RIX_TCP_PORT=0 the system chooses the link's port: the log names it, and requesters reach the
// gateway there.
TEST(LinkLinesInLogProcessTest, ThePortTheSystemChoseIsLogged) {
    GatewayProcess gateway;
    ASSERT_TRUE(gateway.Start(0)) << gateway.Log();
    const std::string prefix = "pdrix: port 10235: listening on 127.0.0.1:";
    const std::vector<std::string> lines = LinesStartingWith(gateway.Log(), prefix);
    ASSERT_EQ(lines.size(), 1u) << gateway.Log();
    const std::string rest = lines[0].substr(prefix.size());
    const size_t digits = rest.find(' ');
    ASSERT_NE(digits, std::string::npos) << lines[0];
    ASSERT_EQ(rest.substr(digits), " (chosen by the system)") << lines[0];
    const unsigned long port = std::stoul(rest.substr(0, digits));
    ASSERT_GT(port, 0u);
    ASSERT_LE(port, 65535u);

    HRESULT hr = S_OK;
    std::unique_ptr<RixRequester> requester = RixRequester::Connect(uint16_t(port), hr);
    ASSERT_TRUE(requester) << std::hex << hr;
    RixStateAnswer state;
    EXPECT_EQ(requester->ReadState(10000, state), S_OK);
    EXPECT_EQ(state.result, 0u);
    EXPECT_TRUE(gateway.Stop());
}

}  // namespace
}  // namespace pdtest
