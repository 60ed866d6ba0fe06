// pdrixtool as a separate process acting as a controller program against a registered server component.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "platform/rix/RixTestSink.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun RunTool(uint16_t port, const std::string& arguments) {
    std::string command = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " + std::to_string(port) +
                          " --timeout 5000 " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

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
