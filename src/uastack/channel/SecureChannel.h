#pragma once
// A client secure channel over one opc.tcp connection: OpenSecureChannel (issue, and renew once 75% of the
// token lifetime has passed), request/response exchange with chunking both ways within the negotiated limits,
// CloseSecureChannel.
//
// Not thread-safe: the owner serialises calls (the session holds a mutex around each exchange). The requests
// whose answers are awaited are kept in one table (AwaitedRequests): an answer is matched to its request by
// request id there; answers to requests that timed out earlier, or that were posted and then given up, are
// skipped when they arrive. A renewal is sent without waiting for its answer: the old token serves until the
// answer comes, and whichever receive meets the answer first (a call's, a collection's) takes the new token into
// use. A message is received chunk by chunk, and what has come of it stays with the channel when a receive ends
// before the message is whole: the next receive goes on with it. Any protocol violation or undecodable message
// closes the channel, so the next call fails at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uastack/channel/AnswerBytes.h"
#include "uastack/channel/AwaitedRequests.h"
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

// The message whose chunks are arriving on a channel. It outlives the receive that began it, so that a receive
// ending before the message is whole (its deadline, or a collection that waits for nothing) loses none of it.
struct IncomingMessage {
    OpcUa_UInt32 requestId = 0;
    bool kept = false;      // its chunks are kept for its awaited request; otherwise dropped as they come
    bool tooLarge = false;  // the answers of all sessions leave no room for it: its chunks are read and dropped
    size_t chunkCount = 0;
    size_t size = 0;
    std::optional<AnswerCharge> buffer;  // what the channel's message buffer took from the answers' bound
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
    // Closes the connection without a word, for a server that stopped answering.
    void drop() { closeConnection(); }
    bool isOpen() const { return m_connection.isOpen(); }

    // One service exchange. Good with resp decoded; the ServiceResult of a ServiceFault; BadTimeout (channel kept);
    // BadResponseTooLarge when the answers of all sessions leave no room for the response (channel kept, see
    // AnswerBytes); BadConnectionClosed, BadDecodingError, BadTcpMessageTooLarge, BadRequestTooLarge,
    // BadUnknownResponse or the status of an Error message (channel closed except for BadRequestTooLarge). A token
    // due for renewal is renewed on the way (a failed renewal fails the call); only a token past its lifetime is
    // waited for before the request goes out.
    OpcUa_StatusCode call(const codec::StructDescription& reqDesc, const void* req,
                          const codec::StructDescription& respDesc, void* resp, const Deadline& deadline);
    template <class Req, class Resp>
    OpcUa_StatusCode call(const Req& req, Resp& resp, const Deadline& deadline) {
        return call(Req::description(), &req, Resp::description(), &resp, deadline);
    }

    // Sends a request without waiting for its response (one such request at a time; one still awaited is given
    // up): its response, of type Resp, is taken by collectAnswers once it has come, or skipped by the next
    // exchange that receives first. Statuses as call's sending part; the channel is closed unless it is Good or
    // BadRequestTooLarge.
    OpcUa_StatusCode post(const codec::StructDescription& reqDesc, const void* req,
                          const codec::StructDescription& respDesc, const Deadline& deadline);
    template <class Resp, class Req>
    OpcUa_StatusCode post(const Req& req, const Deadline& deadline) {
        return post(Req::description(), &req, Resp::description(), deadline);
    }
    // True while the response of the posted request has been neither collected nor skipped.
    bool awaitsPosted() const { return m_awaited.awaits(RequestKind::Posted); }
    // Asks for the token's renewal without waiting for the answer, which the server is told is awaited for
    // answerWithinMs. Statuses as post's; the channel is closed on failure.
    OpcUa_StatusCode postRenewal(const Deadline& deadline, OpcUa_UInt32 answerWithinMs);
    // True while a renewal awaits its answer.
    bool awaitsRenewal() const { return m_awaited.awaits(RequestKind::Token); }
    // When the oldest request that still awaits its answer (the posted one, a renewal) was sent; max() when none.
    // A request whose answer has begun to arrive but not ended is still awaited.
    Clock::time_point oldestUnanswered() const { return m_awaited.oldestSent(); }
    // Takes the answers that have come: a renewal's (its token taken into use) and the posted request's (decoded
    // into resp; *collected true). With a deadline already past it waits for nothing: what has come of a message
    // not yet whole stays with the channel, and its request stays awaited. Good when nothing failed, also when
    // nothing or only part of an answer had come; otherwise the statuses of call.
    OpcUa_StatusCode collectAnswers(const codec::StructDescription& respDesc, void* resp, const Deadline& deadline,
                                    bool* collected);
    template <class Resp>
    OpcUa_StatusCode collectAnswers(Resp& resp, const Deadline& deadline, bool* collected) {
        return collectAnswers(Resp::description(), &resp, deadline, collected);
    }
    // When the token is due for renewal: 75% of its lifetime after it was asked for.
    Clock::time_point renewalDue() const;
    // When the last service request went out (the channel's opening before the first).
    Clock::time_point lastRequestSent() const { return m_lastRequestSent; }

    OpcUa_UInt32 channelId() const { return m_channelId; }
    OpcUa_UInt32 tokenId() const { return m_tokenId; }
    OpcUa_UInt32 revisedLifetimeMs() const { return m_lifetimeMs; }
    const TcpLimits& serverLimits() const { return m_connection.serverLimits(); }
    ChannelSecurity* security() const { return m_security.get(); }
    // Renews the token now and waits for the answer (tests use it; call() renews by itself when due).
    OpcUa_StatusCode renew(const Deadline& deadline);
    // Tests use this to bring the request ids near their wrap.
    void setNextRequestIdForTests(OpcUa_UInt32 id) { m_awaited.setNextId(id); }

private:
    // What one receiveMessage took: nothing whole, the answer looked for, a renewal's answer, or an answer skipped.
    enum class Received { Nothing, Answer, Token, Skipped };

    // Sends OpenSecureChannel (issue or renew); its answer is taken by whichever receive meets it.
    OpcUa_StatusCode requestToken(bool renew, const Deadline& deadline, OpcUa_UInt32 answerWithinMs);
    // Receives until the token request has its answer; a time-out closes the channel.
    OpcUa_StatusCode awaitToken(const Deadline& deadline);
    // The answer to the token request sent at requestedAt: checked, and its token taken into use.
    OpcUa_StatusCode takeToken(const OpcUa_Byte* body, size_t len, Clock::time_point requestedAt);
    // A token request that failed: a renewal's failure is traced; the channel is closed.
    OpcUa_StatusCode tokenFailed(OpcUa_StatusCode status);
    // Sends a service request under the next request id and notes it as awaited. Statuses as call's sending part;
    // the channel is closed unless it is Good or BadRequestTooLarge.
    OpcUa_StatusCode sendRequest(const codec::StructDescription& reqDesc, const void* req, RequestKind kind,
                                 const codec::StructDescription& respDesc, const Deadline& deadline,
                                 OpcUa_UInt32& requestId);
    OpcUa_StatusCode encodeAndSend(const char* type, const codec::StructDescription& desc, const void* body,
                                   OpcUa_UInt32 requestId, const Deadline& deadline);
    // Receives until the call's answer has come (token answers taken on the way, other answers skipped).
    OpcUa_StatusCode receive(const codec::StructDescription& respDesc, void* resp, const Deadline& deadline);
    // Receives until one message is whole: the answer to the awaited request of kind `taking` (Call or Posted,
    // of type respDesc) decoded into resp, the token request's answer, or another answer, skipped. BadTimeout
    // with Received::Nothing when the deadline came first.
    OpcUa_StatusCode receiveMessage(RequestKind taking, const codec::StructDescription* respDesc, void* resp,
                                    const Deadline& deadline, Received& what);
    OpcUa_StatusCode decodeBody(const OpcUa_Byte* data, size_t len, const codec::StructDescription& respDesc,
                                void* resp, AnswerCharge& charge);
    // Makes room in m_message for the next chunk's body, taken from the answers' bound first; false when the
    // bound leaves no room.
    bool growMessage(size_t bodyLen);
    // Drops what has come of the incoming message and what it took from the bound.
    void endIncoming();
    // The request is no longer awaited: answered, timed out or skipped. What has come of its answer is dropped,
    // and the rest of it is skipped when it comes.
    void giveUp(OpcUa_UInt32 requestId);
    // Closes the connection; nothing is awaited on it any more, and nothing of a message is kept.
    void closeConnection();
    bool tokenDue() const;
    bool tokenExpired() const;
    OpcUa_StatusCode broken(OpcUa_StatusCode status);

    TcpConnection m_connection;
    std::unique_ptr<ChannelSecurity> m_security;
    SecureChannelSettings m_settings;
    UaByteString m_clientNonce;
    OpcUa_UInt32 m_channelId = 0;
    OpcUa_UInt32 m_tokenId = 0;
    OpcUa_UInt32 m_previousTokenId = 0;      // 0 before the first renewal
    Clock::time_point m_previousTokenEnd;     // until when messages under the previous token are accepted
    OpcUa_UInt32 m_receivedChannelId = 0;     // channel id of the last chunk received
    OpcUa_UInt32 m_lifetimeMs = 0;
    Clock::time_point m_tokenStart;
    AwaitedRequests m_awaited;
    bool m_tokenRenewal = false;  // the awaited OpenSecureChannel renews (rather than issues) the token
    Clock::time_point m_lastRequestSent;
    OpcUa_UInt32 m_sendSequence = 1;
    OpcUa_UInt32 m_lastReceivedSequence = 0;
    bool m_haveReceivedSequence = false;
    codec::SendBuffer m_tx;             // reused for every message sent
    codec::SendBuffer m_chunks;         // reused when a message needs several chunks
    std::optional<IncomingMessage> m_incoming;
    std::vector<OpcUa_Byte> m_message;  // reassembly of multi-chunk responses
};

}  // namespace uastack
