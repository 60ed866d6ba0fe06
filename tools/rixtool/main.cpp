// pdrixtool: acts as a controller program. Sends one request to a gateway on 127.0.0.1 and prints the answer.
//
//   pdrixtool [options] readwrite <index group> <index offset> <read length> [<data in hex>]
//   pdrixtool [options] deviceinfo
//   pdrixtool [options] state
//   pdrixtool [options] methodcall ... | historyupdate ...   (see MethodHistoryCommands.h)
//
// Options: --port <tcp port> (default $PDOPC_RIX_TCP_PORT, else 10236), --from <netid>:<port> (the requester
// address, default 127.0.0.1.1.1:32905), --timeout <ms> (default kDefaultTimeoutMs; a connect waits at least as
// long as ConnectWait.h says). --help prints the whole usage.
// Exit status: 0 answered with result 0 (and --help), 1 answered with another result, 2 bad command line,
// 3 no answer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixHex.h"
#include "rixclient/RixRequester.h"
#include "rixtool/ConnectWait.h"
#include "rixtool/GatewayCommandLine.h"
#include "rixtool/SimpleCommands.h"
#include "rixtool/MethodHistoryCommands.h"

namespace {

// The gateway answers a command on a server that does not answer after its call time-out of 10 s, and the
// commands of one connection take their turns: the tool waits well past that, so that it shows the gateway's
// answer rather than giving up just before it.
constexpr uint32_t kDefaultTimeoutMs = 60000;

// The readwrite, deviceinfo and state lines come first, then the gateway, simple and
// method/history commands' lines.
void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: pdrixtool [--port TCPPORT] [--from NETID:PORT] [--timeout MS] COMMAND\n"
                 "  readwrite GROUP OFFSET READLENGTH [HEXDATA]   numbers in decimal or 0x hex\n"
                 "  deviceinfo\n"
                 "  state\n"
                 "%s%s%s",
                 kGatewayCommandUsage, kSimpleCommandUsage, kMethodHistoryUsage);
}

// A null problem prints only the usage; this is the case when no command is given.
int Usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "pdrixtool: %s\n", problem);
    PrintUsage(stderr);
    return 2;
}

// --help writes to stdout and exits 0, unlike a usage error.
int Help() {
    PrintUsage(stdout);
    std::printf("options: --port the gateway's TCP port on 127.0.0.1 (default $PDOPC_RIX_TCP_PORT, else %u),\n"
                "         --from the requester's address (default %s),\n"
                "         --timeout milliseconds to wait for the answer (default %u; connect and sconnect\n"
                "         wait at least the gateway's connect time-out plus %u)\n"
                "exit status: 0 result 0, 1 another result, 2 bad command line, 3 no answer\n",
                unsigned(kRixDefaultServerTcpPort), RixAddrText(kRixDefaultRequesterAddr).c_str(),
                unsigned(kDefaultTimeoutMs), unsigned(kConnectAnswerExtraMs));
    return 0;
}

// Works like the other tools' number parsers but takes the upper bound from the caller: 65535 for
// ports, 3600000 for time-outs, 0xFFFFFFFF for group and offset, kRixMaxData for read lengths.
bool ParseNumber(const char* text, uint32_t max, uint32_t& out) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = uint32_t(v);
    return true;
}

int Answered(uint32_t result) {
    std::printf("result 0x%08x\n", result);
    return result == 0 ? 0 : 1;
}

// Each known failure code gets a sentence. Every failure exits with 3, whatever its code.
int NoAnswer(HRESULT hr) {
    const char* what = hr == RIX_E_TIMEOUT           ? "no answer within the time-out"
                       : hr == RIX_E_CONNECTION_LOST ? "the gateway closed the connection"
                       : hr == RIX_E_REFUSED         ? "nothing listens on that port"
                                                     : "request failed";
    std::fprintf(stderr, "pdrixtool: %s (0x%08x)\n", what, unsigned(hr));
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> unusedPortSetting;  // the default port then, as the gateway takes it
    uint16_t port = RixServerTcpPort(unusedPortSetting);
    PdRixAddr from = kRixDefaultRequesterAddr;
    uint32_t timeoutMs = kDefaultTimeoutMs;

    int i = 1;
    // Options come only before the command, and each takes the next word, so i moves in steps of
    // 2. The first word without "--" is the command. They are handled in order: "--port 0 --help"
    // fails on the port with exit 2 before --help is reached.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--help") == 0) return Help();
        // value is null when the option is the last word. Each branch below rejects null through
        // its parser or its own check.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        uint32_t n = 0;
        if (std::strcmp(argv[i], "--port") == 0) {
            if (!ParseNumber(value, 65535, n) || n == 0) return Usage("--port needs a TCP port 1..65535");
            port = uint16_t(n);
        } else if (std::strcmp(argv[i], "--from") == 0) {
            if (value == nullptr || !RixParseAddr(value, true, from))
                return Usage("--from needs an address like 127.0.0.1.1.1:32905");
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            // The time-out allows 1 ms to one hour.
            if (!ParseNumber(value, 3600000, n) || n == 0) return Usage("--timeout needs milliseconds 1..3600000");
            timeoutMs = n;
        } else {
            return Usage("unknown option");
        }
    }
    if (i >= argc) return Usage(nullptr);
    std::string command = argv[i++];
    int left = argc - i;
    // The simple commands are handled completely here, including their own connection. Only -1
    // falls through to the commands below.
    int simple = RunSimpleCommand(command, left, argv + i, port, from, timeoutMs);
    if (simple >= 0) return simple;

    uint32_t group = 0, offset = 0, readLength = 0;
    std::vector<uint8_t> data;
    GatewayCommandLine gatewayLine;
    MethodHistoryRequest special;
    // methodcall and historyupdate become a plain readwrite on group 0x40000. Renaming the command
    // routes them through the readwrite path below, where special.describe adds the readable
    // answer.
    if (IsMethodHistoryCommand(command)) {
        std::string problem;
        if (!BuildMethodHistoryRequest(command, left, argv + i, special, problem)) return Usage(problem.c_str());
        group = 0x40000;
        offset = special.offset;
        readLength = special.readLength;
        data = special.data;
        command = "readwrite";
    } else if (command == "readwrite") {
        if (left < 3 || left > 4) return Usage("readwrite needs GROUP OFFSET READLENGTH [HEXDATA]");
        if (!ParseNumber(argv[i], 0xFFFFFFFFu, group) || !ParseNumber(argv[i + 1], 0xFFFFFFFFu, offset))
            return Usage("GROUP and OFFSET are 32-bit numbers");
        if (!ParseNumber(argv[i + 2], kRixMaxData, readLength)) return Usage("READLENGTH is 0..1048576");
        // The hex data is the optional fourth word.
        if (left == 4 && (!RixParseHex(argv[i + 3], data) || data.size() > kRixMaxData))
            return Usage("HEXDATA is pairs of hex digits (at most 1 MiB)");
    } else if (command == "deviceinfo" || command == "state") {
        if (left != 0) return Usage("deviceinfo and state take no arguments");
    } else if (IsGatewayCommand(command)) {
        std::string problem;
        // A gateway command keeps its whole request in gatewayLine; group, offset and data stay
        // unused for it.
        if (!ParseGatewayCommand(command, left, argv + i, gatewayLine, problem)) return Usage(problem.c_str());
    } else {
        return Usage("unknown command");
    }

    HRESULT hr = S_OK;
    // This one connection serves all the remaining commands. It is opened only after the command
    // line has been fully checked, so a bad line never reaches the gateway.
    std::unique_ptr<RixRequester> requester = RixRequester::Connect(port, hr);
    if (!requester) {
        std::fprintf(stderr, "pdrixtool: cannot connect to 127.0.0.1:%u\n", unsigned(port));
        return NoAnswer(hr);
    }
    requester->SetRequesterAddr(from);

    if (IsGatewayCommand(command)) {
        RixReadWriteAnswer answer;
        const gwcmd::Request& r = gatewayLine.request;
        const uint32_t waitMs =
            command == "connect" ? ConnectAnswerWaitMs(timeoutMs, gatewayLine.connectTimeoutMs) : timeoutMs;
        hr = requester->ReadWrite(gwcmd::kIndexGroup, r.offset, r.readLength, r.data, int(waitMs), answer);
        if (FAILED(hr)) return NoAnswer(hr);
        return PrintGatewayAnswer(gatewayLine, answer);
    }
    if (command == "readwrite") {
        RixReadWriteAnswer answer;
        hr = requester->ReadWrite(group, offset, readLength, data, int(timeoutMs), answer);
        if (FAILED(hr)) return NoAnswer(hr);
        // The result is printed first, then length and data, even for a nonzero result; the result
        // alone decides the exit status.
        int status = Answered(answer.result);
        std::printf("length %zu\ndata %s\n", answer.data.size(), RixFormatHex(answer.data).c_str());
        // describe is set only for methodcall and historyupdate; a plain readwrite leaves it
        // empty.
        if (special.describe) std::printf("%s", special.describe(answer.data).c_str());
        return status;
    }
    if (command == "deviceinfo") {
        RixDeviceInfoAnswer answer;
        hr = requester->ReadDeviceInfo(int(timeoutMs), answer);
        if (FAILED(hr)) return NoAnswer(hr);
        int status = Answered(answer.result);
        // The third number is version[2] | version[3] << 8, so bytes 03 01 2c 01 print "3.1.300
        // (bytes 03012c01)" or similar hex, as RixFormatHex writes it.
        std::printf("name %s\nversion %u.%u.%u (bytes %s)\n", answer.name.c_str(), answer.version[0],
                    answer.version[1], unsigned(answer.version[2] | (answer.version[3] << 8)),
                    RixFormatHex(std::vector<uint8_t>(answer.version, answer.version + 4)).c_str());
        return status;
    }
    // Every other accepted command has returned above, so only state reaches this point.
    RixStateAnswer answer;
    hr = requester->ReadState(int(timeoutMs), answer);
    if (FAILED(hr)) return NoAnswer(hr);
    int status = Answered(answer.result);
    std::printf("state %u %u %u %u\n", answer.values[0], answer.values[1], answer.values[2], answer.values[3]);
    return status;
}
