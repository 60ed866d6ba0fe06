#pragma once
// A client secure channel over one opc.tcp connection: OpenSecureChannel (issue, and renew once 75% of the
// token lifetime has passed), request/response exchange with chunking both ways within the negotiated limits,
// CloseSecureChannel.
//
// Not thread-safe: the owner serialises calls (the session holds a mutex around each exchange). A response is
// matched to its request by request id; responses to requests that timed out earlier, or that were posted without
// waiting, are skipped when they arrive. A renewal is sent without waiting for its answer: the old token serves
// until the answer comes, and whichever receive meets the answer first (a call's, a collection's) takes the new
// token into use. Any protocol violation or undecodable message closes the channel, so the next call fails at once.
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
    // Closes the connection without a word, for a server that stopped answering.
    void drop() { m_connection.close(); }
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

    // Sends a request without waiting for its response (one such request at a time): its response is taken by
    // collectAnswers once it has come, or skipped by the next exchange that receives first. Statuses as call's
    // sending part; the channel is closed unless it is Good or BadRequestTooLarge.
    OpcUa_StatusCode post(const codec::StructDescription& reqDesc, const void* req, const Deadline& deadline);
    template <class Req>
    OpcUa_StatusCode post(const Req& req, const Deadline& deadline) {
        return post(Req::description(), &req, deadline);
    }
    // True while the response of the posted request has been neither collected nor skipped.
    bool awaitsPosted() const { return m_postedRequestId != 0; }
    // Asks for the token's renewal without waiting for the answer. Statuses as post's; the channel is closed on
    // failure.
    OpcUa_StatusCode postRenewal(const Deadline& deadline);
    // True while a renewal awaits its answer.
    bool awaitsRenewal() const { return m_tokenRequestId != 0; }
    // When the oldest request that still awaits its answer (the posted one, a renewal) was sent; max() when none.
    Clock::time_point oldestUnanswered() const;
    // Takes the answers that have begun to arrive, without waiting for any that has not: a renewal's (its token
    // taken into use) and the posted request's (decoded into resp; *collected true). A message that has begun to
    // arrive is waited for until the deadline; a posted answer not whole by then is given up (BadTimeout, channel
    // kept). Good when nothing failed, also when nothing had come; otherwise the statuses of call.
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

private:
    // What one receiveMessage took: nothing whole, the answer looked for, a renewal's answer, or an answer skipped.
    enum class Received { Nothing, Answer, Token, Skipped };

    // Sends OpenSecureChannel (issue or renew); its answer is taken by whichever receive meets it.
    OpcUa_StatusCode requestToken(bool renew, const Deadline& deadline);
    // Receives until the token request has its answer; a time-out closes the channel.
    OpcUa_StatusCode awaitToken(const Deadline& deadline);
    // The answer to the token request: checked, and its token taken into use.
    OpcUa_StatusCode takeToken(const OpcUa_Byte* body, size_t len);
    // A token request that failed: a renewal's failure is traced; the channel is closed.
    OpcUa_StatusCode tokenFailed(OpcUa_StatusCode status);
    // Sends a service request under the next request id. Statuses as call's sending part; the channel is closed
    // unless it is Good or BadRequestTooLarge.
    OpcUa_StatusCode sendRequest(const codec::StructDescription& reqDesc, const void* req, const Deadline& deadline,
                                 OpcUa_UInt32& requestId);
    OpcUa_StatusCode encodeAndSend(const char* type, const codec::StructDescription& desc, const void* body,
                                   OpcUa_UInt32 requestId, const Deadline& deadline);
    // Receives until the answer to requestId has come (token answers taken on the way, other answers skipped).
    OpcUa_StatusCode receive(OpcUa_UInt32 requestId, const codec::StructDescription& respDesc, void* resp,
                             const Deadline& deadline);
    // Receives one whole message: the answer to requestId (0: none is looked for) decoded into resp, the token
    // request's answer, or an answer to another request, skipped.
    OpcUa_StatusCode receiveMessage(OpcUa_UInt32 requestId, const codec::StructDescription* respDesc, void* resp,
                                    const Deadline& deadline, Received& what);
    OpcUa_StatusCode decodeBody(const OpcUa_Byte* data, size_t len, const codec::StructDescription& respDesc,
                                void* resp, AnswerCharge& charge);
    // Makes room in m_message for the next chunk's body, taken from the answers' bound first; false when the
    // bound leaves no room.
    bool growMessage(size_t bodyLen, AnswerCharge& charge);
    bool tokenDue() const;
    bool tokenExpired() const;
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
    Clock::time_point m_postedAt;
    OpcUa_UInt32 m_tokenRequestId = 0;  // 0 when no OpenSecureChannel awaits its response
    bool m_tokenRenewal = false;        // the awaited OpenSecureChannel renews (rather than issues) the token
    Clock::time_point m_tokenRequestedAt;
    Clock::time_point m_lastRequestSent;
    OpcUa_UInt32 m_sendSequence = 1;
    OpcUa_UInt32 m_lastReceivedSequence = 0;
    bool m_haveReceivedSequence = false;
    codec::SendBuffer m_tx;             // reused for every message sent
    codec::SendBuffer m_chunks;         // reused when a message needs several chunks
    std::vector<OpcUa_Byte> m_message;  // reassembly of multi-chunk responses
};

}  // namespace uastack
