// Gateway CPU per group cycle of the configured data exchange, with 10, 100 and 1000 item pairs in one
// direction: the gateway process (pdopcclient), the controller simulator (pdrixsim) and the node-opcua peer
// each run as processes of their own, so the figure is the gateway's alone (user + system time from
// /proc/<pid>/stat). Groups cycle without pause; cycles are counted from the simulator's requests: one sum
// read per cycle from controller to OPC UA, one sum write per cycle from OPC UA to controller.
//
//   bench_exchange_cycle [google benchmark flags]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/ProcessFigures.h"
#include "support/SimulatorProcess.h"
#include "support/UaPeer.h"

namespace {

const char* const kPlc = "5.12.34.56.1.1:851";
constexpr auto kWindow = std::chrono::seconds(4);

pdtest::UaPeer* Peer() {
    static pdtest::UaPeer peer({"--gateway"});
    if (!peer.running() && !peer.start(0, 120000)) return nullptr;
    return &peer;
}

std::string Config(int uaPort, int pairs, bool toUa) {
    std::ostringstream out;
    out << "<UATRConfig><UaSession SessionId=\"Peer\" Url=\"opc.tcp://127.0.0.1:" << uaPort << "\">";
    for (int k = 0; k < pairs; ++k)
        out << "<UaItem ItemId=\"U" << k << "\" NodeId=\"" << 30000 + k
            << "\" NodeIdType=\"Numeric\" Namespace=\"urn:pdopc:test:second\"/>";
    out << "</UaSession><RixServer ServerId=\"Plc\" NetId=\"5.12.34.56.1.1\" Port=\"851\">";
    for (int k = 0; k < pairs; ++k) out << "<RixItem ItemId=\"R" << k << "\" Name=\"S" << k << "\" Type=\"DINT\"/>";
    out << "</RixServer><Group Type=\"1\" Id=\"G\" Interval=\"0\">";
    for (int k = 0; k < pairs; ++k) {
        if (toUa) out << "<ItemPair Item1=\"R" << k << "\" Item2=\"U" << k << "\"/>";
        else out << "<ItemPair Item1=\"U" << k << "\" Item2=\"R" << k << "\"/>";
    }
    out << "</Group></UATRConfig>";
    return out.str();
}

size_t CountRequests(pdtest::SimulatorProcess& sim, const std::string& group) {
    size_t count = 0;
    for (const std::string& line : sim.Command(std::string("requests ") + kPlc, 60000)) {
        if (line.rfind(group, 0) == 0) ++count;
    }
    return count;
}

void Run(benchmark::State& state, bool toUa) {
    const int pairs = int(state.range(0));
    pdtest::UaPeer* peer = Peer();
    if (!peer) {
        state.SkipWithError("the OPC UA peer did not start");
        return;
    }
    pdtest::GatewayProcess gateway;
    std::ostringstream symbols;
    for (int k = 0; k < pairs; ++k) symbols << "S" << k << " DINT " << k << "\n";
    pdtest::WriteFileBytes(gateway.Dir().File("symbols.txt"), symbols.str());
    pdtest::WriteFileBytes(gateway.Dir().File("clientconfig.xml"), Config(peer->port(), pairs, toUa));
    pdtest::SimulatorProcess sim;
    if (!sim.Start({"--routes", gateway.Dir().File("rixroutes.ini"), "--controller", kPlc, "--symbols",
                    gateway.Dir().File("symbols.txt")}) ||
        !gateway.Start(pdtest::FreeLoopbackPort())) {
        state.SkipWithError("simulator or gateway did not start");
        return;
    }
    const std::string counted = toUa ? "0xf080" : "0xf081";
    std::this_thread::sleep_for(std::chrono::seconds(2));  // handles fetched, sessions open
    double cpuUs = 0;
    size_t cycles = 0;
    for (auto _ : state) {
        sim.Ask(std::string("clear ") + kPlc);
        const double cpu0 = pdtest::ProcessCpuUs(gateway.Pid());
        std::this_thread::sleep_for(kWindow);
        cpuUs += pdtest::ProcessCpuUs(gateway.Pid()) - cpu0;
        cycles += CountRequests(sim, counted);
    }
    gateway.Stop();
    if (cycles == 0) {
        state.SkipWithError("no cycles");
        return;
    }
    state.counters["cycles"] = double(cycles);
    state.counters["gateway_cpu_us_per_cycle"] = cpuUs / double(cycles);
    state.counters["gateway_cpu_us_per_pair"] = cpuUs / double(cycles) / pairs;
}

void BM_ControllerToOpcUa(benchmark::State& state) { Run(state, true); }
void BM_OpcUaToController(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_ControllerToOpcUa)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpcUaToController)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
