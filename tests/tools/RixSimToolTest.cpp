// pdrixsim as a process: route lines, readiness line, route table file and the text commands.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rix/RixSocket.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// Result of one simulator run. It holds the exit code, or -1 when the process could not be started
// or did not exit normally. It also holds every line the process printed on stdout and stderr, in
// order.
struct SimRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Feeds the input through printf into the simulator binary under PD_BINARY_DIR, with stderr merged
// into stdout, and collects the output line by line. The input sits inside single quotes, so it
// must hold no single quote. printf turns its \n sequences into newlines and would read a % as a
// format.
SimRun RunSimulator(const std::string& input, const std::string& arguments) {
    std::string command = "printf '" + input + "' | " + std::string(PD_BINARY_DIR) + "/tools/rixsimtool/pdrixsim " +
                          arguments + " 2>&1";
    SimRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    // fgets takes at most 511 characters at a time, so a longer output line comes back as several
    // entries.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        run.lines.push_back(line);
    }
    int raw = pclose(pipe);
    // The exit code is read only after a normal exit; a process ended by a signal gives -1, the
    // same as a failed popen.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(RixSimTool, AnnouncesItsRoutesAndAnswersCommands) {
    pdtest::TempDir dir;
    pdtest::WriteFileBytes(dir.File("plc1.txt"), "MAIN.i INT 7\nMAIN.s STRING(10) hi there\n");
    pdtest::WriteFileBytes(dir.File("plc2.txt"), "x BOOL TRUE\n");
    // The commands run in this order. The first get spells the name in lower case, so names must
    // match regardless of case. 99999 is refused for an INT. Restart with renumber is applied to
    // the second controller before its handle is asked for, and fly is no command at all.
    SimRun run = RunSimulator("get 5.12.34.56.1.1:851 main.i\\nset 5.12.34.56.1.1:851 MAIN.i -9\\n"
                           "get 5.12.34.56.1.1:851 MAIN.i\\nhandle 5.12.34.56.1.1:851 MAIN.s\\n"
                           "set 5.12.34.56.1.1:851 MAIN.i 99999\\ndump\\nrestart 1.2.3.4.5.6:801 renumber\\n"
                           "handle 1.2.3.4.5.6:801 x\\nrequests 1.2.3.4.5.6:801\\nfly 1.2.3.4.5.6:801\\nquit\\n",
                           "--routes " + dir.File("routes.ini") + " --controller 5.12.34.56.1.1:851 --symbols " +
                               dir.File("plc1.txt") + " --controller 1.2.3.4.5.6:801 --symbols " +
                               dir.File("plc2.txt"));
    EXPECT_EQ(0, run.status);
    // The 17 lines are two route lines, the readiness line, then the answers. Dump gives one line
    // per symbol of both controllers followed by end, and requests answers only end here.
    ASSERT_EQ(17u, run.lines.size()) << ::testing::PrintToString(run.lines);
    // find returning 0 means the line starts with this text; the loopback port after the colon is
    // picked at run time, so only the prefix is compared.
    EXPECT_EQ(0u, run.lines[0].find("route 5.12.34.56.1.1:851 = 127.0.0.1:"));
    EXPECT_EQ(0u, run.lines[1].find("route 1.2.3.4.5.6:801 = 127.0.0.1:"));
    EXPECT_EQ("pdrixsim ready", run.lines[2]);
    const std::vector<std::string> answers(run.lines.begin() + 3, run.lines.end());
    EXPECT_EQ((std::vector<std::string>{"value 7", "ok", "value -9", "handle 0x101", "error cannot set MAIN.i",
                                        "5.12.34.56.1.1:851 MAIN.i INT 0x100 -9",
                                        "5.12.34.56.1.1:851 MAIN.s STRING(10) 0x101 hi there",
                                        "1.2.3.4.5.6:801 x BOOL 0x100 TRUE", "end", "ok", "handle 0x100", "end",
                                        "error unknown command fly", "bye"}),
              answers);
    std::string routes = pdtest::ReadFileBytes(dir.File("routes.ini"));
    EXPECT_NE(std::string::npos, routes.find(run.lines[0].substr(6) + "\n"));
    EXPECT_NE(std::string::npos, routes.find(run.lines[1].substr(6) + "\n"));
}

// Every refusal exits with status 2: a symbol file with an unknown type, reported with its line
// number; --symbols with no --controller; a controller address with too few parts; and no
// arguments at all.
TEST(RixSimTool, RefusesABadCommandLineOrSymbolFile) {
    pdtest::TempDir dir;
    pdtest::WriteFileBytes(dir.File("bad.txt"), "a INT 1\nb NOPE\n");
    SimRun run = RunSimulator("", "--controller 5.12.34.56.1.1:851 --symbols " + dir.File("bad.txt"));
    EXPECT_EQ(2, run.status);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(std::string::npos, run.lines[0].find("line 2: unknown type NOPE"));
    EXPECT_EQ(2, RunSimulator("", "--symbols x").status);
    EXPECT_EQ(2, RunSimulator("", "--controller 5.12.34:851").status);
    EXPECT_EQ(2, RunSimulator("", "").status);
}

// A port that another program holds: the line names the controller, the port and the system's reason.
TEST(RixSimTool, SaysWhyItCannotListen) {
    uint16_t port = 0;
    int err = 0;
    // Port 0 lets the system pick a free port and report it back, so the simulator is then pointed
    // at a port this test already holds.
    const int holder = RixListenLoopback(0, port, err);
    ASSERT_GE(holder, 0) << std::strerror(err);
    pdtest::TempDir dir;
    pdtest::WriteFileBytes(dir.File("plc.txt"), "MAIN.i INT 7\n");
    SimRun run = RunSimulator("", "--controller 5.12.34.56.1.1:851 --symbols " + dir.File("plc.txt") + " --tcp-port " +
                                      std::to_string(port));
    // Closing only after RunSimulator returns keeps the port taken for the whole simulator run,
    // since pclose waits for the process.
    RixClose(holder);
    EXPECT_EQ(2, run.status);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ("pdrixsim: cannot listen for 5.12.34.56.1.1:851 on 127.0.0.1:" + std::to_string(port) + ": " +
                  std::strerror(EADDRINUSE),
              run.lines[0]);
}

}  // namespace
