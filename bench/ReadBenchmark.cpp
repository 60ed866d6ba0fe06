// Reads 1, 100 and 1000 distinct Int32 values per Read from the node-opcua peer with this stack and, alternating
// in the same run, with node-opcua's own client (tests/peer/bench-client.js). Client CPU time (user + system of
// the client process, from its own accounting) is the figure that counts; wall time is shown beside it. Each
// figure of the comparison is the median of the rounds, so that a round disturbed by other work on the machine
// does not move it; our client's CPU is also split into user and kernel time.
//
//   bench_uastack_read [--rounds N] [--iterations N] [google benchmark flags]
//
// First the Google Benchmark cases of this stack alone run (BM_Read/<values>), then the alternating comparison
// prints one table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/UaPeer.h"
#include "uastack/Platform.h"
#include "uastack/session/UaSession.h"

using namespace UaClientSdk;

namespace {

// Every callback is empty or fixed: status changes are ignored and each connect error is answered
// with false.
class QuietCallback : public UaSessionCallback {
public:
    void connectionStatusChanged(OpcUa_UInt32, UaClient::ServerStatus) override {}
    bool connectError(OpcUa_UInt32, UaClient::ConnectServiceType, const UaStatus&, bool) override { return false; }
};

// Set by main before any benchmark runs and pointing at main's locals, so BM_Read and compare may
// only run while main is still inside its body.
pdtest::UaPeer* g_peer = nullptr;
UaSession* g_session = nullptr;

// Numeric NodeIds in namespace 1 counting up from 20000; for count 3 they are 20000, 20001 and
// 20002.
UaReadValueIds benchNodes(int count) {
    UaReadValueIds ids(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) ids[static_cast<size_t>(k)].NodeId = UaNodeId(static_cast<OpcUa_UInt32>(20000 + k), 1);
    return ids;
}

// One Read of all ids, checked only by its count and its last value: that value must equal
// ids.size() - 1, so with 100 ids the read counts only if the last value is 99. values is the
// caller's and is refilled on each call.
bool readOnce(const UaReadValueIds& ids, UaDataValues& values) {
    ServiceSettings settings;
    UaDiagnosticInfos diags;
    UaStatus s = g_session->read(settings, 0, OpcUa_TimestampsToReturn_Both, ids, values, diags);
    if (s.isBad() || values.size() != ids.size()) return false;
    OpcUa_Int32 last = -1;
    return values.back().value().toInt32(last) == OpcUa_Good && last == static_cast<OpcUa_Int32>(ids.size()) - 1;
}

// Both fields are in microseconds.
struct CpuTimes {
    double userUs = 0, systemUs = 0;
    double totalUs() const { return userUs + systemUs; }
};

// Each timeval is turned into microseconds as seconds * 1e6 + microseconds; 1 s and 250000 µs give
// 1250000.
CpuTimes processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec, u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec};
}

// Covers the whole process, so the session's own threads count too.
double processCpuUs() { return processCpu().totalUs(); }

// Minor and major faults together, for the whole process.
long pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// Counters are taken around the whole loop and divided by the iterations; on a failed read the
// loop stops early and the error marks the case.
void BM_Read(benchmark::State& state) {
    const UaReadValueIds ids = benchNodes(static_cast<int>(state.range(0)));
    UaDataValues values;
    const long faults0 = pageFaults();
    const double cpu0 = processCpuUs();
    for (auto _ : state) {
        if (!readOnce(ids, values)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    const double cpu = processCpuUs() - cpu0;
    state.counters["proc_cpu_us_per_read"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["page_faults_per_read"] =
        benchmark::Counter(static_cast<double>(pageFaults() - faults0) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time, because most of a Read's time is spent waiting on the peer and would not show in this
// thread's CPU time.
BENCHMARK(BM_Read)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

// node-opcua's client as a child process driven over pipes.
class NodeClient {
public:
    // The in pipe becomes the child's stdin and the out pipe its stdout. dup2 drops O_CLOEXEC on
    // the copies, so they survive exec while the originals close. The parent closes the child's
    // ends, then waits up to 30 s for the line READY. Exit code 126 means chdir failed and 127
    // means exec failed.
    bool start(const std::string& url) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        const std::string dir = std::string(PD_SOURCE_DIR) + "/tests/peer";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            int log = open("/dev/null", O_WRONLY);
            dup2(log, STDERR_FILENO);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execlp("node", "node", "bench-client.js", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return readLine(30000) == "READY";
    }
    // Sends quit and closes stdin, checks for the child's end every 10 ms for up to 200 tries
    // (about 2 s), then kills and reaps it before closing its stdout.
    ~NodeClient() {
        if (m_pid > 0) {
            writeLine("quit");
            close(m_in);
            // Bounded wait for it to end, then make sure.
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            close(m_out);
        }
    }
    // Returns false when the client did not answer in time.
    bool read(int count, int iterations, double& wallNs, double& cpuUs) {
        writeLine("read " + std::to_string(count) + " " + std::to_string(iterations));
        const std::string line = readLine(120000);
        long long wall = 0, cpu = 0;
        if (std::sscanf(line.c_str(), "RESULT %lld %lld", &wall, &cpu) != 2) return false;
        wallNs = static_cast<double>(wall);
        cpuUs = static_cast<double>(cpu);
        return true;
    }

private:
    // A failed write is dropped; the missing answer then shows as a readLine timeout.
    void writeLine(const std::string& s) {
        const std::string line = s + "\n";
        if (write(m_in, line.data(), line.size()) < 0) return;
    }
    // Reads one byte at a time and works out the time left anew on each pass. It returns the line
    // without its newline, or an empty string on timeout, poll failure, end of stream or read
    // error.
    std::string readLine(int timeoutMs) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::string();
            char c;
            if (::read(m_out, &c, 1) != 1) return std::string();
            if (c == '\n') return line;
            line += c;
        }
    }
    // Stays -1 until fork, so the destructor does nothing for a client that was never started.
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

// Per-Read figures of one round of one client.
struct Round {
    // userUs is filled only for our own client, whose split row uses it.
    double wallUs = 0, cpuUs = 0, userUs = 0;
};

// Takes its own copy to sort. An even count averages the two middle values, so {1, 3, 5, 7} gives
// 4; an empty vector gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// field is a pointer to a Round member, such as &Round::cpuUs.
template <class Field>
double medianOf(const std::vector<Round>& rounds, Field field) {
    std::vector<double> v;
    for (const Round& r : rounds) v.push_back(r.*field);
    return median(v);
}

// For each size, every round runs our Reads and then the node-opcua client's, so both see the same
// load. The warm-up Read keeps first-use costs out of round one, and each figure is stored per
// Read.
void compare(int rounds, int iterations) {
    NodeClient node;
    if (!node.start(g_peer->endpointUrl())) {
        std::fprintf(stderr, "node-opcua client did not start\n");
        return;
    }
    const int sizes[] = {1, 100, 1000};
    std::printf("\nAlternating comparison: %d rounds x %d Reads per size and client, medians of the rounds\n", rounds,
                iterations);
    std::printf("%-6s %-11s %13s %12s %12s %12s %13s\n", "values", "client", "wall us/Read", "cpu us/Read",
                "user us/Read", "sys us/Read", "cpu ns/value");
    for (int size : sizes) {
        const UaReadValueIds ids = benchNodes(size);
        UaDataValues values;
        readOnce(ids, values);  // warm-up
        std::vector<Round> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            const CpuTimes cpu0 = processCpu();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < iterations; ++i)
                if (!readOnce(ids, values)) std::fprintf(stderr, "read failed\n");
            const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            const CpuTimes cpu1 = processCpu();
            Round mine;
            mine.wallUs = wall / iterations;
            mine.userUs = (cpu1.userUs - cpu0.userUs) / iterations;
            mine.cpuUs = mine.userUs + (cpu1.systemUs - cpu0.systemUs) / iterations;
            ours.push_back(mine);
            double w = 0, c = 0;
            if (!node.read(size, iterations, w, c)) {
                std::fprintf(stderr, "node-opcua client failed\n");
                return;
            }
            Round other;
            // node-opcua's wall time comes in ns and is turned into µs per Read.
            other.wallUs = w / 1e3 / iterations;
            other.cpuUs = c / iterations;
            theirs.push_back(other);
        }
        auto row = [&](const char* name, const std::vector<Round>& t, bool split) {
            const double cpu = medianOf(t, &Round::cpuUs);
            std::printf("%-6d %-11s %13.1f %12.1f ", size, name, medianOf(t, &Round::wallUs), cpu);
            if (split) {
                // The kernel splits CPU time into user and system by sampling, too coarsely for one round: the
                // split comes from all rounds together and is applied to the median.
                double user = 0, total = 0;
                for (const Round& r : t) {
                    user += r.userUs;
                    total += r.cpuUs;
                }
                // With user sums of 600 and a total of 800, the share is 0.75, so a median of 40
                // µs prints 30 user and 10 sys. A zero total gives a share of 0.
                const double userShare = total > 0 ? user / total : 0;
                std::printf("%12.1f %12.1f", cpu * userShare, cpu * (1 - userShare));
            } else {
                std::printf("%12s %12s", "-", "-");
            }
            // µs per Read times 1e3 over the value count; 250 µs for 1000 values prints 250 ns.
            std::printf(" %13.1f\n", cpu * 1e3 / size);
        };
        row("uastack", ours, true);
        row("node-opcua", theirs, false);
        // Above 1 means node-opcua took more per Read than this stack.
        std::printf("%-6d %-11s %13.2f %12.2f   (node-opcua / uastack)\n", size, "ratio",
                    medianOf(theirs, &Round::wallUs) / medianOf(ours, &Round::wallUs),
                    medianOf(theirs, &Round::cpuUs) / medianOf(ours, &Round::cpuUs));
    }
}

}  // namespace

// --rounds and --iterations are taken out before benchmark::Initialize sees the rest; atoi turns a
// non-number into 0. The defaults are 9 rounds of 200 Reads.
int main(int argc, char** argv) {
    int rounds = 9, iterations = 200;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) iterations = std::atoi(argv[++i]);
        else rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    // The platform layer is set up before the peer and the session.
    UaPlatformLayer::init();
    pdtest::UaPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "peer did not start: %s\n", peer.error().c_str());
        return 1;
    }
    g_peer = &peer;
    UaSession session;
    QuietCallback cb;
    SessionConnectInfo info;
    info.sApplicationName = "bench";
    SessionSecurityInfo security;
    UaStatus s = session.connect(UaString(peer.endpointUrl()), info, security, &cb);
    if (s.isBad()) {
        std::fprintf(stderr, "connect failed: %s\n", s.toString().c_str());
        return 1;
    }
    g_session = &session;
    // The Google Benchmark cases run first, then the comparison, both on this one session.
    benchmark::RunSpecifiedBenchmarks();
    compare(rounds, iterations);
    ServiceSettings settings;
    session.disconnect(settings, OpcUa_True);
    UaPlatformLayer::cleanup();
    benchmark::Shutdown();
    return 0;
}
