/*
 * Turns the words after methodcall or historyupdate into a MethodHistoryRequest. The request holds
 * the index offset, the read length the answer needs, the request bytes and a closure that later
 * renders the answer. Both commands start with two 32-bit numbers, the connection and the handle.
 * methodcall then sorts each in:/out: word into inputs or outputs, keeping their order.
 * historyupdate parses an update type, a value type and the values. Each closure captures what it
 * needs by value (the outputs, or the value count), so it can still be called after this function
 * returns.
 */
#include "rixtool/MethodHistoryCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "rixclient/RixMethodHistory.h"
#include "rixtool/MethodHistoryArguments.h"

namespace {

// strtoull with base 0 takes decimal, 0x hex or leading-0 octal, so "0x10" gives 16. A leading
// minus is refused because strtoull would accept it and wrap the value. Trailing characters such
// as "12a", range errors and anything above 0xFFFFFFFF also fail.
bool ParseHandle(const char* text, uint32_t& out) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *text == '-' || errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

}  // namespace

bool IsMethodHistoryCommand(const std::string& command) {
    return command == "methodcall" || command == "historyupdate";
}

bool BuildMethodHistoryRequest(const std::string& command, int argc, char** argv, MethodHistoryRequest& out,
                               std::string& problem) {
    uint32_t connection = 0, handle = 0;
    // The comma expression stores the message and yields false in one statement.
    if (argc < 2 || !ParseHandle(argv[0], connection) || !ParseHandle(argv[1], handle))
        return problem = command + " needs CONNECTION and HANDLE numbers", false;

    if (command == "methodcall") {
        std::vector<RixMethodArgument> inputs, outputs;
        for (int i = 2; i < argc; ++i) {
            RixMethodArgument argument;
            bool isInput = false;
            // ParseMethodArgument has already written its own message into problem, so the first
            // bad word ends the build.
            if (!ParseMethodArgument(argv[i], isInput, argument, problem)) return false;
            (isInput ? inputs : outputs).push_back(argument);
        }
        out.offset = kRixMethodCallOffset;
        // Two outputs with areas 8 and 80, for example, need 8 + 2*24 + 88 = 144 bytes.
        out.readLength = MethodCallReadLength(outputs);
        out.data = RixMethodCallRequest(connection, handle, inputs, outputs);
        // DescribeMethodCallAnswer needs each output's area to find where its value stands in the
        // answer.
        out.describe = [outputs](const std::vector<uint8_t>& data) { return DescribeMethodCallAnswer(data, outputs); };
        return true;
    }

    uint32_t performUpdateType = 0;
    if (argc < 4 || !ParsePerformUpdateType(argv[2], performUpdateType))
        return problem = "historyupdate needs CONNECTION NODE insert|replace|update|remove TYPE VALUE...", false;
    const std::string type = argv[3];
    std::vector<RixHistoryValue> values;
    for (int i = 4; i < argc; ++i) {
        RixHistoryValue value;
        // Values are parsed without padding (size 0) so that their natural lengths can be measured
        // below.
        if (!ParseHistoryValue(argv[i], type, 0, value, problem)) return false;
        values.push_back(value);
    }
    // Strings and byte strings take equal slots as long as the longest value needs (a string with its NUL).
    uint32_t valueSize = HistoryValueSize(type);
    if (valueSize == 0) {
        for (const RixHistoryValue& v : values) {
            // String values "ab" and "hello" give slots of 6 bytes: the longest value plus its
            // NUL.
            valueSize = std::max(valueSize, uint32_t(v.image.size()) + (type == "string" ? 1 : 0));
        }
    }
    // Every value ends up exactly valueSize bytes, with zeros filling any shorter one.
    for (RixHistoryValue& v : values) v.image.resize(valueSize, 0);
    const uint32_t count = uint32_t(values.size());
    out.offset = kRixHistoryUpdateOffset;
    // The answer holds one 4-byte status word per value.
    out.readLength = 4 * count;
    out.data = RixHistoryUpdateRequest(connection, handle, performUpdateType, valueSize, values);
    out.describe = [count](const std::vector<uint8_t>& data) { return DescribeHistoryUpdateAnswer(data, count); };
    return true;
}
