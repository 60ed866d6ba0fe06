// A bounded soak of the whole gateway: the demonstration's data exchange (demo/, the plant of the node-opcua
// peer's --demo and the controller simulator) runs while several controller programs send a steady mix of
// commands, and the OPC UA server and the controller are each stopped and started again once.
//
// It shows that every command is answered exactly once, that values flow again soon after each restart, that
// a destination whose source could not be read keeps its value, that resident memory and open descriptors
// at the end are where they were after warm-up, and that the gateway still stops cleanly on SIGTERM.
// PDOPC_SOAK_SECONDS sets how long the command load runs (default 75; run the program directly for long
// soaks, CTest stops a test after 300 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rix/RixWire.h"
#include "rixclient/GatewayCommands.h"
#include "rixclient/RixMethodHistory.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/ProcessFigures.h"
#include "support/RawRequester.h"
#include "support/SimulatorProcess.h"
#include "support/UaPeer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kController = "5.12.34.56.1.1:851";
const char* const kPlant = "urn:pdopc:demo:plant";
const char* const kDemoUrl = "opc.tcp://127.0.0.1:4840";

// The demonstration's clientconfig.xml suspends a failed session for 5 s and runs its groups every second.
constexpr auto kTimeSuspend = 5s;
constexpr auto kInterval = 1s;
// After a restart, values flow again within TimeSuspend (the session may have been suspended just before the
// server came back), then a cycle whose connect (secure channel, session, namespace array) and read may take
// several seconds on a busy machine, and the cycle of the other group that passes the value on: TimeSuspend,
// five cycles and 20 s for a loaded 2-core machine.
constexpr auto kRecoveryBound = kTimeSuspend + 5 * kInterval + 20s;
// Resident memory and descriptors at the end against their values after warm-up.
constexpr long kMemoryMarginKiB = 8 * 1024;
constexpr int kDescriptorMargin = 8;

constexpr int kPrograms = 4;            // controller-program connections sending commands
constexpr int kBatchesPerSession = 20;  // batches of commands between a program's connect and close
constexpr int kAnswerWaitSeconds = 60;  // a command that takes longer counts as unanswered

int SoakSeconds() {
    const char* text = std::getenv("PDOPC_SOAK_SECONDS");
    int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 75;
}

// The TCP port of the route table's line "NETID:PORT = 127.0.0.1:TCPPORT".
std::string RoutePort(const std::string& routes) {
    size_t colon = routes.rfind(':');
    if (colon == std::string::npos) return "";
    size_t end = routes.find_first_not_of("0123456789", colon + 1);
    return routes.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

std::vector<uint8_t> Doubles(const std::vector<double>& values) {
    std::vector<uint8_t> bytes(8 * values.size());
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> FloatBytes(float value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

float AnswerFloat(const std::vector<uint8_t>& data) {
    float value = 0;
    if (data.size() >= 4) std::memcpy(&value, data.data(), 4);
    return value;
}

gwcmd::Request MethodCall(uint32_t connection, uint32_t method, double litres) {
    std::vector<uint8_t> input(8);
    std::memcpy(input.data(), &litres, 8);
    return {kRixMethodCallOffset, 8 + 24 + 8,
            RixMethodCallRequest(connection, method, {RixScalarInput(11, input)}, {RixAnyOutput(8)})};
}

// Lines of the gateway's log that contain a text, counted as the log grows.
class LogCounter {
public:
    LogCounter(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}
    int Count() {
        std::ifstream file(path_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset_));
        std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t end = chunk.rfind('\n');
        if (end == std::string::npos) return count_;
        offset_ += end + 1;
        chunk.resize(end + 1);
        for (size_t at = chunk.find(text_); at != std::string::npos; at = chunk.find(text_, at + text_.size()))
            ++count_;
        return count_;
    }

private:
    std::string path_;
    std::string text_;
    size_t offset_ = 0;
    int count_ = 0;
};

struct Totals {
    std::atomic<long> sent{0};
    std::atomic<long> answered{0};
    std::atomic<long> good{0};
    std::atomic<long> sessions{0};
    std::mutex lock;
    std::vector<std::string> faults;  // answers that were missing, unknown or came twice

    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        if (faults.size() < 20) faults.push_back(what);
    }
};

// A controller program on one connection of the link. It sends a batch of requests with fresh invoke ids,
// then takes one answer for each; an answer that names no request in flight (unknown, or a second answer)
// or an answer that does not come is a fault.
class Program {
public:
    Program(uint16_t port, Totals& totals) : link_(port, kAnswerWaitSeconds), totals_(totals) {}
    bool Open() const { return link_.Open(); }

    // The answers in the order of the requests; nothing when an answer was missing or unexpected.
    std::optional<std::vector<RixAnswer>> Exchange(const std::vector<gwcmd::Request>& requests) {
        std::map<uint32_t, size_t> inFlight;
        for (size_t i = 0; i < requests.size(); ++i) {
            RixRequest request;
            request.kind = kRixKindReadWrite;
            request.invokeId = nextInvokeId_++;
            request.addr = {{127, 0, 0, 1, 1, 1}, 32905};
            request.indexGroup = gwcmd::kIndexGroup;
            request.indexOffset = requests[i].offset;
            request.readLength = requests[i].readLength;
            request.data = requests[i].data;
            if (!link_.Send(request)) {
                totals_.Fault("the link refused a request");
                return std::nullopt;
            }
            inFlight[request.invokeId] = i;
            ++totals_.sent;
        }
        std::vector<RixAnswer> answers(requests.size());
        while (!inFlight.empty()) {
            RixAnswer answer;
            if (!link_.Read(answer)) {
                totals_.Fault(std::to_string(inFlight.size()) + " requests without an answer");
                return std::nullopt;
            }
            auto found = inFlight.find(answer.invokeId);
            if (answer.kind != kRixKindReadWrite || found == inFlight.end()) {
                totals_.Fault("an answer to invoke id " + std::to_string(answer.invokeId) + " that was not in flight");
                return std::nullopt;
            }
            ++totals_.answered;
            if (answer.result == 0) ++totals_.good;
            answers[found->second] = std::move(answer);
            inFlight.erase(found);
        }
        return answers;
    }
    std::optional<RixAnswer> One(const gwcmd::Request& request) {
        auto answers = Exchange({request});
        if (!answers) return std::nullopt;
        return answers->front();
    }
    // A state request after everything else: its answer must be the next one, so no command answered late
    // or twice.
    bool Fence() {
        RixRequest request;
        request.kind = kRixKindReadState;
        request.invokeId = nextInvokeId_++;
        request.addr = {{127, 0, 0, 1, 1, 1}, 32905};
        RixAnswer answer;
        return link_.Send(request) && link_.Read(answer) && answer.kind == kRixKindReadState &&
               answer.invokeId == request.invokeId;
    }

private:
    pdtest::RawRequester link_;
    Totals& totals_;
    uint32_t nextInvokeId_ = 1;
};

gwcmd::NodeIdText PlantNode(uint16_t ns, const char* name) { return {ns, 1, name}; }

// The plant's namespace index on a connection; nothing when the look-up failed.
std::optional<uint16_t> PlantNamespace(Program& program, uint32_t conn) {
    auto ns = program.One(gwcmd::NamespaceIndex(conn, kPlant));
    if (!ns || ns->result != 0 || ns->data.size() < 2) return std::nullopt;
    return static_cast<uint16_t>(ns->data[0] | ns->data[1] << 8);
}

// One session of a controller program: connect, look up, a number of batches of reads, writes, list reads and
// method calls, release, close. A batch with a failed command ends the batches (the server may be gone).
void Session(Program& program, const std::string& url, Totals& totals) {
    using namespace gwcmd;
    auto connected = program.One(Connect(1, 1, url));
    if (!connected || connected->result != 0) return;
    const uint32_t conn = AnswerU32(connected->data, 0);
    ++totals.sessions;
    std::optional<std::vector<RixAnswer>> handles;
    if (auto ns = PlantNamespace(program, conn)) {
        handles = program.Exchange({NodeHandle(conn, PlantNode(*ns, "Tank.Level")),
                                    NodeHandle(conn, PlantNode(*ns, "Tank.Profile")),
                                    NodeHandle(conn, PlantNode(*ns, "Pump.Speed")),
                                    MethodHandle(conn, PlantNode(*ns, "Tank"), PlantNode(*ns, "Tank.Fill"))});
    }
    bool handlesGood = handles && std::all_of(handles->begin(), handles->end(),
                                              [](const RixAnswer& a) { return a.result == 0; });
    if (handlesGood) {
        const uint32_t level = AnswerU32((*handles)[0].data, 0);
        const uint32_t profile = AnswerU32((*handles)[1].data, 0);
        const uint32_t speed = AnswerU32((*handles)[2].data, 0);
        const uint32_t fill = AnswerU32((*handles)[3].data, 0);
        for (int batch = 0; batch < kBatchesPerSession; ++batch) {
            const double zone = batch;
            auto answers = program.Exchange({
                Read(conn, level, 8),
                Write(conn, profile, Doubles({zone, zone + 1, zone + 2, zone + 3, zone + 4})),
                ReadList(conn, {{level, 13, 8, {}}, {profile, 13, 40, {}}, {speed, 13, 4, {}}}),
                MethodCall(conn, fill, 0.0),
                Read(conn, profile, 40),
            });
            if (!answers || std::any_of(answers->begin(), answers->end(),
                                        [](const RixAnswer& a) { return a.result != 0; }))
                break;
        }
        if (!program.Exchange({ReleaseNodeHandleList(conn, {level, profile, speed}), ReleaseMethodHandle(conn, fill)}))
            return;
    }
    program.One(Close(conn));
}

class SoakProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopCourse();
        StopPrograms();
        gateway.Stop();
        sim.Stop();
    }

    std::string DemoFile(const std::string& name) const {
        return pdtest::ReadFileBytes(std::string(PD_SOURCE_DIR) + "/demo/" + name);
    }

    void StartSimulator(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"--routes", gateway.Dir().File("rixroutes.ini"), "--controller",
                                              kController, "--symbols",
                                              std::string(PD_SOURCE_DIR) + "/demo/plc-symbols.txt"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(arguments)) << sim.Error();
    }

    // The demonstration's configuration, with the peer's URL.
    void StartGateway() {
        std::string config = DemoFile("clientconfig.xml");
        ASSERT_NE(config.find("TimeSuspend=\"5000\""), std::string::npos) << "the bounds here assume it";
        ASSERT_NE(config.find("Interval=\"1000\""), std::string::npos) << "the bounds here assume it";
        size_t url = config.find(kDemoUrl);
        ASSERT_NE(url, std::string::npos);
        config.replace(url, std::strlen(kDemoUrl), peer.endpointUrl());
        pdtest::WriteFileBytes(gateway.Dir().File("clientconfig.xml"), config);
        port = pdtest::FreeLoopbackPort();
        ASSERT_TRUE(gateway.Start(port)) << LogTail();
    }

    // The log's last lines other than the commands' lines, which would bury them.
    std::string LogTail() const {
        std::vector<std::string> lines = pdtest::SplitCrLf(gateway.Log());
        std::string tail;
        int kept = 0;
        for (auto line = lines.rbegin(); line != lines.rend() && kept < 60; ++line) {
            if (line->find("** CmdLog:") != std::string::npos || line->find("CPdOpcServerUa") != std::string::npos)
                continue;
            tail = *line + "\n" + tail;
            ++kept;
        }
        return tail;
    }

    std::string Get(const std::string& symbol) {
        std::string answer = sim.Ask(std::string("get ") + kController + " " + symbol);
        return answer.rfind("value ", 0) == 0 ? answer.substr(6) : "?" + answer;
    }
    void Set(const std::string& symbol, const std::string& value) {
        ASSERT_EQ(sim.Ask(std::string("set ") + kController + " " + symbol + " " + value), "ok");
    }

    // A controller program's own session that reads (or writes) the plant's Pump.Speed; nothing when a
    // command of it failed.
    std::optional<float> PumpSpeed(std::optional<float> write = std::nullopt) {
        using namespace gwcmd;
        Program probe(port, probeTotals);
        auto connected = probe.One(Connect(1, 1, peer.endpointUrl()));
        if (!connected || connected->result != 0) return std::nullopt;
        const uint32_t conn = AnswerU32(connected->data, 0);
        std::optional<float> value;
        if (auto ns = PlantNamespace(probe, conn)) {
            auto handle = probe.One(NodeHandle(conn, PlantNode(*ns, "Pump.Speed")));
            if (handle && handle->result == 0) {
                const uint32_t speed = AnswerU32(handle->data, 0);
                if (write) {
                    auto written = probe.One(Write(conn, speed, FloatBytes(*write)));
                    if (written && written->result == 0) value = write;
                } else {
                    auto read = probe.One(Read(conn, speed, 4));
                    if (read && read->result == 0) value = AnswerFloat(read->data);
                }
            }
        }
        probe.One(Close(conn));
        return value;
    }
    bool WaitForPumpSpeed(float wanted, std::chrono::milliseconds timeout) {
        return pdtest::WaitUntil([&] { return PumpSpeed() == wanted; }, timeout);
    }

    // The group FromPlant writes nothing to the controller: in a window of three sum reads of the group ToPlant
    // (three of its cycles, so about three of FromPlant's too) no sum write of FromPlant's four items came.
    bool FromPlantSilent() {
        return pdtest::WaitUntil(
            [&] {
                sim.Ask(std::string("clear ") + kController);
                int reads = 0;
                bool written = false;
                pdtest::WaitUntil(
                    [&] {
                        reads = 0;
                        for (const std::string& r : sim.Command(std::string("requests ") + kController)) {
                            if (r.rfind("0xf080 3 ", 0) == 0) ++reads;
                            if (r.rfind("0xf081 4 ", 0) == 0) written = true;
                        }
                        if (reads < 3) std::this_thread::sleep_for(100ms);
                        return reads >= 3;
                    },
                    30s);
                return reads >= 3 && !written;
            },
            60s);
    }

    void StartPrograms() {
        for (int i = 0; i < kPrograms; ++i) {
            programs.emplace_back([this] {
                Program program(port, totals);
                if (!program.Open()) {
                    totals.Fault("a controller program could not connect to the link");
                    return;
                }
                while (!stopPrograms) {
                    long before = totals.sessions;
                    Session(program, peer.endpointUrl(), totals);
                    // Without a server, connects fail at once: retry a few times a second, not in a tight loop.
                    if (totals.sessions == before) std::this_thread::sleep_for(200ms);
                }
                if (!program.Fence()) totals.Fault("a command was answered late or twice");
            });
        }
    }
    void StopPrograms() {
        stopPrograms = true;
        for (std::thread& t : programs) t.join();
        programs.clear();
    }

    // The course of the gateway's resident memory every 15 s, for the report: a leak climbs, allocators that
    // warm up level off.
    void StartCourse() {
        course = std::thread([this] {
            for (auto next = Clock::now(); !stopCourse; next += 15s) {
                courseKiB.push_back(pdtest::ResidentKiB(gateway.Pid()));
                while (!stopCourse && Clock::now() < next + 15s) std::this_thread::sleep_for(100ms);
            }
        });
    }
    void StopCourse() {
        stopCourse = true;
        if (course.joinable()) course.join();
    }

    pdtest::UaPeer peer{{"--demo"}};
    pdtest::GatewayProcess gateway;
    pdtest::SimulatorProcess sim;
    uint16_t port = 0;
    Totals totals;
    Totals probeTotals;
    std::atomic<bool> stopPrograms{false};
    std::vector<std::thread> programs;
    std::vector<long> courseKiB;
    std::atomic<bool> stopCourse{false};
    std::thread course;
};

TEST_F(SoakProcessTest, ExchangeAndCommandsSurviveServerAndControllerRestarts) {
    const auto soak = std::chrono::seconds(SoakSeconds());
    ASSERT_TRUE(peer.start(0, 120000)) << peer.error();
    StartSimulator();
    StartGateway();

    // Both ways: the pump runs only once Pump.Run came from the controller, and its count comes back.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Get("MAIN.udiCount") != "0"; }, 60s)) << LogTail();
    ASSERT_TRUE(WaitForPumpSpeed(1200, 60s));
    const long idleKiB = pdtest::ResidentKiB(gateway.Pid());
    const int idleDescriptors = pdtest::OpenDescriptors(gateway.Pid());

    // Warm-up: the programs have been through two sessions each (on the whole).
    StartPrograms();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return totals.sessions >= 2 * kPrograms; }, 120s)) << LogTail();
    const auto loadStart = Clock::now();
    const long warmSent = totals.sent;
    const long warmKiB = pdtest::ResidentKiB(gateway.Pid());
    const int warmDescriptors = pdtest::OpenDescriptors(gateway.Pid());
    StartCourse();
    auto runUntil = [&](double part) {
        auto until = loadStart + std::chrono::duration_cast<Clock::duration>(soak * part);
        if (Clock::now() < until) std::this_thread::sleep_for(until - Clock::now());
    };

    // The OPC UA server stops. Once the gateway has noticed, the controller's values from the plant are
    // replaced by marks: they must stay, as no group cycle reads a value of the plant while it is gone.
    runUntil(0.25);
    peer.kill();
    const auto serverGone = Clock::now();
    ASSERT_TRUE(FromPlantSilent()) << "the controller is written values that were not read\n" << LogTail();
    for (const char* symbol : {"MAIN.fTankLevel", "MAIN.rTemperature", "MAIN.rActualSpeed"}) Set(symbol, "-1");
    Set("MAIN.udiCount", "4242");
    // The server stays away longer than TimeSuspend, so that the session's suspension runs out and its
    // reconnect fails too while the marks must stay.
    if (Clock::now() < serverGone + kTimeSuspend + 1s)
        std::this_thread::sleep_for(serverGone + kTimeSuspend + 1s - Clock::now());
    ASSERT_TRUE(FromPlantSilent()) << "the controller is written values that were not read\n" << LogTail();
    EXPECT_EQ(Get("MAIN.fTankLevel"), "-1");
    EXPECT_EQ(Get("MAIN.rTemperature"), "-1");
    EXPECT_EQ(Get("MAIN.rActualSpeed"), "-1");
    EXPECT_EQ(Get("MAIN.udiCount"), "4242");
    Set("MAIN.rSpeedSetpoint", "1300");
    ASSERT_TRUE(peer.start(peer.port(), 120000)) << peer.error();
    const auto serverBack = Clock::now();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Get("MAIN.fTankLevel") != "-1"; }, kRecoveryBound))
        << LogTail();
    const auto serverToController = Clock::now() - serverBack;
    ASSERT_TRUE(WaitForPumpSpeed(1300, kRecoveryBound)) << LogTail();
    const auto serverFromController = Clock::now() - serverBack;

    // The controller stops. Once the gateway has noticed, the plant's set point is replaced by a mark through
    // a command: it must stay, as no group cycle reads the controller while it is gone.
    runUntil(0.6);
    const std::string simPort = RoutePort(pdtest::ReadFileBytes(gateway.Dir().File("rixroutes.ini")));
    ASSERT_FALSE(simPort.empty());
    // Every cycle that cannot reach the controller logs a failed sum request (a read, or the fetch of handles).
    LogCounter unreachable(gateway.Dir().File("pdopcclient.txt"), "Rix sum req");
    unreachable.Count();
    const int before = unreachable.Count();
    sim.Stop();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return unreachable.Count() >= before + 2; }, 60s)) << LogTail();
    ASSERT_EQ(PumpSpeed(4321.0f), 4321.0f);
    const int marked = unreachable.Count();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return unreachable.Count() >= marked + 6; }, 60s)) << LogTail();
    EXPECT_EQ(PumpSpeed(), 4321.0f);
    StartSimulator({"--tcp-port", simPort});
    const auto controllerBack = Clock::now();
    ASSERT_TRUE(WaitForPumpSpeed(1200, kRecoveryBound)) << LogTail();
    const auto controllerToServer = Clock::now() - controllerBack;
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Get("MAIN.fTankLevel") != "0"; }, kRecoveryBound)) << LogTail();
    const auto controllerFromServer = Clock::now() - controllerBack;

    runUntil(1.0);
    StopPrograms();
    StopCourse();
    const double seconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    const long endKiB = pdtest::ResidentKiB(gateway.Pid());
    const int endDescriptors = pdtest::OpenDescriptors(gateway.Pid());
    auto ms = [](Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    std::printf("soak: %.0f s, %ld commands (%.0f a second); since the start %ld commands, %ld answered with "
                "success, %ld sessions\n",
                seconds, totals.sent - warmSent, (totals.sent - warmSent) / seconds, totals.sent.load(),
                totals.good.load(), totals.sessions.load());
    std::printf("soak: gateway resident %ld KiB idle, %ld KiB after warm-up, %ld KiB at the end\n", idleKiB,
                warmKiB, endKiB);
    std::string courseText;
    for (long kib : courseKiB) courseText += " " + std::to_string(kib);
    std::printf("soak: gateway resident KiB every 15 s:%s\n", courseText.c_str());
    std::printf("soak: gateway descriptors %d idle, %d after warm-up, %d at the end\n", idleDescriptors,
                warmDescriptors, endDescriptors);
    std::printf("soak: values flowed again after the server's restart in %ld ms to the controller, %ld ms to the "
                "server; after the controller's in %ld ms to the server, %ld ms to the controller\n",
                ms(serverToController), ms(serverFromController), ms(controllerToServer), ms(controllerFromServer));

    {
        std::lock_guard<std::mutex> guard(totals.lock);
        EXPECT_TRUE(totals.faults.empty()) << totals.faults.front();
    }
    EXPECT_EQ(totals.sent.load(), totals.answered.load());
    EXPECT_GT(totals.good.load(), 1000);
    EXPECT_LE(endDescriptors, warmDescriptors + kDescriptorMargin);
    if (pdtest::ResidentMemoryBoundsApply()) {
        EXPECT_LE(endKiB, warmKiB + kMemoryMarginKiB);
    }
    EXPECT_TRUE(gateway.Stop()) << "the gateway did not stop cleanly on SIGTERM";
    EXPECT_NE(gateway.Log().find("Shutdown DONE."), std::string::npos);
}

}  // namespace
