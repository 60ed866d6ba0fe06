// The simple commands with readable arguments:
//
//   sconnect URL [--policy none|basic128|basic128rsa15|basic256|N] [--mode none|sign|signandencrypt|N]
//   sdisconnect CONNECTION
//   sread CONNECTION NAMESPACEURI IDENTIFIER [--id-type string|numeric|guid] [--length N] [--as TYPE]
//   swrite CONNECTION NAMESPACEURI IDENTIFIER HEXDATA [--id-type string|numeric|guid]
//
// TYPE for showing the answer of sread: int8, uint8, int16, uint16, int32, uint32, int64, uint64, float,
// double, bool or text.
#include "rixtool/SimpleCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/rix/RixResults.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixHex.h"
#include "rixclient/RixRequester.h"
#include "rixclient/SimpleCommandRequests.h"
#include "rixtool/ConnectWait.h"
#include "rixtool/SecurityArguments.h"

const char* const kSimpleCommandUsage =
    "  sconnect URL [--policy none|basic128|basic128rsa15|basic256|N] [--mode none|sign|signandencrypt|N]\n"
    "  sdisconnect CONNECTION\n"
    "  sread CONNECTION NAMESPACEURI IDENTIFIER [--id-type string|numeric|guid] [--length N] [--as TYPE]\n"
    "          TYPE: int8, uint8, int16, uint16, int32, uint32, int64, uint64, float, double, bool or text\n"
    "  swrite CONNECTION NAMESPACEURI IDENTIFIER HEXDATA [--id-type string|numeric|guid]\n";

namespace {

using Names = std::map<std::string, uint32_t>;

const Names kIdTypes = {
    {"string", simplecmd::kStringId}, {"numeric", simplecmd::kNumericId}, {"guid", simplecmd::kGuidId}};

// Lists only the simple commands' usage lines. It returns 2, the tool's exit status for a bad
// command line.
int Usage(const char* problem) {
    std::fprintf(stderr, "pdrixtool: %s\nusage: pdrixtool [options] COMMAND\n%s", problem, kSimpleCommandUsage);
    return 2;
}

// A null text fails, so an absent option with a null fallback is rejected. Base 0 reads "0x400" as
// 1024.
bool Number(const char* text, uint32_t& out) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

// A name of the table, or a number.
bool NameOrNumber(const Names& names, const char* text, uint32_t& out) {
    // An exact table name wins. Any other text must be a number, which passes as it is, so
    // "--id-type 7" is accepted.
    auto it = names.find(text);
    if (it != names.end()) {
        out = it->second;
        return true;
    }
    return Number(text, out);
}

// Positional arguments and --name value options, in any order.
struct Arguments {
    std::vector<const char*> positional;
    std::map<std::string, const char*> options;
    bool ok = true;
};
// Every word starting with "--" takes the next word as its value, even one that itself starts with
// "--". An option in the last position sets ok to false. A repeated option keeps its last value.
Arguments Split(int argc, char** argv) {
    Arguments args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            if (i + 1 >= argc) {
                args.ok = false;
                break;
            }
            args.options[argv[i]] = argv[i + 1];
            ++i;
        } else {
            args.positional.push_back(argv[i]);
        }
    }
    return args;
}

// The answer's value shown as a person reads it; empty for an unknown type or too few bytes.
std::string Shown(const std::string& type, const std::vector<uint8_t>& data) {
    char text[64] = "";
    uint64_t bits = 0;
    // Gathers up to the first 8 bytes little-endian, byte i at bits 8*i. For example, bytes 01 02
    // give 0x0201, which int16 shows as 513. Bytes past the type's size are ignored.
    for (size_t i = 0; i < data.size() && i < 8; ++i) bits |= uint64_t(data[i]) << (8 * i);
    auto has = [&](size_t n) { return data.size() >= n; };
    // The text runs to the first NUL, or over all bytes when there is none.
    if (type == "text") return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
    // Each branch needs at least as many bytes as its type. With fewer bytes, or with a type no
    // branch names, text stays empty.
    if (type == "int8" && has(1)) std::snprintf(text, sizeof text, "%d", int(int8_t(bits)));
    if (type == "uint8" && has(1)) std::snprintf(text, sizeof text, "%u", unsigned(uint8_t(bits)));
    if (type == "bool" && has(1)) std::snprintf(text, sizeof text, "%s", data[0] ? "true" : "false");
    if (type == "int16" && has(2)) std::snprintf(text, sizeof text, "%d", int(int16_t(bits)));
    if (type == "uint16" && has(2)) std::snprintf(text, sizeof text, "%u", unsigned(uint16_t(bits)));
    if (type == "int32" && has(4)) std::snprintf(text, sizeof text, "%d", int32_t(bits));
    if (type == "uint32" && has(4)) std::snprintf(text, sizeof text, "%u", uint32_t(bits));
    if (type == "int64" && has(8)) std::snprintf(text, sizeof text, "%lld", (long long)int64_t(bits));
    if (type == "uint64" && has(8)) std::snprintf(text, sizeof text, "%llu", (unsigned long long)bits);
    // The low 32 bits are reinterpreted as an IEEE single, not converted from an integer.
    if (type == "float" && has(4)) {
        uint32_t single = uint32_t(bits);
        float f = 0;
        std::memcpy(&f, &single, sizeof f);
        std::snprintf(text, sizeof text, "%g", double(f));
    }
    if (type == "double" && has(8)) {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        std::snprintf(text, sizeof text, "%g", d);
    }
    return text;
}

// Each call opens its own requester connection and always uses simplecmd::kIndexGroup. A failed hr
// from Connect or ReadWrite prints the code and returns 3. Otherwise the result is printed, and
// the function returns 0 for result 0 and 1 for any other result.
int Send(uint16_t port, const PdRixAddr& from, uint32_t timeoutMs, uint32_t offset, uint32_t readLength,
         const std::vector<uint8_t>& data, RixReadWriteAnswer& answer) {
    HRESULT hr = S_OK;
    std::unique_ptr<RixRequester> requester = RixRequester::Connect(port, hr);
    if (requester) {
        requester->SetRequesterAddr(from);
        hr = requester->ReadWrite(simplecmd::kIndexGroup, offset, readLength, data, int(timeoutMs), answer);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "pdrixtool: no answer from 127.0.0.1:%u (0x%08x)\n", unsigned(port), unsigned(hr));
        return 3;
    }
    std::printf("result 0x%08x\n", answer.result);
    return answer.result == 0 ? 0 : 1;
}

}  // namespace

int RunSimpleCommand(const std::string& command, int argc, char** argv, uint16_t port, const PdRixAddr& from,
                     uint32_t timeoutMs) {
    // -1 tells the caller to try its other commands.
    if (command != "sconnect" && command != "sdisconnect" && command != "sread" && command != "swrite") return -1;
    Arguments args = Split(argc, argv);
    if (!args.ok) return Usage("an option needs a value");
    const auto& p = args.positional;
    // Returns the fallback when the option was not given; --as passes nullptr so that its absence
    // can be seen.
    auto option = [&](const char* name, const char* fallback) {
        auto it = args.options.find(name);
        return it == args.options.end() ? fallback : it->second;
    };
    // Options are checked before any argument is parsed. An option that belongs to another simple
    // command, such as --length on swrite, is an error, and sdisconnect accepts no options at all.
    for (const auto& o : args.options) {
        const std::string& name = o.first;
        bool known = command == "sconnect" ? (name == "--policy" || name == "--mode")
                     : command == "sread"  ? (name == "--id-type" || name == "--length" || name == "--as")
                     : command == "swrite" ? name == "--id-type"
                                           : false;
        if (!known) return Usage(("unknown option " + name).c_str());
    }

    RixReadWriteAnswer answer;
    if (command == "sconnect") {
        uint32_t policy = 0, mode = 0;
        if (p.size() != 1) return Usage("sconnect needs URL");
        if (!ParseSecurityPolicy(option("--policy", "none"), policy)) return Usage("unknown --policy");
        if (!ParseSecurityMode(option("--mode", "none"), mode)) return Usage("unknown --mode");
        // The read length is 4, for the connection number. The answer wait comes from
        // ConnectAnswerWaitMs with the gateway's default connect time-out, not from timeoutMs
        // alone.
        int status = Send(port, from, ConnectAnswerWaitMs(timeoutMs, kGatewayDefaultConnectTimeoutMs),
                          simplecmd::kConnect, 4, simplecmd::ConnectRequest(p[0], policy, mode), answer);
        // The connection number is printed only for result 0.
        if (status == 0) std::printf("connection %u\n", simplecmd::U32Of(answer.data));
        return status;
    }
    uint32_t connection = 0;
    // This check comes before each command's count check, so sdisconnect, sread or swrite with no
    // words report this message.
    if (p.empty() || !Number(p[0], connection)) return Usage("CONNECTION is a number");
    if (command == "sdisconnect") {
        if (p.size() != 1) return Usage("sdisconnect needs CONNECTION");
        return Send(port, from, timeoutMs, simplecmd::kDisconnect, 0, simplecmd::DisconnectRequest(connection), answer);
    }
    uint32_t idType = 0;
    // The id type defaults to string and applies to both sread and swrite.
    if (!NameOrNumber(kIdTypes, option("--id-type", "string"), idType)) return Usage("unknown --id-type");
    if (command == "sread") {
        uint32_t length = 0;
        if (p.size() != 3) return Usage("sread needs CONNECTION NAMESPACEURI IDENTIFIER");
        // The length defaults to 1024 bytes and is bounded by kRixMaxData.
        if (!Number(option("--length", "1024"), length) || length > kRixMaxData) return Usage("--length is 0..1048576");
        int status = Send(port, from, timeoutMs, simplecmd::kRead, length,
                          simplecmd::ReadRequest(connection, idType, p[1], p[2]), answer);
        // Only a missing answer skips the output; with a nonzero result the length and data are
        // still printed.
        if (status == 3) return status;
        std::printf("length %zu\ndata %s\n", answer.data.size(), RixFormatHex(answer.data).c_str());
        const char* as = option("--as", nullptr);
        // The value line appears only for result 0 with --as given. An unknown type prints "value
        // " with nothing after it.
        if (status == 0 && as != nullptr) std::printf("value %s\n", Shown(as, answer.data).c_str());
        return status;
    }
    std::vector<uint8_t> data;
    if (p.size() != 4) return Usage("swrite needs CONNECTION NAMESPACEURI IDENTIFIER HEXDATA");
    // The payload may be at most kRixMaxData - 1024 bytes, less than the readwrite command allows.
    if (!RixParseHex(p[3], data) || data.size() > kRixMaxData - 1024) return Usage("HEXDATA is pairs of hex digits");
    // Read length 0: the write's answer carries only the result.
    return Send(port, from, timeoutMs, simplecmd::kWrite, 0,
                simplecmd::WriteRequest(connection, idType, p[1], p[2], data), answer);
}
