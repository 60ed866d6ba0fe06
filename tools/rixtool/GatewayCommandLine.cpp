/*
 * Turns pdrixtool's command words into gateway requests and prints the gateway's answers.
 * ParseGatewayCommand splits the words into positional ones and --name options, checks their count
 * and numbers for the command, and builds the gwcmd request. It also records in the
 * GatewayCommandLine the entry count for list commands and the connect time-out for connect.
 * PrintGatewayAnswer reads that same GatewayCommandLine, including the request bytes for readlist,
 * to cut the answer into lines. So a line must be parsed before its answer is printed.
 */
#include "rixtool/GatewayCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "rixclient/RixHex.h"
#include "rixtool/SecurityArguments.h"

using namespace gwcmd;

// Usage lines for the commands ParseGatewayCommand accepts; they match the names in
// IsGatewayCommand.
const char* const kGatewayCommandUsage =
    "  connect URL [--mode none|sign|signandencrypt|N] [--policy none|basic128rsa15|basic256|basic128|N]\n"
    "          [--user NAME --password PASSWORD] [--connect-timeout MS] [--session-timeout MS]\n"
    "  close CONN\n"
    "  nsindex CONN URI\n"
    "  nodehandle CONN NODEID            NODEID like \"ns=2;s=Pump.Run\", \"ns=2;i=5001\", g=GUID, b=BASE64\n"
    "  nodehandles CONN NODEID...\n"
    "  release CONN HANDLE...\n"
    "  methodhandle CONN OBJECT METHOD\n"
    "  releasemethod CONN HANDLE\n"
    "  read CONN HANDLE [--range 0:3,5] [--length BYTES] [--attribute ID]\n"
    "  write CONN HANDLE HEXDATA [--range 0:3,5] [--attribute ID]\n"
    "  readlist CONN HANDLE[:BYTES[:RANGE]]...\n";

namespace {

// What a connect asks for unless told otherwise: the session lives a minute without requests, and the gateway
// allows the server 5 s to open the channel and the session.
constexpr uint32_t kToolSessionTimeoutMs = 60000;
constexpr uint32_t kToolConnectTimeoutMs = 5000;
// One hour, the largest --connect-timeout accepted.
constexpr uint32_t kMaxConnectTimeoutMs = 3600000;

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so '010' is 8. Signs are refused
// because strtoull would wrap '-1'. An overflowing text saturates above 0xFFFFFFFF and is refused
// by the same limit test.
bool Number(const std::string& text, uint32_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

// Positional words and --name value options.
struct Words {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

// Every word starting with '--' takes the next word as its value, even if that word also starts
// with '--'. A repeated option keeps its last value. All other words stay positional, in order.
bool Split(int argc, char** argv, Words& words, std::string& problem) {
    for (int i = 0; i < argc; ++i) {
        std::string w = argv[i];
        if (w.compare(0, 2, "--") == 0) {
            if (i + 1 >= argc) {
                problem = w + " needs a value";
                return false;
            }
            words.options[w.substr(2)] = argv[++i];
        } else {
            words.positional.push_back(w);
        }
    }
    return true;
}

// Leaves out untouched when the option is missing, so callers set the default beforehand. A value
// that is present but bad sets problem.
bool Option(const Words& w, const std::string& name, uint32_t& out, std::string& problem) {
    auto it = w.options.find(name);
    if (it == w.options.end()) return true;
    if (Number(it->second, out)) return true;
    problem = "--" + name + " needs a number";
    return false;
}

// ranges stays empty when --range is not given.
bool RangesOption(const Words& w, std::vector<RangePair>& ranges, std::string& problem) {
    auto it = w.options.find("range");
    if (it == w.options.end() || ParseRanges(it->second, ranges)) return true;
    problem = "--range is like 0:3,5";
    return false;
}

// A name or number of the option, parsed by `parse`; the value stays as it was when the option is missing.
bool Choice(const Words& w, const std::string& name, bool (*parse)(const std::string&, uint32_t&), uint32_t& out,
            std::string& problem) {
    auto it = w.options.find(name);
    if (it == w.options.end() || parse(it->second, out)) return true;
    problem = "unknown --" + name + " " + it->second;
    return false;
}

}  // namespace

// The exact, case-sensitive names ParseGatewayCommand handles.
bool IsGatewayCommand(const std::string& c) {
    static const char* const kNames[] = {"connect", "close", "nsindex", "nodehandle", "nodehandles", "release",
                                         "methodhandle", "releasemethod", "read", "write", "readlist"};
    for (const char* n : kNames)
        if (c == n) return true;
    return false;
}

bool ParseGatewayCommand(const std::string& command, int argc, char** argv, GatewayCommandLine& out,
                         std::string& problem) {
    Words w;
    if (!Split(argc, argv, w, problem)) return false;
    const std::vector<std::string>& p = w.positional;
    out.command = command;
    // Checks the number of positional words, CONN included, against an inclusive range.
    auto need = [&](size_t least, size_t most, const char* usage) {
        if (p.size() >= least && p.size() <= most) return true;
        problem = std::string(command) + " needs " + usage;
        return false;
    };
    uint32_t conn = 0, handle = 0;
    // Parses the first count positional words: the first into conn and any later one into handle.
    // Only numbers(1) and numbers(2) are used, so numbers(2) fills conn and handle.
    auto numbers = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t* target = i == 0 ? &conn : &handle;
            if (!Number(p[i], *target)) {
                problem = "'" + p[i] + "' is not a number";
                return false;
            }
        }
        return true;
    };
    auto node = [&](const std::string& text, NodeIdText& n) {
        if (ParseNodeId(text, n)) return true;
        problem = "'" + text + "' is no NodeId (like ns=2;s=Pump.Run)";
        return false;
    };

    if (command == "connect") {
        if (!need(1, 1, "URL")) return false;
        // mode and policy default to 1. Choice replaces them with a name or number through
        // ParseSecurityMode and ParseSecurityPolicy.
        uint32_t mode = 1, policy = 1, sessionTimeout = kToolSessionTimeoutMs, connectTimeout = kToolConnectTimeoutMs;
        if (!Choice(w, "mode", ParseSecurityMode, mode, problem) ||
            !Choice(w, "policy", ParseSecurityPolicy, policy, problem) ||
            !Option(w, "session-timeout", sessionTimeout, problem) ||
            !Option(w, "connect-timeout", connectTimeout, problem))
            return false;
        // The tool waits longer than the connect time-out, and its wait is bounded.
        if (connectTimeout > kMaxConnectTimeoutMs) {
            problem = "--connect-timeout needs milliseconds 0.." + std::to_string(kMaxConnectTimeoutMs);
            return false;
        }
        auto user = w.options.find("user");
        auto password = w.options.find("password");
        // --user selects ConnectEx, and a user without --password sends an empty password. A
        // --password without --user is ignored.
        if (user != w.options.end()) {
            out.request = ConnectEx(mode, policy, 1, user->second,
                                    password != w.options.end() ? password->second : "", p[0], "pdrixtool",
                                    sessionTimeout, connectTimeout);
        } else {
            out.request = Connect(mode, policy, p[0], "pdrixtool", sessionTimeout, connectTimeout);
        }
        // Carried out of the parse so the waiting side knows which connect time-out was sent.
        out.connectTimeoutMs = connectTimeout;
        return true;
    }
    // The comma expression stores the request and yields true. Each && stops the chain at the
    // first failed check, with problem already set.
    if (command == "close") return need(1, 1, "CONN") && numbers(1) && (out.request = Close(conn), true);
    if (command == "nsindex")
        return need(2, 2, "CONN URI") && numbers(1) && (out.request = NamespaceIndex(conn, p[1]), true);
    if (command == "nodehandle") {
        NodeIdText n;
        return need(2, 2, "CONN NODEID") && numbers(1) && node(p[1], n) && (out.request = NodeHandle(conn, n), true);
    }
    if (command == "nodehandles") {
        // The cap of 65536 positional words allows at most 65535 NodeIds after CONN.
        if (!need(2, 65536, "CONN NODEID...") || !numbers(1)) return false;
        std::vector<NodeIdText> nodes(p.size() - 1);
        for (size_t i = 1; i < p.size(); ++i)
            if (!node(p[i], nodes[i - 1])) return false;
        out.request = NodeHandleList(conn, nodes);
        // PrintGatewayAnswer needs this count to find where the status block and the handle block
        // start.
        out.entries = nodes.size();
        return true;
    }
    if (command == "release" || command == "releasemethod") {
        // releasemethod takes exactly one handle. release sends the single-handle request for one
        // handle and the list request for more.
        if (!need(2, command == "release" ? 65536 : 2, "CONN HANDLE...") || !numbers(1)) return false;
        std::vector<uint32_t> handles(p.size() - 1);
        for (size_t i = 1; i < p.size(); ++i)
            if (!Number(p[i], handles[i - 1])) return (problem = "'" + p[i] + "' is not a handle", false);
        if (command == "releasemethod") out.request = ReleaseMethodHandle(conn, handles[0]);
        else if (handles.size() == 1) out.request = ReleaseNodeHandle(conn, handles[0]);
        else out.request = ReleaseNodeHandleList(conn, handles);
        return true;
    }
    if (command == "methodhandle") {
        NodeIdText object, method;
        return need(3, 3, "CONN OBJECT METHOD") && numbers(1) && node(p[1], object) && node(p[2], method) &&
               (out.request = MethodHandle(conn, object, method), true);
    }
    if (command == "read" || command == "write") {
        // read takes CONN HANDLE and write also takes HEXDATA. numbers(2) puts the first two words
        // into conn and handle.
        if (!need(command == "read" ? 2 : 3, command == "read" ? 2 : 3, "CONN HANDLE (and HEXDATA for write)") ||
            !numbers(2))
            return false;
        // Defaults when --attribute or --length is missing: attribute 13 and a read length of 1024
        // bytes.
        uint32_t attribute = 13, length = 1024;
        std::vector<RangePair> ranges;
        // --length is accepted for write too, but only read uses it.
        if (!Option(w, "attribute", attribute, problem) || !Option(w, "length", length, problem) ||
            !RangesOption(w, ranges, problem))
            return false;
        if (command == "read") {
            out.request = Read(conn, handle, length, ranges, attribute);
            return true;
        }
        std::vector<uint8_t> data;
        if (!RixParseHex(p[2], data)) return (problem = "HEXDATA is pairs of hex digits", false);
        out.request = Write(conn, handle, data, ranges, attribute);
        return true;
    }
    if (command == "readlist") {
        if (!need(2, 65536, "CONN HANDLE[:BYTES[:RANGE]]...") || !numbers(1)) return false;
        std::vector<ListEntry> entries;
        for (size_t i = 1; i < p.size(); ++i) {
            ListEntry e;
            // An entry without :BYTES reads 64 bytes.
            e.valueSize = 64;
            const std::string& t = p[i];
            // '7:16:0:3' splits at c1 = 1 and c2 = 4, giving handle 7, 16 bytes and range '0:3'.
            // With no colon, substr(0, npos) takes the whole word. With one colon, c2 is npos, and
            // the huge length c2 - c1 - 1 makes substr take the rest.
            size_t c1 = t.find(':');
            size_t c2 = c1 == std::string::npos ? std::string::npos : t.find(':', c1 + 1);
            bool ok = Number(t.substr(0, c1), e.handle);
            if (ok && c1 != std::string::npos) ok = Number(t.substr(c1 + 1, c2 - c1 - 1), e.valueSize);
            if (ok && c2 != std::string::npos) ok = ParseRanges(t.substr(c2 + 1), e.ranges);
            if (!ok) return (problem = "'" + t + "' is not HANDLE[:BYTES[:RANGE]]", false);
            entries.push_back(e);
        }
        out.request = ReadList(conn, entries);
        out.entries = entries.size();
        return true;
    }
    problem = "unknown command";
    return false;
}

// The result code is always printed first; data is decoded only for a zero result.
int PrintGatewayAnswer(const GatewayCommandLine& line, const RixReadWriteAnswer& answer) {
    std::printf("result 0x%08x\n", answer.result);
    if (answer.result != 0) return 1;
    const std::vector<uint8_t>& d = answer.data;
    const std::string& c = line.command;
    if (c == "connect") {
        std::printf("connection %u\n", AnswerU32(d, 0));
    } else if (c == "nsindex") {
        // The namespace index is the first two answer bytes, little-endian. A shorter answer
        // prints 0.
        std::printf("namespace %u\n", d.size() >= 2 ? unsigned(d[0] | d[1] << 8) : 0u);
    } else if (c == "nodehandle" || c == "methodhandle") {
        std::printf("handle %u\n", AnswerU32(d, 0));
    } else if (c == "nodehandles") {
        // The answer holds one 4-byte status per entry, then one 4-byte handle per entry. With 2
        // entries, entry 1's status is at byte 4 and its handle at byte 12.
        for (size_t i = 0; i < line.entries; ++i)
            std::printf("entry %zu status 0x%08x handle %u\n", i, AnswerU32(d, 4 * i),
                        AnswerU32(d, 4 * (line.entries + i)));
    } else if (c == "read") {
        std::printf("length %zu\ndata %s\n", d.size(), RixFormatHex(d).c_str());
    } else if (c == "readlist") {
        // Each entry has a 16-byte record: status, bytes written, and a 64-bit time as low word
        // then high word. Value areas follow all records. Each area is as large as the size that
        // entry asked for, taken from the request at 8 + 4*entries + 4*i, not the written length.
        // With 2 entries asking 64 and 8 bytes, the values start at bytes 32 and 96.
        size_t slot = 16 * line.entries;
        const std::vector<uint8_t>& req = line.request.data;
        for (size_t i = 0; i < line.entries; ++i) {
            const uint32_t size = AnswerU32(req, 8 + 4 * line.entries + 4 * i);
            const uint32_t written = AnswerU32(d, 16 * i + 4);
            const uint64_t stamp = uint64_t(AnswerU32(d, 16 * i + 12)) << 32 | AnswerU32(d, 16 * i + 8);
            std::vector<uint8_t> value;
            // A value whose area runs past the end of the answer prints as empty hex.
            if (slot + written <= d.size()) value.assign(d.begin() + slot, d.begin() + slot + written);
            std::printf("entry %zu status 0x%08x length %u time %llu data %s\n", i, AnswerU32(d, 16 * i), written,
                        static_cast<unsigned long long>(stamp), RixFormatHex(value).c_str());
            slot += size;
        }
    }
    return 0;
}
