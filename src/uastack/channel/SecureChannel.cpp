#include "uastack/channel/SecureChannel.h"

#include <algorithm>
#include <cstring>

#include "uastack/services/Messages.h"
#include "uastack/trace/UaTrace.h"
#include "uastack/transport/EndpointUrl.h"

namespace uastack {

namespace {
constexpr OpcUa_UInt32 kServiceFaultId = 397;
// Messages one collection of the awaited answers takes at the most.
constexpr int kMostCollectedMessages = 16;

void putUInt32(codec::SendBuffer& buf, size_t pos, OpcUa_UInt32 v) { std::memcpy(&buf[pos], &v, 4); }

// A buffer that grew past an ordinary message is freed once its message is done, whichever way that ends: kept,
// every session would hold the largest message it ever sent or received for good.
constexpr size_t kOrdinaryMessageBytes = 64 * 1024;

template <class Buffer>
struct ReleaseIfLarge {
    Buffer& buffer;
    ~ReleaseIfLarge() {
        if (buffer.capacity() > kOrdinaryMessageBytes) Buffer().swap(buffer);
    }
};
}  // namespace

size_t decodeBudget(size_t messageLength) {
    // A decoded value takes more memory than its encoding: a Boolean DataValue is 3 bytes on the wire and 88 in
    // memory, a null one 2 bytes, an empty one 1. Sixteen times the message keeps what a hostile server can
    // make one response cost small; the fixed part lets responses of many small values (about 18000 null values,
    // 80000 Booleans) through. Beyond both the decoder stops before it allocates.
    return 16 * messageLength + 1024 * 1024;
}

SecureChannel::SecureChannel() = default;
SecureChannel::~SecureChannel() { close(); }

OpcUa_StatusCode SecureChannel::broken(OpcUa_StatusCode status) {
    closeConnection();
    return status;
}

void SecureChannel::closeConnection() {
    m_connection.close();
    endIncoming();
    m_awaited.clear();
}

OpcUa_StatusCode SecureChannel::open(const SecureChannelSettings& settings, const Deadline& deadline) {
    close();
    m_settings = settings;
    OpcUa_StatusCode s = createChannelSecurity(settings.security, m_security);
    if (s != OpcUa_Good) return s;
    EndpointUrl url;
    if (!EndpointUrl::parse(settings.endpointUrl, url)) return OpcUa_BadInvalidArgument;
    s = m_connection.open(url.host, url.port, settings.endpointUrl, settings.limits, deadline);
    if (s != OpcUa_Good) return s;
    m_channelId = m_tokenId = m_previousTokenId = 0;
    m_awaited.clear();
    endIncoming();
    m_sendSequence = 1;
    m_haveReceivedSequence = false;
    m_lastRequestSent = Clock::now();
    s = requestToken(false, deadline, static_cast<OpcUa_UInt32>(deadline.remainingMs()));
    if (s == OpcUa_Good) s = awaitToken(deadline);
    if (s != OpcUa_Good) {
        m_connection.close();
        UaTrace::stackTrace(UaTraceLevel::Errors, "SecureChannel: open to %s (%s, mode %d) failed: %s",
                            settings.endpointUrl.c_str(), settings.security.securityPolicyUri.c_str(),
                            static_cast<int>(settings.security.securityMode), OpcUa_StatusCodeName(s));
        return s;
    }
    UaTrace::stackTrace(UaTraceLevel::Info, "SecureChannel %u: opened to %s (%s, mode %d), token %u, lifetime %u ms",
                        m_channelId, settings.endpointUrl.c_str(), settings.security.securityPolicyUri.c_str(),
                        static_cast<int>(settings.security.securityMode), m_tokenId, m_lifetimeMs);
    return s;
}

void SecureChannel::close() {
    if (!m_connection.isOpen()) return;
    services::CloseSecureChannelRequest req;
    req.Header.Timestamp = UaDateTime::now();
    // Best effort: the server closes the socket on receipt, there is no response.
    encodeAndSend("CLO", req.description(), &req, m_awaited.nextId(), Deadline::in(1000));
    closeConnection();
    UaTrace::stackTrace(UaTraceLevel::Info, "SecureChannel %u: closed", m_channelId);
}

Clock::time_point SecureChannel::renewalDue() const {
    return m_tokenStart + std::chrono::milliseconds(static_cast<uint64_t>(m_lifetimeMs) * 3 / 4);
}

bool SecureChannel::tokenDue() const { return Clock::now() >= renewalDue(); }

bool SecureChannel::tokenExpired() const {
    return Clock::now() >= m_tokenStart + std::chrono::milliseconds(m_lifetimeMs);
}

OpcUa_StatusCode SecureChannel::renew(const Deadline& deadline) {
    OpcUa_StatusCode s = postRenewal(deadline, static_cast<OpcUa_UInt32>(deadline.remainingMs()));
    return s == OpcUa_Good ? awaitToken(deadline) : s;
}

OpcUa_StatusCode SecureChannel::postRenewal(const Deadline& deadline, OpcUa_UInt32 answerWithinMs) {
    if (!m_connection.isOpen()) return OpcUa_BadConnectionClosed;
    return awaitsRenewal() ? OpcUa_Good : requestToken(true, deadline, answerWithinMs);
}

OpcUa_StatusCode SecureChannel::requestToken(bool renew, const Deadline& deadline, OpcUa_UInt32 answerWithinMs) {
    const OpcUa_UInt32 requestId = m_awaited.nextId();
    services::OpenSecureChannelRequest req;
    req.Header.Timestamp = UaDateTime::now();
    req.Header.RequestHandle = requestId;
    req.Header.TimeoutHint = answerWithinMs;
    req.ClientProtocolVersion = 0;
    req.RequestType = renew ? services::SecurityTokenRequestType_Renew : services::SecurityTokenRequestType_Issue;
    req.SecurityMode = m_settings.security.securityMode;
    m_clientNonce = m_security->createClientNonce();
    if (m_security->securityMode() != OpcUa_MessageSecurityMode_None && m_clientNonce.size() == 0)
        return broken(OpcUa_BadInternalError);
    req.ClientNonce = m_clientNonce;
    req.RequestedLifetime = m_settings.requestedLifetimeMs;
    const Clock::time_point sentAt = Clock::now();
    const OpcUa_StatusCode s = encodeAndSend("OPN", req.description(), &req, requestId, deadline);
    if (s != OpcUa_Good) return broken(s);
    m_awaited.add({requestId, RequestKind::Token, &services::OpenSecureChannelResponse::description(), sentAt});
    m_tokenRenewal = renew;
    return OpcUa_Good;
}

OpcUa_StatusCode SecureChannel::awaitToken(const Deadline& deadline) {
    while (const AwaitedRequest* token = m_awaited.ofKind(RequestKind::Token)) {
        const OpcUa_UInt32 tokenRequestId = token->id;
        Received what = Received::Nothing;
        const OpcUa_StatusCode s = receiveMessage(RequestKind::Token, nullptr, nullptr, deadline, what);
        if (what == Received::Token) return s;
        if (s != OpcUa_Good) {
            giveUp(tokenRequestId);
            return tokenFailed(s);
        }
    }
    return OpcUa_Good;
}

OpcUa_StatusCode SecureChannel::tokenFailed(OpcUa_StatusCode status) {
    if (m_tokenRenewal)
        UaTrace::stackTrace(UaTraceLevel::Errors, "SecureChannel %u: renewal failed: %s", m_channelId,
                            OpcUa_StatusCodeName(status));
    return broken(status);
}

OpcUa_StatusCode SecureChannel::takeToken(const OpcUa_Byte* body, size_t len, Clock::time_point requestedAt) {
    const bool renew = m_tokenRenewal;
    services::OpenSecureChannelResponse resp;
    AnswerCharge charge;
    OpcUa_StatusCode s = decodeBody(body, len, resp.description(), &resp, charge);
    if (s == OpcUa_Good && OpcUa_IsBad(resp.Header.ServiceResult)) s = resp.Header.ServiceResult;
    // The token names the channel that the message header named, and a renewal keeps the channel.
    if (s == OpcUa_Good && ((renew && resp.SecurityToken.ChannelId != m_channelId) ||
                            resp.SecurityToken.ChannelId == 0 || resp.SecurityToken.ChannelId != m_receivedChannelId ||
                            resp.SecurityToken.RevisedLifetime == 0))
        s = OpcUa_BadSecureChannelIdInvalid;
    if (s == OpcUa_Good) s = m_security->deriveKeys(m_clientNonce, resp.ServerNonce);
    if (s != OpcUa_Good) return tokenFailed(s);
    m_channelId = resp.SecurityToken.ChannelId;
    m_previousTokenId = m_tokenId;
    // Answers the server secured under the previous token just before its end may still be on the way: they are
    // accepted for a quarter of its lifetime past its end, never longer.
    m_previousTokenEnd = m_tokenStart + std::chrono::milliseconds(static_cast<uint64_t>(m_lifetimeMs) * 5 / 4);
    m_tokenId = resp.SecurityToken.TokenId;
    m_lifetimeMs = resp.SecurityToken.RevisedLifetime;
    m_tokenStart = requestedAt;
    if (renew)
        UaTrace::stackTrace(UaTraceLevel::Info, "SecureChannel %u: renewed, token %u, lifetime %u ms", m_channelId,
                            m_tokenId, m_lifetimeMs);
    return OpcUa_Good;
}

OpcUa_StatusCode SecureChannel::encodeAndSend(const char* type, const codec::StructDescription& desc, const void* body,
                                              OpcUa_UInt32 requestId, const Deadline& deadline) {
    const bool asymmetric = std::strcmp(type, "OPN") == 0;
    ReleaseIfLarge<codec::SendBuffer> releaseTx{m_tx}, releaseChunks{m_chunks};
    m_tx.clear();
    m_tx.resize(kTcpHeaderSize + 4);
    codec::BinaryEncoder e(m_tx);
    if (asymmetric)
        m_security->writeAsymmetricHeader(e);
    else
        e.writeUInt32(m_tokenId);
    const size_t securedFrom = m_tx.size();
    m_tx.resize(m_tx.size() + 8);  // sequence header, filled per chunk
    const size_t headerSize = m_tx.size();
    codec::encode(e, UaNodeId(desc.binaryEncodingId, 0));
    codec::encodeStruct(e, desc, body);
    const size_t bodySize = m_tx.size() - headerSize;

    const TcpLimits& server = m_connection.serverLimits();
    if (server.maxMessageSize != 0 && bodySize > server.maxMessageSize) return OpcUa_BadRequestTooLarge;
    const size_t maxBody = m_security->maxBodySize(asymmetric, server.receiveBufferSize, headerSize);
    if (maxBody == 0) return OpcUa_BadInternalError;
    const size_t chunkCount = (bodySize + maxBody - 1) / maxBody;

    auto writeHeaders = [&](codec::SendBuffer& buf, size_t start, char chunkType) {
        writeTcpHeader(&buf[start], type, chunkType, 0);
        putUInt32(buf, start + kTcpHeaderSize, m_channelId);
        putUInt32(buf, start + securedFrom, m_sendSequence++);
        putUInt32(buf, start + securedFrom + 4, requestId);
    };

    if (chunkCount <= 1) {
        writeHeaders(m_tx, 0, 'F');
        OpcUa_StatusCode s = m_security->secureChunk(asymmetric, m_tx, 0, securedFrom);
        if (s != OpcUa_Good) return s;
        return m_connection.send(m_tx.data(), m_tx.size(), deadline);
    }
    if (asymmetric) return OpcUa_BadRequestTooLarge;
    if (server.maxChunkCount != 0 && chunkCount > server.maxChunkCount) return OpcUa_BadRequestTooLarge;
    // All chunks go out with one send: the headers are copied in front of each slice of the body.
    m_chunks.clear();
    for (size_t i = 0; i < chunkCount; ++i) {
        const size_t from = headerSize + i * maxBody;
        const size_t len = std::min(maxBody, m_tx.size() - from);
        const size_t start = m_chunks.size();
        m_chunks.insert(m_chunks.end(), m_tx.begin(), m_tx.begin() + static_cast<std::ptrdiff_t>(headerSize));
        m_chunks.insert(m_chunks.end(), m_tx.begin() + static_cast<std::ptrdiff_t>(from),
                        m_tx.begin() + static_cast<std::ptrdiff_t>(from + len));
        writeHeaders(m_chunks, start, i + 1 == chunkCount ? 'F' : 'C');
        OpcUa_StatusCode s = m_security->secureChunk(false, m_chunks, start, securedFrom);
        if (s != OpcUa_Good) return s;
    }
    return m_connection.send(m_chunks.data(), m_chunks.size(), deadline);
}

OpcUa_StatusCode SecureChannel::receive(const codec::StructDescription& respDesc, void* resp,
                                        const Deadline& deadline) {
    for (;;) {
        Received what = Received::Nothing;
        const OpcUa_StatusCode s = receiveMessage(RequestKind::Call, &respDesc, resp, deadline, what);
        if (s != OpcUa_Good || what == Received::Answer) return s;
    }
}

OpcUa_StatusCode SecureChannel::receiveMessage(RequestKind taking, const codec::StructDescription* respDesc,
                                               void* resp, const Deadline& deadline, Received& what) {
    what = Received::Nothing;
    const TcpLimits& ours = m_connection.ourLimits();
    for (;;) {
        Chunk c;
        OpcUa_StatusCode s = m_connection.receiveChunk(c, deadline);
        if (s == OpcUa_BadTimeout) return s;  // what has come so far stays for the next receive
        if (s != OpcUa_Good) return broken(s);
        if (c.header.type == TcpMessageType::Error) {
            OpcUa_StatusCode err = OpcUa_BadTcpInternalError;
            UaString reason;
            decodeError(c.data + kTcpHeaderSize, c.size - kTcpHeaderSize, err, reason);
            return broken(OpcUa_IsBad(err) ? err : OpcUa_BadTcpInternalError);
        }
        // An OpenSecureChannel answer comes only for the token request, in one chunk.
        const bool isOpen = c.header.type == TcpMessageType::Open;
        if (isOpen ? (!awaitsRenewal() || c.header.chunkType != 'F') : c.header.type != TcpMessageType::Message)
            return broken(OpcUa_BadTcpMessageTypeInvalid);

        codec::BinaryDecoder d(c.data, c.size);
        d.skip(kTcpHeaderSize);
        OpcUa_UInt32 channelId = 0;
        if (!d.readLE(channelId)) return broken(OpcUa_BadDecodingError);
        if (m_channelId != 0 && channelId != m_channelId) return broken(OpcUa_BadTcpSecureChannelUnknown);
        m_receivedChannelId = channelId;
        if (isOpen) {
            s = m_security->readAsymmetricHeader(d);
            if (s != OpcUa_Good) return broken(s);
        } else {
            OpcUa_UInt32 tokenId = 0;
            if (!d.readLE(tokenId)) return broken(OpcUa_BadDecodingError);
            // The previous token stays valid after a renewal until the time for its answers is over, also once
            // the server has used the new one: servers answer each request under the token that it carried, so
            // an answer to a request sent before the renewal may follow answers under the new token.
            if (tokenId != m_tokenId &&
                (m_previousTokenId == 0 || tokenId != m_previousTokenId || Clock::now() >= m_previousTokenEnd))
                return broken(OpcUa_BadSecureChannelTokenUnknown);
            m_security->selectReceiveToken(tokenId != m_tokenId);
        }
        const size_t securedFrom = d.position();
        size_t bodyEnd = 0;
        s = m_security->unsecureChunk(isOpen, const_cast<OpcUa_Byte*>(c.data), c.size, securedFrom, bodyEnd);
        if (s != OpcUa_Good) return broken(s);
        OpcUa_UInt32 sequence = 0, chunkRequestId = 0;
        if (bodyEnd > c.size || bodyEnd < securedFrom + 8 || !d.readLE(sequence) || !d.readLE(chunkRequestId))
            return broken(OpcUa_BadDecodingError);
        // Sequence numbers rise by one per chunk; they may wrap once they are past 4294966271.
        if (m_haveReceivedSequence && sequence != m_lastReceivedSequence + 1 &&
            !(m_lastReceivedSequence > 4294966271u && sequence < 1024))
            return broken(OpcUa_BadSequenceNumberInvalid);
        m_lastReceivedSequence = sequence;
        m_haveReceivedSequence = true;

        const OpcUa_Byte* body = c.data + d.position();
        const size_t bodyLen = bodyEnd - d.position();
        // The one place where a chunk finds its request.
        const AwaitedRequest* awaited = m_awaited.find(chunkRequestId);
        if (isOpen) {
            if (!awaited || awaited->kind != RequestKind::Token) return broken(OpcUa_BadTcpMessageTypeInvalid);
            const Clock::time_point requestedAt = awaited->sentAt;
            m_awaited.remove(chunkRequestId);
            what = Received::Token;
            return takeToken(body, bodyLen, requestedAt);
        }
        if (awaited && awaited->kind == RequestKind::Token) return broken(OpcUa_BadTcpMessageTypeInvalid);
        const bool wanted = awaited && awaited->kind == taking && awaited->answerType == respDesc;
        if (m_incoming && m_incoming->requestId != chunkRequestId) {
            // Chunks of another message before the last of the one begun: the one begun can never be whole.
            if (m_incoming->kept) return broken(OpcUa_BadTcpMessageTypeInvalid);
            endIncoming();
        }
        if (!m_incoming) {
            m_incoming.emplace();
            m_incoming->requestId = chunkRequestId;
            m_incoming->kept = wanted;
        }
        if (!wanted) {
            // A late answer to an abandoned request, or the posted request's answer met by another receive (or
            // begun in a collection and met by a call now). The posted request's answer is kept or dropped
            // whole: once one of its chunks is skipped, its rest must never be taken for a whole answer.
            if (awaited || m_incoming->kept) giveUp(chunkRequestId);
            // A server that streams chunks of answers given up does not hold the receive past its deadline.
            if (c.header.chunkType == 'C') {
                if (deadline.expired()) return OpcUa_BadTimeout;
                continue;
            }
            endIncoming();
            what = Received::Skipped;
            return OpcUa_Good;
        }
        if (c.header.chunkType == 'A') {
            m_awaited.remove(chunkRequestId);
            endIncoming();
            what = Received::Answer;
            OpcUa_StatusCode err = OpcUa_BadTcpInternalError;
            UaString reason;
            decodeError(body, bodyLen, err, reason);
            return OpcUa_IsBad(err) ? err : OpcUa_BadTcpInternalError;
        }
        IncomingMessage& message = *m_incoming;
        ++message.chunkCount;
        message.size += bodyLen;
        if ((ours.maxChunkCount != 0 && message.chunkCount > ours.maxChunkCount) ||
            (ours.maxMessageSize != 0 && message.size > ours.maxMessageSize))
            return broken(OpcUa_BadTcpMessageTooLarge);
        const bool last = c.header.chunkType == 'F';
        if (last) {
            what = Received::Answer;
            m_awaited.remove(chunkRequestId);
        }
        if (!message.tooLarge && last && m_message.empty()) {
            // The usual answer of one chunk is decoded where it lies.
            endIncoming();
            AnswerCharge charge;
            return decodeBody(body, bodyLen, *respDesc, resp, charge);
        }
        if (!message.tooLarge && !growMessage(bodyLen)) {
            message.tooLarge = true;
            std::vector<OpcUa_Byte>().swap(m_message);
        }
        if (!message.tooLarge) m_message.insert(m_message.end(), body, body + bodyLen);
        if (!last) continue;
        if (message.tooLarge) {
            endIncoming();
            return OpcUa_BadResponseTooLarge;
        }
        AnswerCharge charge;
        const OpcUa_StatusCode decoded = decodeBody(m_message.data(), m_message.size(), *respDesc, resp, charge);
        endIncoming();
        return decoded;
    }
}

bool SecureChannel::growMessage(size_t bodyLen) {
    const size_t needed = m_message.size() + bodyLen;
    const size_t capacity = m_message.capacity();
    if (needed <= capacity) return true;
    // Grown by doubling as a vector would, up to the largest message, but each step taken from the bound first.
    const size_t largest = m_connection.ourLimits().maxMessageSize;
    size_t grown = 2 * capacity;
    if (largest != 0) grown = std::min(grown, largest);
    grown = std::max(grown, needed);
    if (!m_incoming->buffer) m_incoming->buffer.emplace();
    if (!m_incoming->buffer->takeBuffer(grown - capacity)) return false;
    m_message.reserve(grown);
    return true;
}

void SecureChannel::endIncoming() {
    m_incoming.reset();
    m_message.clear();
    // A buffer that grew past an ordinary message is freed once its message is done, whichever way that ends.
    ReleaseIfLarge<std::vector<OpcUa_Byte>> release{m_message};
}

void SecureChannel::giveUp(OpcUa_UInt32 requestId) {
    m_awaited.remove(requestId);
    if (m_incoming && m_incoming->requestId == requestId && m_incoming->kept) {
        // What has come of its answer goes now; the rest is skipped as it comes.
        m_incoming->kept = false;
        m_incoming->tooLarge = false;
        m_incoming->buffer.reset();
        m_message.clear();
        ReleaseIfLarge<std::vector<OpcUa_Byte>> release{m_message};
    }
}

OpcUa_StatusCode SecureChannel::decodeBody(const OpcUa_Byte* data, size_t len, const codec::StructDescription& respDesc,
                                           void* resp, AnswerCharge& charge) {
    codec::DecodeLimits limits;
    limits.memoryBudget = decodeBudget(len);
    limits.reserve = &charge;
    codec::BinaryDecoder d(data, len, limits);
    // The whole message has arrived: a response that the answers of all sessions leave no room for fails alone,
    // the channel goes on.
    auto failed = [&] { return charge.refused() ? OpcUa_BadResponseTooLarge : broken(d.status()); };
    UaNodeId typeId;
    if (!codec::decode(d, typeId)) return failed();
    if (typeId == UaNodeId(respDesc.binaryEncodingId, 0)) {
        if (!codec::decodeStruct(d, respDesc, resp)) return failed();
        charge.keep();
        return OpcUa_Good;
    }
    if (typeId == UaNodeId(kServiceFaultId, 0)) {
        services::ServiceFault fault;
        if (!codec::decodeValue(d, fault)) return failed();
        const OpcUa_StatusCode result = fault.ResponseHeader_.ServiceResult;
        return OpcUa_IsBad(result) ? result : OpcUa_BadUnknownResponse;
    }
    return broken(OpcUa_BadUnknownResponse);
}

OpcUa_StatusCode SecureChannel::post(const codec::StructDescription& reqDesc, const void* req,
                                     const codec::StructDescription& respDesc, const Deadline& deadline) {
    if (!m_connection.isOpen()) return OpcUa_BadConnectionClosed;
    if (const AwaitedRequest* earlier = m_awaited.ofKind(RequestKind::Posted)) giveUp(earlier->id);
    OpcUa_UInt32 requestId = 0;
    return sendRequest(reqDesc, req, RequestKind::Posted, respDesc, deadline, requestId);
}

OpcUa_StatusCode SecureChannel::sendRequest(const codec::StructDescription& reqDesc, const void* req,
                                            RequestKind kind, const codec::StructDescription& respDesc,
                                            const Deadline& deadline, OpcUa_UInt32& requestId) {
    requestId = m_awaited.nextId();
    const Clock::time_point sentAt = Clock::now();
    const OpcUa_StatusCode s = encodeAndSend("MSG", reqDesc, req, requestId, deadline);
    if (s == OpcUa_BadRequestTooLarge) return s;  // refused before anything went out: the channel goes on
    if (s != OpcUa_Good) return broken(s);
    m_lastRequestSent = sentAt;
    m_awaited.add({requestId, kind, &respDesc, sentAt});
    return OpcUa_Good;
}

OpcUa_StatusCode SecureChannel::collectAnswers(const codec::StructDescription& respDesc, void* resp,
                                               const Deadline& deadline, bool* collected) {
    *collected = false;
    // A server that sends answer after answer to requests given up long ago must not hold the caller (the
    // keep-alive thread) for good: the rest waits for the next collection.
    for (int messages = 0; messages < kMostCollectedMessages && m_connection.isOpen() &&
                           (awaitsPosted() || awaitsRenewal()) && m_connection.hasIncoming();
         ++messages) {
        Received what = Received::Nothing;
        const OpcUa_StatusCode s = receiveMessage(RequestKind::Posted, &respDesc, resp, deadline, what);
        if (what == Received::Answer) {
            *collected = true;
            return s;
        }
        // The rest of a message has not come yet: it is awaited still, and taken by a later receive.
        if (s == OpcUa_BadTimeout) return OpcUa_Good;
        if (s != OpcUa_Good) return s;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode SecureChannel::call(const codec::StructDescription& reqDesc, const void* req,
                                     const codec::StructDescription& respDesc, void* resp, const Deadline& deadline) {
    if (!m_connection.isOpen()) return OpcUa_BadConnectionClosed;
    if (tokenDue()) {
        // The old token serves until the renewal's answer comes, unless its lifetime is over.
        OpcUa_StatusCode s = postRenewal(deadline, static_cast<OpcUa_UInt32>(deadline.remainingMs()));
        if (s == OpcUa_Good && tokenExpired()) s = awaitToken(deadline);
        if (s != OpcUa_Good) return s;
    }
    OpcUa_UInt32 requestId = 0;
    OpcUa_StatusCode s = sendRequest(reqDesc, req, RequestKind::Call, respDesc, deadline, requestId);
    if (s != OpcUa_Good) return s;
    s = receive(respDesc, resp, deadline);
    // Answered, or given up at the deadline: an answer that comes later is skipped.
    giveUp(requestId);
    return s;
}

}  // namespace uastack
