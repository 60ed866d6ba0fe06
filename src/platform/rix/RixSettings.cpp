/*
 * Reads the component's settings from the environment and parses the route file text. Numeric
 * settings are bounded decimal numbers that keep their defaults when unset and also when invalid,
 * with each invalid one turned into a problem message. Route lines pair an address with a loopback
 * TCP port; a bad line is reported with its number and skipped, and the remaining lines still
 * count. RixRoutesPath decides which file the route table reads.
 */
#include "platform/rix/RixSettings.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixWire.h"

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool ParsePort(const std::string& text, uint16_t& port) {
    // At most five digits, so v cannot overflow before the range check. Example: "70000" passes
    // the digit loop but fails v > 65535.
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 65535) return false;
    port = uint16_t(v);
    return true;
}

}  // namespace

bool RixNumberSetting(const char* variable, uint64_t min, uint64_t max, uint64_t& value) {
    const char* text = std::getenv(variable);
    // An unset variable is not an error: value keeps its default.
    if (text == nullptr) return true;
    std::string digits = Trim(text);
    // At most 19 digits, so v stays within uint64_t, since 19 nines is below 2^64. Surrounding
    // whitespace is trimmed first, so " 42 " reads as 42.
    if (digits.empty() || digits.size() > 19) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    // On any failure value is left untouched, so the caller keeps its default.
    if (v < min || v > max) return false;
    value = v;
    return true;
}

std::vector<std::string> RixNumberSettings(std::initializer_list<RixNumberSettingRow> rows) {
    std::vector<std::string> problems;
    for (const RixNumberSettingRow& s : rows) {
        if (RixNumberSetting(s.variable, s.min, s.max, s.value)) continue;
        // getenv cannot be null here, because an unset variable makes RixNumberSetting return
        // true. The message reports the default that stays in use.
        problems.push_back(std::string(s.variable) + "=\"" + std::getenv(s.variable) + "\" is not a number from " +
                           std::to_string(s.min) + " to " + std::to_string(s.max) + "; " + std::to_string(s.value) +
                           " is used");
    }
    return problems;
}

uint16_t RixServerTcpPort(std::vector<std::string>& problems) {
    uint64_t port = kRixDefaultServerTcpPort;
    // Zero is within the accepted range for the server port.
    for (std::string& problem : RixNumberSettings({{kRixServerTcpPortVariable, 0, 65535, port}}))
        problems.push_back(std::move(problem));
    return uint16_t(port);
}

namespace {
constexpr uint64_t kMinConnections = 1, kMaxConnections = 10000;
}  // namespace

uint64_t RixMaxConnectionsFromEnvironment() {
    uint64_t connections = RixServerLimits().maxConnections;
    // Problems are not reported here; an invalid value silently leaves the default.
    RixNumberSetting(kRixMaxConnectionsVariable, kMinConnections, kMaxConnections, connections);
    return connections;
}

RixServerLimits RixServerLimitsFromEnvironment() {
    RixServerLimits limits;
    for (const std::string& problem : RixNumberSettings({
             {kRixMaxConnectionsVariable, kMinConnections, kMaxConnections, limits.maxConnections},
             {kRixFrameTimeoutVariable, 100, 600000, limits.frameTimeoutMs},
             {kRixSendTimeoutVariable, 100, 600000, limits.sendTimeoutMs},
             {kRixAnswerBacklogVariable, 4 + uint64_t(kRixMaxFrameLength), uint64_t(1) << 32,
              limits.answerBacklogBytes},
             {kRixBufferVariable, 2 * (4 + uint64_t(kRixMaxFrameLength)), uint64_t(1) << 40, limits.bufferBytes},
         })) {
        RixLog("%s", problem.c_str());
    }
    return limits;
}

std::vector<RixRoute> RixParseRoutes(const std::string& text, std::vector<std::string>& problems) {
    std::vector<RixRoute> routes;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so a reported line number matches the line in
        // the file.
        ++number;
        std::string t = Trim(line);
        // Lines starting with '#' or ';' after trimming are comments.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        size_t eq = t.find('=');
        RixRoute route;
        const std::string prefix = "127.0.0.1:";
        std::string left = eq == std::string::npos ? t : Trim(t.substr(0, eq));
        std::string right = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
        if (eq == std::string::npos || !RixParseAddr(left, true, route.addr)) {
            problems.push_back("line " + std::to_string(number) +
                               ": expected <netid>:<port> = 127.0.0.1:<tcp port>");
            continue;
        }
        if (right.compare(0, prefix.size(), prefix) != 0 ||
            !ParsePort(right.substr(prefix.size()), route.tcpPort) || route.tcpPort == 0) {
            problems.push_back("line " + std::to_string(number) +
                               ": the endpoint must be 127.0.0.1:<tcp port 1..65535>");
            continue;
        }
        routes.push_back(route);
    }
    return routes;
}

std::string RixRoutesPath() {
    const char* value = std::getenv(kRixRoutesVariable);
    // An empty variable counts as unset, so the file next to the executable is used.
    if (value != nullptr && *value != '\0') return value;
    char exe[4096];
    // readlink does not add a terminator, so one byte is kept free for it. If readlink fails, the
    // current directory is used.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        exe[n] = '\0';
        std::string path(exe);
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) folder = path.substr(0, slash);
    }
    return folder + "/" + kRixRoutesFileName;
}
