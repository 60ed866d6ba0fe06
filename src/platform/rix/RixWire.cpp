/*
 * Turns RixRequest and RixAnswer values into whole frames and back, following the layout in
 * RixWire.h. Writer appends little-endian fields behind a four-byte placeholder that Finish fills
 * with the count of bytes after it. Reader walks the bytes after the length field and fails any
 * read that would pass their end. The decoders reset the output's body fields, check header and
 * kind, read what the kind calls for and reject leftovers. Address text parsing and the
 * errno-to-HRESULT mapping sit alongside.
 */
#include "platform/rix/RixWire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rix/RixResults.h"

namespace {

class Writer {
public:
    // The header is written in the order Header reads it (kind, invoke id, six NetId bytes, port),
    // 14 bytes after the length field.
    explicit Writer(uint16_t kind, uint32_t invokeId, const PdRixAddr& addr) {
        bytes_.resize(4);  // length, filled in by Finish
        U16(kind);
        U32(invokeId);
        Bytes(addr.netId, 6);
        U16(addr.port);
    }
    void U16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        RixPutU32(b, v);
        Bytes(b, 4);
    }
    void Bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void Data(const std::vector<uint8_t>& data) {
        U32(uint32_t(data.size()));
        Bytes(data.data(), data.size());
    }
    // The length counts everything but itself: a ReadState request is 14 header bytes, so its
    // length field holds 14 and the frame is 18 bytes. bytes_ is moved out, so Finish is called
    // once per Writer.
    std::vector<uint8_t> Finish() {
        RixPutU32(bytes_.data(), uint32_t(bytes_.size() - 4));
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
};

// Reads the fields of one frame (after its length field); every read is checked against the frame's end.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool U16(uint16_t& v) {
        if (Left() < 2) return false;
        v = uint16_t(p_[0] | (p_[1] << 8));
        p_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        v = RixGetU32(p_);
        p_ += 4;
        return true;
    }
    bool Bytes(uint8_t* out, size_t n) {
        if (Left() < n) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    // A u32 size followed by that many bytes, at most `limit`.
    bool Data(std::vector<uint8_t>& out, uint32_t limit) {
        uint32_t n = 0;
        // A count above limit fails even if the frame holds that many bytes; a count within limit
        // must still fit in what is left.
        if (!U32(n) || n > limit || Left() < n) return false;
        out.assign(p_, p_ + n);
        p_ += n;
        return true;
    }
    size_t Left() const { return size_t(end_ - p_); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

bool Header(Reader& r, uint16_t& kind, uint32_t& invokeId, PdRixAddr& addr) {
    // Stops at the first field that does not fit, so a body under 14 bytes fails here.
    return r.U16(kind) && r.U32(invokeId) && r.Bytes(addr.netId, 6) && r.U16(addr.port);
}

bool Fail(std::string& reason, const char* text) {
    reason = text;
    return false;
}

}  // namespace

bool RixCheckFrameLength(uint32_t length, std::string& reason) {
    // Called on the length field before any body bytes are read, so RixReadFrame never sizes a
    // buffer above kRixMaxFrameLength.
    if (length < kRixHeaderAfterLength) return Fail(reason, "frame shorter than its header");
    if (length > kRixMaxFrameLength) return Fail(reason, "frame longer than the maximum");
    return true;
}

std::vector<uint8_t> RixEncodeRequest(const RixRequest& request) {
    Writer w(request.kind, request.invokeId, request.addr);
    if (request.kind == kRixKindReadWrite) {
        w.U32(request.indexGroup);
        w.U32(request.indexOffset);
        w.U32(request.readLength);
        w.Data(request.data);
    } else if (RixIsGeneralKind(request.kind)) {
        w.Data(request.data);
    }
    return w.Finish();
}

std::vector<uint8_t> RixEncodeAnswer(const RixAnswer& answer) {
    // The wire kind is the request kind with the 0x8000 bit set; kinds 1, 4 and 8 fall to default
    // and carry only the result.
    Writer w(uint16_t(answer.kind | kRixKindAnswer), answer.invokeId, answer.addr);
    w.U32(answer.result);
    switch (answer.kind) {
        case kRixKindIndication2:
        case kRixKindReadWrite:
            w.Data(answer.data);
            break;
        case kRixKindIndication5:
        case kRixKindReadState:
            for (uint32_t v : answer.values) w.U32(v);
            break;
        case kRixKindIndication7:
        case kRixKindIndication9:
            w.U32(answer.values[0]);
            break;
        case kRixKindReadDeviceInfo:
            w.Bytes(answer.version, 4);
            w.Data(answer.data);
            break;
        default:
            break;
    }
    return w.Finish();
}

bool RixDecodeRequest(const uint8_t* frame, size_t size, RixRequest& out, std::string& reason) {
    Reader r(frame, size);
    if (!Header(r, out.kind, out.invokeId, out.addr)) return Fail(reason, "frame shorter than its header");
    if (!RixIsRequestKind(out.kind)) return Fail(reason, "unknown request kind");
    // Reset so that a reused `out` keeps no fields of an earlier request when this kind has none.
    out.indexGroup = out.indexOffset = out.readLength = 0;
    out.data.clear();
    if (out.kind == kRixKindReadWrite) {
        if (!r.U32(out.indexGroup) || !r.U32(out.indexOffset) || !r.U32(out.readLength))
            return Fail(reason, "ReadWrite request too short");
        // Checked apart from the write data, since the read length announces answer bytes that are
        // not in this frame.
        if (out.readLength > kRixMaxData) return Fail(reason, "ReadWrite read length above the maximum");
        if (!r.Data(out.data, kRixMaxData)) return Fail(reason, "write length does not match the frame");
    } else if (RixIsGeneralKind(out.kind)) {
        if (!r.Data(out.data, kRixMaxData)) return Fail(reason, "data length does not match the frame");
    }
    if (r.Left() != 0) return Fail(reason, "bytes left over after the request");
    return true;
}

bool RixDecodeAnswer(const uint8_t* frame, size_t size, RixAnswer& out, std::string& reason) {
    Reader r(frame, size);
    uint16_t kind = 0;
    if (!Header(r, kind, out.invokeId, out.addr)) return Fail(reason, "frame shorter than its header");
    // The answer bit must be set and, once stripped, must leave a request kind; 0x8003 becomes
    // ReadWrite, while 3 alone is refused.
    if ((kind & kRixKindAnswer) == 0 || !RixIsRequestKind(kind & ~kRixKindAnswer))
        return Fail(reason, "unknown answer kind");
    out.kind = uint16_t(kind & ~kRixKindAnswer);
    out.data.clear();
    for (uint32_t& v : out.values) v = 0;
    std::memset(out.version, 0, sizeof out.version);
    if (!r.U32(out.result)) return Fail(reason, "answer without result");
    bool ok = true;
    switch (out.kind) {
        case kRixKindIndication2:
        case kRixKindReadWrite:
            ok = r.Data(out.data, kRixMaxData);
            break;
        case kRixKindIndication5:
        case kRixKindReadState:
            // After the first short read, ok stays false and no further read is tried.
            for (uint32_t& v : out.values) ok = ok && r.U32(v);
            break;
        case kRixKindIndication7:
        case kRixKindIndication9:
            ok = r.U32(out.values[0]);
            break;
        case kRixKindReadDeviceInfo:
            // The device name is capped at 1024 bytes, tighter than kRixMaxData.
            ok = r.Bytes(out.version, 4) && r.Data(out.data, 1024);
            break;
        default:
            break;
    }
    if (!ok) return Fail(reason, "answer fields do not match the frame");
    if (r.Left() != 0) return Fail(reason, "bytes left over after the answer");
    return true;
}

std::string RixAddrText(const PdRixAddr& addr) {
    // Six three-digit numbers, five dots, a colon and five port digits take 29 characters, within
    // 40 with the NUL.
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u.%u.%u:%u", addr.netId[0], addr.netId[1], addr.netId[2],
                  addr.netId[3], addr.netId[4], addr.netId[5], unsigned(addr.port));
    return text;
}

namespace {
// A decimal number in [0, max] at text[pos...]; advances pos.
bool Number(const std::string& text, size_t& pos, unsigned long max, unsigned long& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // value is compared with max after every digit, so with max at most 65535 it cannot
        // overflow; for "300" and max 255 it stops at 300. Leading zeros are accepted.
        value = value * 10 + unsigned(text[pos] - '0');
        if (value > max) return false;
        ++pos;
    }
    return pos > start;
}
}  // namespace

bool RixParseAddr(const std::string& text, bool withPort, PdRixAddr& out) {
    size_t pos = 0;
    PdRixAddr addr{};
    for (int i = 0; i < 6; ++i) {
        // A dot is required before each number but the first.
        if (i > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
        unsigned long v = 0;
        if (!Number(text, pos, 255, v)) return false;
        addr.netId[i] = BYTE(v);
    }
    if (withPort) {
        unsigned long port = 0;
        if (pos >= text.size() || text[pos++] != ':' || !Number(text, pos, 65535, port)) return false;
        addr.port = USHORT(port);
    }
    // Trailing text fails the parse, and out is written only on success, so otherwise it keeps its
    // value.
    if (pos != text.size()) return false;
    out = addr;
    return true;
}

// Maps the err values of RixListenLoopback and RixConnectLoopback; any errno not listed becomes
// E_FAIL.
HRESULT RixHresultFromErrno(int err) {
    switch (err) {
        case 0:
            return S_OK;
        case EADDRINUSE:
            return RIX_E_PORT_IN_USE;
        case ECONNREFUSED:
            return RIX_E_REFUSED;
        case ETIMEDOUT:
            return RIX_E_TIMEOUT;
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:
            return E_FAIL;
    }
}
