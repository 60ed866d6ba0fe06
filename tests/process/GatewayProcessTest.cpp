#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/GatewayIdentity.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

const std::string kSeparator(37, '-');

// A fresh installation folder with the gateway and a registry that logs to the file only.
class GatewayProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        exe = dir.File("pdopcclient");
        std::filesystem::copy_file(PD_GATEWAY_EXE, exe);
        pdtest::WriteFileBytes(dir.File("registry.ini"),
                               "[HKEY_LOCAL_MACHINE\\Software\\Morvane\\Pendra OPC UA Client]\n"
                               "\"logmode\"=dword:00000002\n");
        // Controller programs are served on a port of the system's choosing, so that the test neither
        // depends on nor disturbs the default port.
        setenv("PDOPC_RIX_TCP_PORT", "0", 1);
    }
    void TearDown() override { unsetenv("PDOPC_RIX_TCP_PORT"); }

    std::string LogText() { return pdtest::ReadFileBytes(dir.File("pdopcclient.txt")); }

    // Runs the gateway until its log shows `readyLine`, stops it with the signal and expects a clean exit.
    void RunAndStop(int stopSignal, const std::string& readyLine = "Load config returned") {
        size_t before = LogText().size();
        pdtest::ChildProcess gateway;
        ASSERT_TRUE(gateway.Start(exe, dir.Path(), "PDOPC_REGISTRY"));
        ASSERT_TRUE(pdtest::WaitUntil(
            [&] { return LogText().find(readyLine, before) != std::string::npos; }, 20s))
            << LogText();
        ASSERT_TRUE(gateway.Signal(stopSignal));
        std::optional<int> status = gateway.WaitForExit(20s);
        ASSERT_TRUE(status.has_value()) << "the gateway did not end after the stop signal";
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(0, WEXITSTATUS(*status));
    }

    pdtest::TempDir dir;
    std::string exe;
};

// Each of `expected` appears in `lines` at or after `from`, in this order; returns the index after the last.
size_t ExpectInOrder(const std::vector<std::string>& lines, size_t from, const std::vector<std::string>& expected) {
    size_t at = from;
    for (const std::string& line : expected) {
        while (at < lines.size() && lines[at] != line) ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << line;
        if (at == lines.size()) return at;
        ++at;
    }
    return at;
}

TEST_F(GatewayProcessTest, StartsLogsAndStopsCleanlyOnSignals) {
    RunAndStop(SIGTERM);

    // Paths as the system spells them, so that the user finds the files the lines name.
    std::string installDir = dir.Path() + "/";
    std::vector<std::string> run = {
        kSeparator,
        "Logger initialized...",
        "Initializing server...",
        "Log Mode is : 2",
        "Logfile is : " + installDir + "pdopcclient.txt",
        "Install dir is : " + installDir,
        "Current config is : " + installDir + "clientconfig.xml",
        "Initialize thread Pool (8)",
        "Initialization DONE.",
        "Loading configuration...",
        "Config file " + installDir + "clientconfig.xml is missing (0x80070002)",
        "Config loaded: nothing (sessions 0, controllers 0, groups 0, item pairs 0)",
        "Load config returned 0",
        "Shutting down server...",
        "Shutdown DONE.",
    };
    std::vector<std::string> lines = pdtest::SplitCrLf(LogText());
    ASSERT_GE(lines.size(), 8u);
    // The start-up lines up to the pool come one after the other; later subsystems add lines in between
    // the rest.
    EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 8),
              std::vector<std::string>(lines.begin(), lines.begin() + 8));
    size_t end = ExpectInOrder(lines, 0, run);
    EXPECT_EQ(lines.size(), end) << "lines after the shutdown";

    // The first run wrote the missing settings back and kept the log mode.
    std::string registry = pdtest::ReadFileBytes(dir.File("registry.ini"));
    for (const char* value : {"\"logfile\"=\"pdopcclient.txt\"", "\"logmode\"=dword:00000002",
                              "\"tracelogfile\"=\"pdopcclient-trace.txt\"", "\"tracelogmode\"=dword:00000000"}) {
        EXPECT_NE(std::string::npos, registry.find(value)) << value << " in\n" << registry;
    }

    // A second run, stopped with Ctrl-C, appends its own block after the first.
    RunAndStop(SIGINT);
    lines = pdtest::SplitCrLf(LogText());
    size_t second = ExpectInOrder(lines, 0, run);
    EXPECT_EQ(lines.size(), ExpectInOrder(lines, second, run));
}

// The device name of registry.ini names the certificate that the gateway makes at start, all of it.
TEST_F(GatewayProcessTest, CertificateCarriesTheWholeDeviceNameOfTheRegistryFile) {
    pdtest::WriteFileBytes(dir.File("registry.ini"), pdtest::ReadFileBytes(dir.File("registry.ini")) +
                                                         "[HKEY_LOCAL_MACHINE\\Ident]\n\"Name\"=\"PLC01\"\n");
    RunAndStop(SIGTERM);
    const UaPkiCertificate cert = UaPkiCertificate::fromDERFile(dir.File("PKI/CA/own/certs/PdOpcUaClient.der"));
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(cert.subject().domainComponent, "PLC01");
    EXPECT_TRUE(cert.subject() == pdtest::GatewayCertificateIdentity("PLC01"));
    EXPECT_EQ(cert.subjectAltNameUri(), "urn:PLC01");
    EXPECT_EQ(cert.dnsNames(), std::vector<std::string>{"PLC01"});
}

// Every connect needs the certificate store and the certificate: a PKI folder that cannot be made (here a plain
// file of that name) is said at start, not only by the first connect's "setupSecurity failed"; a PKI that could
// be made is not mentioned.
TEST_F(GatewayProcessTest, StartSaysSoWhenThePkiCannotBeMade) {
    const std::string line = "PKI not usable: " + dir.Path() +
                             "/PKI/CA/trusted/crl/ could not be made; all connects fail with 0xE4DD0102 "
                             "(setupSecurity failed) until it can";
    RunAndStop(SIGTERM);
    EXPECT_EQ(LogText().find("PKI not usable"), std::string::npos) << LogText();

    std::filesystem::remove_all(dir.File("PKI"));
    pdtest::WriteFileBytes(dir.File("PKI"), "not a folder");
    RunAndStop(SIGTERM);
    std::vector<std::string> lines = pdtest::SplitCrLf(LogText());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << LogText();
    ExpectInOrder(lines, 0, {line, "Load config returned 0"});
}

// A stop signal that arrives while the gateway is still starting is kept until its message loop runs.
TEST_F(GatewayProcessTest, SignalDuringStartUpStillStops) {
    RunAndStop(SIGTERM, "Logger initialized...");
    std::vector<std::string> lines = pdtest::SplitCrLf(LogText());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Shutdown DONE.", lines.back());
}

}  // namespace
