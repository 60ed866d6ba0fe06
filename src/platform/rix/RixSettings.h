// Settings of the loopback link.
//
// Server component: requests to the registered port arrive on 127.0.0.1:<tcp port>, where the tcp port is
// $PDOPC_RIX_TCP_PORT (a number 0..65535; 0 lets the system pick a free one, see PdRixServerBoundPort) or,
// when unset, kRixDefaultServerTcpPort. Its limits (RixServerLimits) come from the variables below. A setting
// that is unset keeps its default, one that is set but not a whole number within its range is logged and
// keeps its default.
//
// Client component: a controller address is reached through the route table, the file named by
// $PDOPC_RIX_ROUTES or, when unset, rixroutes.ini in the executable's folder. One route per line:
//
//     # comment (also ';')
//     5.12.34.56.1.1:851 = 127.0.0.1:20851
//
// NetId and port of the controller on the left, the loopback endpoint on the right (only 127.0.0.1). Blank
// lines and comments are skipped; a line that does not parse is skipped (and logged, see RixRouteTable); the
// first route of an address counts. The file is read at every ConnectTo, so edits apply to the next connect.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rix/RixInterfaces.h"

constexpr uint16_t kRixDefaultServerTcpPort = 10236;
constexpr const char* kRixServerTcpPortVariable = "PDOPC_RIX_TCP_PORT";
constexpr const char* kRixRoutesVariable = "PDOPC_RIX_ROUTES";
constexpr const char* kRixRoutesFileName = "rixroutes.ini";

constexpr const char* kRixMaxConnectionsVariable = "PDOPC_RIX_MAX_CONNECTIONS";
constexpr const char* kRixFrameTimeoutVariable = "PDOPC_RIX_FRAME_TIMEOUT_MS";
constexpr const char* kRixSendTimeoutVariable = "PDOPC_RIX_SEND_TIMEOUT_MS";
constexpr const char* kRixAnswerBacklogVariable = "PDOPC_RIX_ANSWER_BACKLOG_BYTES";
constexpr const char* kRixBufferVariable = "PDOPC_RIX_BUFFER_BYTES";

// The limits by which the server component holds against requesters that misbehave.
struct RixServerLimits {
    // Requester connections open at once. A connection beyond it makes room by closing, among the connections
    // without requests in flight, the oldest that never sent a request, else the one whose last request lies
    // furthest back; when every connection has requests in flight, the new one is closed.
    uint64_t maxConnections = 128;
    // How long a frame may take to arrive whole once its first byte is in; then the connection is closed.
    uint64_t frameTimeoutMs = 10000;
    // How long answers may wait for a requester that takes none of their bytes; then the connection is closed.
    uint64_t sendTimeoutMs = 10000;
    // Bytes of answers that one connection may hold back for its requester (beyond what its socket took);
    // an answer beyond them closes the connection. At least one frame of the largest size always fits.
    uint64_t answerBacklogBytes = 4 * 1024 * 1024;
    // Bytes of requests still arriving and of answers held back, all connections together. When arriving
    // requests pass it, the connection whose request started the longest ago is closed; an answer that would
    // pass it closes the connection it is for.
    uint64_t bufferBytes = 64 * 1024 * 1024;
};

// The limits from the environment; each problem is logged.
RixServerLimits RixServerLimitsFromEnvironment();
// The requester connections that the server component will allow, read as RixServerLimitsFromEnvironment
// reads them but without logging (the server component logs a problem when it starts).
uint64_t RixMaxConnectionsFromEnvironment();

// A whole-number setting from the environment variable: true, with `value` left as it is, when the variable
// is unset; true with the number when it is a decimal number within [min, max]; false (`value` unchanged)
// otherwise.
bool RixNumberSetting(const char* variable, uint64_t min, uint64_t max, uint64_t& value);

// One whole-number setting of a table that RixNumberSettings reads.
struct RixNumberSettingRow {
    const char* variable;
    uint64_t min, max;
    uint64_t& value;
};

// Reads every row with RixNumberSetting; returns one line for each that is set but not usable, which names the
// default that stays in its value.
std::vector<std::string> RixNumberSettings(std::initializer_list<RixNumberSettingRow> rows);

// The server's TCP port: the variable's, or kRixDefaultServerTcpPort when it is unset or not a port number
// (then `problems` gets the line that says so).
uint16_t RixServerTcpPort(std::vector<std::string>& problems);

struct RixRoute {
    PdRixAddr addr{};
    uint16_t tcpPort = 0;
};

// Parses route table text; each line that does not parse adds "line N: ..." to `problems`.
std::vector<RixRoute> RixParseRoutes(const std::string& text, std::vector<std::string>& problems);

// The route table's path: $PDOPC_RIX_ROUTES, else rixroutes.ini beside the executable.
std::string RixRoutesPath();
