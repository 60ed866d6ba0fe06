// What the gateway adds to a read: a controller program's read-by-handle command (controller program ->
// gateway -> OPC UA server -> back) against the bare OPC UA Read it causes, same node, same run; and a list
// read of 100 handles against a Read of the same 100 values. The real gateway runs as a child process against
// the node-opcua peer; its CPU time per command (user + system, from /proc) is the counter gw_cpu_us.
//
//   bench_command_read [google benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"
#include "support/GatewayProcess.h"
#include "support/ProcessFigures.h"
#include "support/UaPeer.h"
#include "uastack/Platform.h"
#include "uastack/session/UaSession.h"

using namespace UaClientSdk;

namespace {

constexpr int kWaitMs = 30000;
constexpr int kListSize = 100;

class QuietCallback : public UaSessionCallback {
public:
    void connectionStatusChanged(OpcUa_UInt32, UaClient::ServerStatus) override {}
    bool connectError(OpcUa_UInt32, UaClient::ConnectServiceType, const UaStatus&, bool) override { return false; }
};

struct World {
    std::unique_ptr<pdtest::UaPeer> peer;
    std::unique_ptr<pdtest::GatewayProcess> gateway;
    std::unique_ptr<RixRequester> requester;
    QuietCallback callback;
    UaSession session;
    uint32_t connection = 0;
    uint32_t single = 0;
    std::vector<uint32_t> list;
    std::string error;
};
World* g_world = nullptr;

// The gateway's CPU time so far, in µs.
double GatewayCpuUs() { return pdtest::ProcessCpuUs(g_world->gateway->Pid()); }

bool Command(const gwcmd::Request& r, RixReadWriteAnswer& answer) {
    return g_world->requester->ReadWrite(gwcmd::kIndexGroup, r.offset, r.readLength, r.data, kWaitMs, answer) == S_OK &&
           answer.result == 0;
}

bool SetUpWorld() {
    World& w = *g_world;
    w.peer = std::make_unique<pdtest::UaPeer>(std::vector<std::string>{"--commands"});
    if (!w.peer->start(0, 90000)) return (w.error = "peer: " + w.peer->error(), false);
    w.gateway = std::make_unique<pdtest::GatewayProcess>();
    const uint16_t port = pdtest::FreeLoopbackPort();
    if (!w.gateway->Start(port)) return (w.error = "gateway did not start", false);
    HRESULT hr = E_FAIL;
    w.requester = RixRequester::Connect(port, hr);
    if (!w.requester) return (w.error = "no link to the gateway", false);
    RixReadWriteAnswer a;
    if (!Command(gwcmd::Connect(1, 1, w.peer->endpointUrl()), a)) return (w.error = "connect command", false);
    w.connection = gwcmd::AnswerU32(a.data, 0);
    if (!Command(gwcmd::NodeHandle(w.connection, {2, 1, "Scalar.Int32"}), a)) return (w.error = "node handle", false);
    w.single = gwcmd::AnswerU32(a.data, 0);
    std::vector<gwcmd::NodeIdText> nodes;
    for (int k = 0; k < kListSize; ++k) nodes.push_back({1, 2, std::to_string(20000 + k)});
    if (!Command(gwcmd::NodeHandleList(w.connection, nodes), a)) return (w.error = "handle list", false);
    for (int k = 0; k < kListSize; ++k) w.list.push_back(gwcmd::AnswerU32(a.data, 4 * (kListSize + k)));

    UaPlatformLayer::init();
    SessionConnectInfo info;
    SessionSecurityInfo security;
    if (w.session.connect(UaString(w.peer->endpointUrl()), info, security, &w.callback).isBad())
        return (w.error = "bare session", false);
    return true;
}

void Fail(benchmark::State& state) { state.SkipWithError(g_world->error.c_str()); }

void BM_CommandRead(benchmark::State& state) {
    if (!g_world->error.empty()) return Fail(state);
    const gwcmd::Request request = gwcmd::Read(g_world->connection, g_world->single, 4);
    RixReadWriteAnswer a;
    const double cpu = GatewayCpuUs();
    for (auto _ : state) {
        if (!Command(request, a)) return state.SkipWithError("read command failed");
    }
    state.counters["gw_cpu_us"] = (GatewayCpuUs() - cpu) / double(state.iterations());
}

void BM_BareRead(benchmark::State& state) {
    if (!g_world->error.empty()) return Fail(state);
    UaReadValueIds ids(1);
    ids[0].NodeId = UaNodeId(UaString("Scalar.Int32"), 2);
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    for (auto _ : state) {
        ServiceSettings settings;
        if (g_world->session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, ids, values, diagnostics).isBad())
            return state.SkipWithError("read failed");
    }
}

void BM_CommandReadList100(benchmark::State& state) {
    if (!g_world->error.empty()) return Fail(state);
    std::vector<gwcmd::ListEntry> entries;
    for (uint32_t h : g_world->list) entries.push_back({h, 13, 4, {}});
    const gwcmd::Request request = gwcmd::ReadList(g_world->connection, entries);
    RixReadWriteAnswer a;
    const double cpu = GatewayCpuUs();
    for (auto _ : state) {
        if (!Command(request, a)) return state.SkipWithError("list read failed");
    }
    state.counters["gw_cpu_us"] = (GatewayCpuUs() - cpu) / double(state.iterations());
}

void BM_BareRead100(benchmark::State& state) {
    if (!g_world->error.empty()) return Fail(state);
    UaReadValueIds ids(kListSize);
    for (int k = 0; k < kListSize; ++k) ids[size_t(k)].NodeId = UaNodeId(OpcUa_UInt32(20000 + k), 1);
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    for (auto _ : state) {
        ServiceSettings settings;
        if (g_world->session.read(settings, 0, OpcUa_TimestampsToReturn_Both, ids, values, diagnostics).isBad())
            return state.SkipWithError("read failed");
    }
}

// The gateway's CPU time while no command comes (its threads' own waiting), per second: the baseline that the
// gw_cpu_us figures above contain for their wall time.
void BM_GatewayIdle(benchmark::State& state) {
    if (!g_world->error.empty()) return Fail(state);
    const double cpu = GatewayCpuUs();
    for (auto _ : state) usleep(100000);
    state.counters["gw_cpu_us_per_s"] = (GatewayCpuUs() - cpu) / (double(state.iterations()) * 0.1);
}

// Alternating pairs, so that both sides of a comparison see the same machine load.
BENCHMARK(BM_GatewayIdle)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareRead)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CommandRead)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRead100)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CommandReadList100)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_world = new World();
    if (!SetUpWorld()) std::fprintf(stderr, "set-up failed: %s\n", g_world->error.c_str());
    benchmark::RunSpecifiedBenchmarks();
    if (g_world->session.isConnected()) {
        ServiceSettings settings;
        g_world->session.disconnect(settings, OpcUa_True);
    }
    g_world->requester.reset();
    g_world->gateway.reset();
    g_world->peer.reset();
    delete g_world;
    return 0;
}
