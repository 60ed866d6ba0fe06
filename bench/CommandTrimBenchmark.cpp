// What giving free memory back to the system costs a steady stream of large commands. Each iteration is one
// write by handle of a 1 MiB String as a command makes it: its bytes taken from the commands' bound, the value
// decoded and written to the node-opcua peer, the bytes given back. Alone, such a command passes the allocator
// trim's threshold (a String counts as up to three bytes a character, three times), so every command ends in a
// trim when the holdings fall to zero ("trim");
// "no_trim" keeps one byte held throughout, so the holdings never fall to zero and no trim runs. The counter
// give_us is the time of giving the bytes back, the trim included; the rest of the trim's cost shows in the
// command's time, as the memory given back must be faulted in again by the next command.
//
//   bench_command_trim [google benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "opcua/CPdOpcServerUa.h"
#include "opcua/PkiStore.h"
#include "platform/registry/registry.h"
#include "plccommands/CommandQueueBytes.h"
#include "support/TempDir.h"
#include "support/UaPeer.h"
#include "uastack/Platform.h"
#include "uastack/crypto/SecurityPolicy.h"

namespace {

constexpr DWORD kValueBytes = 1024 * 1024;
// The request of a write by handle: its head and the value.
constexpr ULONG kRequestBytes = 24 + kValueBytes;

struct World {
    std::unique_ptr<pdtest::UaPeer> peer;
    std::unique_ptr<pdtest::TempDir> dir;
    CPdOpcServerUa* session = nullptr;
    DWORD handle = 0;
    std::string error;
};
World* g_world = nullptr;

bool SetUpWorld() {
    World& w = *g_world;
    w.peer = std::make_unique<pdtest::UaPeer>(std::vector<std::string>{"--commands"});
    if (!w.peer->start(0, 90000)) return (w.error = "peer: " + w.peer->error(), false);
    UaPlatformLayer::init();
    w.dir = std::make_unique<pdtest::TempDir>();
    PdSetRegistryFilePath(w.dir->File("registry.ini"));
    PdSetPkiBaseFolder(pdtest::DevicePath(w.dir->Path()) + "\\");
    w.session = new CPdOpcServerUa();
    w.session->AddRef();
    w.session->Configure("Bench", w.peer->endpointUrl(), uastack::kSecurityPolicyNone, "None", 0);
    if (FAILED(w.session->Connect())) return (w.error = "connect", false);
    const HRESULT hr = w.session->GetNodeHandle(UaNodeId(UaString("Scalar.String"), 2), &w.handle);
    if (FAILED(hr)) return (w.error = "node handle", false);
    return true;
}

void TearDownWorld() {
    if (g_world->session) g_world->session->Release();
    UaPlatformLayer::cleanup();
    delete g_world;
    g_world = nullptr;
}

// One write by handle as the command does it, between taking its bytes and giving them back; the time that
// giving back took (the trim, when it runs) is added to giveSeconds.
void WriteByHandleCommand(benchmark::State& state, const std::vector<BYTE>& value, double& giveSeconds) {
    const uint64_t cost = CommandQueueBytes::CostOf(0, kRequestBytes);
    if (!CommandQueueBytes::TryTake(cost)) {
        state.SkipWithError("the commands' bound refused the command");
        return;
    }
    const HRESULT hr = g_world->session->WriteByHandle(g_world->handle, kValueBytes, value.data(), "",
                                                       OpcUa_Attributes_Value);
    const auto start = std::chrono::steady_clock::now();
    CommandQueueBytes::Give(cost);
    giveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (FAILED(hr)) state.SkipWithError("write by handle failed");
}

void BM_WriteByHandle1MiB(benchmark::State& state) {
    if (!g_world->error.empty()) {
        state.SkipWithError(g_world->error.c_str());
        return;
    }
    const bool trim = state.range(0) != 0;
    // One byte held throughout keeps the holdings from falling to zero, and so the trim away.
    CommandBytesLease keep;
    if (!trim) keep.Take(1);
    std::vector<BYTE> value(kValueBytes, 'Z');
    value.back() = 0;  // the text's NUL
    double giveSeconds = 0;
    WriteByHandleCommand(state, value, giveSeconds);  // warms the session's buffers and the allocator
    giveSeconds = 0;
    for (auto _ : state) WriteByHandleCommand(state, value, giveSeconds);
    // The bytes' return, with the trim when it runs, per command (in microseconds).
    state.counters["give_us"] = benchmark::Counter(giveSeconds * 1e6 / double(state.iterations()));
    state.SetLabel(trim ? "trim" : "no_trim");
}
// Alternating runs, so that a machine busy with something else affects both alike.
BENCHMARK(BM_WriteByHandle1MiB)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_world = new World();
    if (!SetUpWorld()) std::fprintf(stderr, "set-up failed: %s\n", g_world->error.c_str());
    benchmark::RunSpecifiedBenchmarks();
    TearDownWorld();
    benchmark::Shutdown();
    return 0;
}
