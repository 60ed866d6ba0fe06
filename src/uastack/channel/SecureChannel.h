#pragma once
// A client secure channel over one opc.tcp connection: OpenSecureChannel (issue, and renew once 75% of the
// token lifetime has passed, checked before each request), request/response exchange with chunking both ways
// within the negotiated limits, CloseSecureChannel.
//
// Not thread-safe: the owner serialises calls (the session holds a mutex around each exchange). A response is
// matched to its request by request id; responses to requests that timed out earlier, or that were posted without
// waiting, are skipped when they arrive, also while a renewal waits for its answer. Any protocol violation or
// undecodable message closes the channel, so the next call fails at once.
#include <memory>
#include <string>
#include <vector>

#include "uastack/channel/AnswerBytes.h"
#include "uastack/channel/ChannelSecurity.h"
#include "uastack/codec/StructCodec.h"
#include "uastack/transport/TcpConnection.h"

namespace uastack {

// Memory the decoding of a received message of this length may allocate: 16 times its length plus 1 MiB.
size_t decodeBudget(size_t messageLength);

struct SecureChannelSettings {
    std::string endpointUrl;
    ChannelSecurityConfig security;
    OpcUa_UInt32 requestedLifetimeMs = 3600000;
    TcpLimits limits;
};

class SecureChannel {
public:
    SecureChannel();
    ~SecureChannel();

    // Connects, says Hello and opens the channel, all within the deadline. A policy the stack does not implement
    // fails with BadSecurityPolicyRejected before anything is sent.
    OpcUa_StatusCode open(const SecureChannelSettings& settings, const Deadline& deadline);
    // Sends CloseSecureChannel (best effort) and closes the connection.
    void close();
    bool isOpen() const { return m_connection.isOpen(); }

    // One service exchange. Good with resp decoded; the ServiceResult of a ServiceFault; BadTimeout (channel kept);
    // BadResponseTooLarge when the answers of all sessions leave no room for the response (channel kept, see
    // AnswerBytes); BadConnectionClosed, BadDecodingError, BadTcpMessageTooLarge, BadRequestTooLarge,
    // BadUnknownResponse or the status of an Error message (channel closed except for BadRequestTooLarge).
    OpcUa_StatusCode call(const codec::StructDescription& reqDesc, const void* req,
                          const codec::StructDescription& respDesc, void* resp, const Deadline& deadline);
    template <class Req, class Resp>
    OpcUa_StatusCode call(const Req& req, Resp& resp, const Deadline& deadline) {
        return call(Req::description(), &req, Resp::description(), &resp, deadline);
    }

    // Sends a request without waiting for its response (one such request at a time): its response is taken by
    // collectPosted once it has come, or skipped by the next exchange that receives first. Statuses as call's
    // sending part; the channel is closed unless it is Good or BadRequestTooLarge.
    OpcUa_StatusCode post(const codec::StructDescription& reqDesc, const void* req, const Deadline& deadline);
    template <class Req>
    OpcUa_StatusCode post(const Req& req, const Deadline& deadline) {
        return post(Req::description(), &req, deadline);
    }
    // True while the response of the posted request has been neither collected nor skipped.
    bool awaitsPosted() const { return m_postedRequestId != 0; }
    // The posted request's response when it has begun to arrive (or the connection has ended), with the statuses
    // of call; BadWouldBlock, without waiting, while nothing has come. A response that has begun to arrive is
    // waited for until the deadline (after which it is abandoned, BadTimeout).
    OpcUa_StatusCode collectPosted(const codec::StructDescription& respDesc, void* resp, const Deadline& deadline);
    template <class Resp>
    OpcUa_StatusCode collectPosted(Resp& resp, const Deadline& deadline) {
        return collectPosted(Resp::description(), &resp, deadline);
    }
    // When the token is due for renewal: 75% of its lifetime after it was asked for.
    Clock::time_point renewalDue() const;

    OpcUa_UInt32 channelId() const { return m_channelId; }
    OpcUa_UInt32 tokenId() const { return m_tokenId; }
    OpcUa_UInt32 revisedLifetimeMs() const { return m_lifetimeMs; }
    const TcpLimits& serverLimits() const { return m_connection.serverLimits(); }
    ChannelSecurity* security() const { return m_security.get(); }
    // Renews the token now (tests use it; call() renews by itself when due).
    OpcUa_StatusCode renew(const Deadline& deadline);

private:
    OpcUa_StatusCode openToken(bool renew, const Deadline& deadline);
    OpcUa_StatusCode encodeAndSend(const char* type, const codec::StructDescription& desc, const void* body,
                                   OpcUa_UInt32 requestId, const Deadline& deadline);
    OpcUa_StatusCode receive(bool asymmetric, OpcUa_UInt32 requestId, const codec::StructDescription& respDesc,
                             void* resp, const Deadline& deadline);
    OpcUa_StatusCode decodeBody(const OpcUa_Byte* data, size_t len, const codec::StructDescription& respDesc,
                                void* resp, AnswerCharge& charge);
    // Makes room in m_message for the next chunk's body, taken from the answers' bound first; false when the
    // bound leaves no room.
    bool growMessage(size_t bodyLen, AnswerCharge& charge);
    bool tokenDue() const;
    OpcUa_StatusCode broken(OpcUa_StatusCode status);

    TcpConnection m_connection;
    std::unique_ptr<ChannelSecurity> m_security;
    SecureChannelSettings m_settings;
    UaByteString m_clientNonce;
    OpcUa_UInt32 m_channelId = 0;
    OpcUa_UInt32 m_tokenId = 0;
    OpcUa_UInt32 m_previousTokenId = 0;      // 0 once the server has used the new token
    Clock::time_point m_previousTokenEnd;     // end of the previous token's lifetime
    OpcUa_UInt32 m_receivedChannelId = 0;     // channel id of the last chunk received
    OpcUa_UInt32 m_lifetimeMs = 0;
    Clock::time_point m_tokenStart;
    OpcUa_UInt32 m_nextRequestId = 1;
    OpcUa_UInt32 m_postedRequestId = 0;  // 0 when no posted request awaits its response
    OpcUa_UInt32 m_sendSequence = 1;
    OpcUa_UInt32 m_lastReceivedSequence = 0;
    bool m_haveReceivedSequence = false;
    codec::SendBuffer m_tx;             // reused for every message sent
    codec::SendBuffer m_chunks;         // reused when a message needs several chunks
    std::vector<OpcUa_Byte> m_message;  // reassembly of multi-chunk responses
};

}  // namespace uastack
