/*
 * Answers one ReadWrite request against a symbol table and fills a record of what it asked.
 * RixSimAnswer dispatches on the index group. The three sum groups parse their entry headers with
 * ReadEntries and run each entry through Single, while any other group goes straight to Single,
 * which serves handle-by-name and value-by-handle. Every path yields an Outcome of result code and
 * data; data is sent only on success, and the handlers append the names and handles they see to
 * the record as they go.
 */
#include "rixsim/RixSimProtocol.h"

#include <cstring>

#include "platform/rix/RixWire.h"

namespace {

// One request or sum entry: what it asks and what it answers.
struct Call {
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;
    // Points into the request's data buffer, so a Call must not outlive the request it was made
    // from.
    const uint8_t* writeData = nullptr;
    uint32_t writeLength = 0;
};

struct Outcome {
    uint32_t result = kRixSimOk;
    std::vector<uint8_t> data;
};

std::string NameOf(const uint8_t* data, uint32_t length) {
    std::string name(reinterpret_cast<const char*>(data), length);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
}

Outcome Fail(uint32_t result) {
    Outcome o;
    o.result = result;
    return o;
}

Outcome HandleByName(RixSimSymbols& symbols, const Call& call, RixSimRecord& record) {
    std::string name = NameOf(call.writeData, call.writeLength);
    // The name is recorded before any check, so failed lookups still show in the record.
    record.names.push_back(name);
    if (call.readLength < 4) return Fail(kRixSimBadSize);
    // A NUL left inside the name, after the trailing ones are gone, makes it unknown rather than
    // cutting it short.
    RixSimSymbol* symbol = name.find('\0') == std::string::npos ? symbols.FindByName(name) : nullptr;
    if (symbol == nullptr) return Fail(kRixSimUnknownName);
    Outcome o;
    o.data.resize(4);
    RixPutU32(o.data.data(), symbol->handle);
    return o;
}

Outcome ValueByHandle(RixSimSymbols& symbols, const Call& call, RixSimRecord& record) {
    record.handles.push_back(call.indexOffset);
    RixSimSymbol* symbol = symbols.FindByHandle(call.indexOffset);
    if (symbol == nullptr) return Fail(kRixSimUnknownHandle);
    if (call.writeLength > 0) {
        // A write may be shorter than the value and then changes only its first bytes.
        if (call.writeLength > symbol->value.size()) return Fail(kRixSimBadSize);
        std::memcpy(symbol->value.data(), call.writeData, call.writeLength);
        return Outcome();
    }
    if (call.readLength > symbol->value.size()) return Fail(kRixSimBadSize);
    Outcome o;
    o.data.assign(symbol->value.begin(), symbol->value.begin() + call.readLength);
    return o;
}

Outcome Single(RixSimSymbols& symbols, const Call& call, RixSimRecord& record) {
    switch (call.indexGroup) {
    case kRixSimHandleByName: return HandleByName(symbols, call, record);
    case kRixSimValueByHandle: return ValueByHandle(symbols, call, record);
    default: return Fail(kRixSimNotServed);
    }
}

// The entries of a sum request: n records of `words` u32 each, where the data after them begins, and the sum
// of one length field (word `lengthWord`) over all entries.
struct SumEntries {
    std::vector<const uint8_t*> headers;
    uint64_t dataStart = 0;
    uint64_t lengths = 0;
};

bool ReadEntries(const RixStandInRequest& request, uint32_t words, uint32_t lengthWord, SumEntries& out) {
    uint64_t n = request.indexOffset;
    // 64-bit arithmetic keeps n times the header size from wrapping; for a sum read with n = 2 and
    // 3 words, the headers take 24 bytes and the data starts there.
    out.dataStart = n * 4 * words;
    // n = 0 and headers running past the write data both fail, so every header read below lies
    // inside the buffer.
    if (n == 0 || out.dataStart > request.data.size()) return false;
    for (uint64_t i = 0; i < n; ++i) {
        out.headers.push_back(request.data.data() + i * 4 * words);
        out.lengths += RixGetU32(out.headers.back() + 4 * lengthWord);
    }
    return true;
}

Outcome SumRead(RixSimSymbols& symbols, const RixStandInRequest& request, RixSimRecord& record) {
    SumEntries entries;
    if (!ReadEntries(request, 3, 2, entries)) return Fail(kRixSimBadSize);
    const std::vector<const uint8_t*>& headers = entries.headers;
    // The answer holds n results, then one slot per entry of its requested length: lengths 4 and 2
    // give 8 + 6 = 14 bytes, with slots at 8 and 12.
    uint64_t needed = 4 * headers.size() + entries.lengths;
    if (needed > request.readLength) return Fail(kRixSimBadSize);
    Outcome o;
    o.data.assign(size_t(needed), 0);
    size_t slot = 4 * headers.size();
    for (size_t i = 0; i < headers.size(); ++i) {
        // No write data is passed, so ValueByHandle takes its read path.
        Call call{RixGetU32(headers[i]), RixGetU32(headers[i] + 4), RixGetU32(headers[i] + 8), nullptr, 0};
        Outcome entry = call.indexGroup == kRixSimValueByHandle ? Single(symbols, call, record)
                                                                 : Fail(kRixSimNotServed);
        RixPutU32(o.data.data() + 4 * i, entry.result);
        if (entry.result == kRixSimOk) std::memcpy(o.data.data() + slot, entry.data.data(), entry.data.size());
        // The slot advances by the entry's length even on failure, so a failed entry leaves its
        // zeros and later slots keep their places.
        slot += call.readLength;
    }
    return o;
}

Outcome SumWrite(RixSimSymbols& symbols, const RixStandInRequest& request, RixSimRecord& record) {
    SumEntries entries;
    if (!ReadEntries(request, 3, 2, entries)) return Fail(kRixSimBadSize);
    const std::vector<const uint8_t*>& headers = entries.headers;
    // All entry data must be present, and the read length must hold the n results, before any
    // value is written.
    if (entries.dataStart + entries.lengths > request.data.size() || 4 * headers.size() > request.readLength)
        return Fail(kRixSimBadSize);
    Outcome o;
    o.data.assign(4 * headers.size(), 0);
    const uint8_t* data = request.data.data() + entries.dataStart;
    for (size_t i = 0; i < headers.size(); ++i) {
        Call call{RixGetU32(headers[i]), RixGetU32(headers[i] + 4), 0, data, RixGetU32(headers[i] + 8)};
        data += call.writeLength;
        Outcome entry = call.indexGroup == kRixSimValueByHandle ? Single(symbols, call, record)
                                                                 : Fail(kRixSimNotServed);
        RixPutU32(o.data.data() + 4 * i, entry.result);
    }
    return o;
}

Outcome SumReadWrite(RixSimSymbols& symbols, const RixStandInRequest& request, RixSimRecord& record) {
    SumEntries entries;
    if (!ReadEntries(request, 4, 3, entries)) return Fail(kRixSimBadSize);
    const std::vector<const uint8_t*>& headers = entries.headers;
    if (entries.dataStart + entries.lengths > request.data.size()) return Fail(kRixSimBadSize);
    Outcome o;
    // Starts with n zeroed result-and-length pairs; each entry's answered bytes are appended after
    // them in entry order.
    o.data.assign(8 * headers.size(), 0);
    const uint8_t* data = request.data.data() + entries.dataStart;
    for (size_t i = 0; i < headers.size(); ++i) {
        Call call{RixGetU32(headers[i]), RixGetU32(headers[i] + 4), RixGetU32(headers[i] + 8), data,
                  RixGetU32(headers[i] + 12)};
        data += call.writeLength;
        Outcome entry = call.indexGroup == kRixSimHandleByName ? Single(symbols, call, record)
                                                                : Fail(kRixSimNotServed);
        RixPutU32(o.data.data() + 8 * i, entry.result);
        RixPutU32(o.data.data() + 8 * i + 4, uint32_t(entry.data.size()));
        o.data.insert(o.data.end(), entry.data.begin(), entry.data.end());
    }
    // The size is known only after all entries ran, so a read length that is too small fails the
    // whole request even though the entries were already recorded.
    if (o.data.size() > request.readLength) return Fail(kRixSimBadSize);
    return o;
}

}  // namespace

RixStandInReply RixSimAnswer(RixSimSymbols& symbols, const RixStandInRequest& request, RixSimRecord& record) {
    // Resets the record so names and handles of an earlier request do not carry over.
    record = RixSimRecord();
    record.indexGroup = request.indexGroup;
    record.indexOffset = request.indexOffset;
    record.readLength = request.readLength;
    record.writeLength = uint32_t(request.data.size());
    Outcome outcome;
    switch (request.indexGroup) {
    case kRixSimSumRead: outcome = SumRead(symbols, request, record); break;
    case kRixSimSumWrite: outcome = SumWrite(symbols, request, record); break;
    case kRixSimSumReadWrite: outcome = SumReadWrite(symbols, request, record); break;
    default: {
        Call call{request.indexGroup, request.indexOffset, request.readLength, request.data.data(),
                  uint32_t(request.data.size())};
        outcome = Single(symbols, call, record);
        // A single request whose answer would exceed its read length fails as a whole.
        if (outcome.data.size() > request.readLength) outcome = Fail(kRixSimBadSize);
    }
    }
    RixStandInReply reply;
    reply.result = outcome.result;
    // A failed request answers no data, whatever the handler produced.
    if (outcome.result == kRixSimOk) reply.data = std::move(outcome.data);
    return reply;
}
