// pdrixtool as a separate process acting as a controller program against a registered server component.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/rix/RixTestSink.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun RunTool(uint16_t port, const std::string& arguments, int timeoutMs = 5000) {
    std::string command = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " + std::to_string(port) +
                          " --timeout " + std::to_string(timeoutMs) + " " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// A registered server that answers every request with connection handle 7 and keeps the last request.
struct ConnectAnsweringServer {
    std::mutex lock;
    SinkRequest last;
    RegisteredServer reg;  // goes first, so that no request finds the others gone

    ConnectAnsweringServer() {
        if (reg.hr != S_OK) return;
        reg.sink->SetRule([this](const SinkRequest& r) -> HRESULT {
            {
                std::lock_guard<std::mutex> guard(lock);
                last = r;
            }
            const uint8_t handle[4] = {7, 0, 0, 0};
            return reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, 4, handle);
        });
    }
    SinkRequest Last() {
        std::lock_guard<std::mutex> guard(lock);
        return last;
    }
};

TEST(RixTool, PrintsTheAnswersOfAGateway) {
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    std::mutex seenLock;
    PdRixAddr seen{};
    reg.sink->SetRule([&](const SinkRequest& r) -> HRESULT {
        if (r.kind == kRixKindReadDeviceInfo) {
            BSTR name = TestAllocBstr(L"UaToRix Server");
            const BYTE version[4] = {2, 1, 20, 0};
            HRESULT hr = reg.responder->ReadDeviceInfoResponse(&r.addr, r.invokeId, S_OK, name, version);
            TestFreeBstr(name);
            return hr;
        }
        {
            std::lock_guard<std::mutex> guard(seenLock);
            seen = r.addr;
        }
        // Echo the data with the index offset's low byte added to each byte; group 0x30000 is refused.
        std::vector<uint8_t> data = r.data;
        for (auto& b : data) b = uint8_t(b + r.indexOffset);
        HRESULT result = r.indexGroup == 0x30000 ? PD_HR(0x98110702u) : S_OK;
        return reg.responder->ReadWriteResponse(&r.addr, r.invokeId, result, ULONG(data.size()), data.data());
    });

    ToolRun rw = RunTool(reg.port, "--from 10.0.0.7.1.1:900 readwrite 0x40000 1 4 0a0b0c0d");
    EXPECT_EQ(rw.status, 0) << rw.out;
    EXPECT_EQ(rw.out, "result 0x00000000\nlength 4\ndata 0b 0c 0d 0e\n");
    {
        std::lock_guard<std::mutex> guard(seenLock);
        EXPECT_EQ(RixAddrText(seen), "10.0.0.7.1.1:900");
    }

    ToolRun refused = RunTool(reg.port, "readwrite 196608 0 0");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(refused.out, "result 0x98110702\nlength 0\ndata \n");

    ToolRun info = RunTool(reg.port, "deviceinfo");
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(info.out, "result 0x00000000\nname UaToRix Server\nversion 2.1.20 (bytes 02 01 14 00)\n");

    ToolRun state = RunTool(reg.port, "state");
    EXPECT_EQ(state.status, 0) << state.out;
    EXPECT_EQ(state.out, "result 0x00000000\nstate 5 5 0 0\n");

    EXPECT_EQ(RunTool(reg.port, "readwrite 1 2").status, 2);
    EXPECT_EQ(RunTool(reg.port, "readwrite 1 2 3 abc").status, 2);
    EXPECT_EQ(RunTool(reg.port, "--from nowhere state").status, 2);
}

TEST(RixTool, SaysSoWhenNothingListens) {
    uint16_t port = 0;
    {
        RegisteredServer reg;  // a port that was free a moment ago
        port = reg.port;
    }
    ToolRun run = RunTool(port, "state");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.out.find("cannot connect"), std::string::npos) << run.out;
}

uint32_t U32At(const std::vector<uint8_t>& data, size_t position) {
    if (data.size() < position + 4) return 0;
    return uint32_t(data[position]) | uint32_t(data[position + 1]) << 8 | uint32_t(data[position + 2]) << 16 |
           uint32_t(data[position + 3]) << 24;
}

// The session and connect time-outs that a connect request carries: the tool's defaults, or what it is told.
TEST(RixTool, ConnectCarriesTheTimeOutsItIsGiven) {
    ConnectAnsweringServer server;
    RegisteredServer& reg = server.reg;
    ASSERT_EQ(reg.hr, S_OK);

    struct Case {
        const char* arguments;
        uint32_t offset;          // Connect, or ConnectEx with a user
        size_t sessionPosition;   // where the request carries each time-out
        uint32_t sessionTimeout;
        uint32_t connectTimeout;
    };
    const Case cases[] = {
        {"connect opc.tcp://127.0.0.1:4840", 0x10, 12, 60000, 5000},
        {"connect opc.tcp://127.0.0.1:4840 --connect-timeout 25000 --session-timeout 90000", 0x10, 12, 90000, 25000},
        {"connect opc.tcp://127.0.0.1:4840 --session-timeout 120000 --user op --password pw --connect-timeout 0",
         0x12, 16, 120000, 0},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(reg.port, c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.out, "result 0x00000000\nconnection 7\n") << c.arguments;
        const SinkRequest seen = server.Last();
        EXPECT_EQ(seen.indexGroup, 0x40000u) << c.arguments;
        EXPECT_EQ(seen.indexOffset, c.offset) << c.arguments;
        EXPECT_EQ(U32At(seen.data, c.sessionPosition), c.sessionTimeout) << c.arguments;
        EXPECT_EQ(U32At(seen.data, c.sessionPosition + 4), c.connectTimeout) << c.arguments;
    }

    for (const char* bad : {"connect opc.tcp://h:4840 --connect-timeout 3600001",
                            "connect opc.tcp://h:4840 --connect-timeout soon",
                            "connect opc.tcp://h:4840 --session-timeout -1"})
        EXPECT_EQ(RunTool(reg.port, bad).status, 2) << bad;
}

// connect and sconnect take the security policy and mode by name or by the number the request carries; a
// number is sent as it is, so that a program's numbers can be tried by hand.
TEST(RixTool, ConnectTakesPolicyAndModeByNameOrNumber) {
    ConnectAnsweringServer server;
    RegisteredServer& reg = server.reg;
    ASSERT_EQ(reg.hr, S_OK);

    struct Case {
        const char* arguments;
        uint32_t group;
        size_t modePosition, policyPosition;
        uint32_t mode, policy;
    };
    const Case cases[] = {
        {"connect opc.tcp://127.0.0.1:4840 --mode sign --policy basic256", 0x40000, 0, 4, 2, 4},
        {"connect opc.tcp://127.0.0.1:4840 --mode 2 --policy 4", 0x40000, 0, 4, 2, 4},
        {"connect opc.tcp://127.0.0.1:4840 --mode 0 --policy 0x3", 0x40000, 0, 4, 0, 3},
        {"connect opc.tcp://127.0.0.1:4840 --mode 1 --policy 1 --user op --password pw", 0x40000, 0, 4, 1, 1},
        {"sconnect opc.tcp://127.0.0.1:4840 --mode signandencrypt --policy basic128rsa15", 0x30000, 20, 16, 3, 3},
        {"sconnect opc.tcp://127.0.0.1:4840 --mode 3 --policy 3", 0x30000, 20, 16, 3, 3},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(reg.port, c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.out;
        const SinkRequest seen = server.Last();
        EXPECT_EQ(seen.indexGroup, c.group) << c.arguments;
        EXPECT_EQ(U32At(seen.data, c.modePosition), c.mode) << c.arguments;
        EXPECT_EQ(U32At(seen.data, c.policyPosition), c.policy) << c.arguments;
    }

    for (const char* bad : {"connect opc.tcp://h:4840 --mode signed", "connect opc.tcp://h:4840 --policy -1",
                            "connect opc.tcp://h:4840 --mode 0x100000000", "sconnect opc.tcp://h:4840 --policy x"})
        EXPECT_EQ(RunTool(reg.port, bad).status, 2) << bad;
}

// A connect may take the gateway its connect time-out and the server's endpoint query before it answers: the
// tool waits past that, whatever shorter --timeout it was given. The simple connect carries no time-out; the
// gateway allows it 5 s.
TEST(RixTool, ConnectWaitsLongerThanTheConnectTimeOut) {
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);  // no rule: requests are kept for the test to answer
    struct Case {
        const char* arguments;
        int connectTimeoutMs;
    };
    const Case cases[] = {
        {"connect opc.tcp://127.0.0.1:4840 --connect-timeout 1000", 1000},
        {"sconnect opc.tcp://127.0.0.1:4840", 5000},
    };
    for (const Case& c : cases) {
        ToolRun run;
        std::thread tool([&] { run = RunTool(reg.port, c.arguments, 500); });
        SinkRequest request;
        const bool arrived = reg.sink->TakeNext(request, 60000);
        EXPECT_TRUE(arrived) << c.arguments;
        if (arrived) {
            // Answered as a gateway whose connect ran into its time-out, well after the tool's own --timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.connectTimeoutMs + 500));
            EXPECT_EQ(reg.responder->ReadWriteResponse(&request.addr, request.invokeId, PD_HR(0xE4DD0111u), 0,
                                                       nullptr),
                      S_OK);
        }
        tool.join();
        EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.out, "result 0xe4dd0111\n") << c.arguments;
    }
}

// --help answers with the whole usage, every command in it, and exit status 0.
TEST(RixTool, HelpPrintsEveryCommand) {
    ToolRun help = RunTool(1, "--help");
    EXPECT_EQ(help.status, 0) << help.out;
    std::set<std::string> listed;  // the first word of each command line ("  WORD ...")
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            listed.insert(line.substr(2, line.find(' ', 2) - 2));
    for (const char* command : {"readwrite", "deviceinfo", "state", "connect", "close", "nsindex", "nodehandle",
                                "nodehandles", "release", "methodhandle", "releasemethod", "read", "write", "readlist",
                                "sconnect", "sdisconnect", "sread", "swrite", "methodcall", "historyupdate"})
        EXPECT_EQ(listed.count(command), 1u) << command << " missing in\n" << help.out;
}

}  // namespace
