#pragma once
// A scripted opc.tcp server on 127.0.0.1 for the failure paths that a real server does not produce: it serves
// one connection at a time on its own thread (the next one once the client has closed the last), answering
// Hello and OpenSecureChannel correctly if asked to (a renewal gets the next token id), then hands each later
// request (put together from its chunks) to a script that sends whatever bytes the test wants. Given a
// credential it also serves signed and encrypted channels: it opens the client's chunks and secures the script's
// answers (one chunk each).
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uastack/FakeChannelSecurity.h"
#include "uastack/codec/StructCodec.h"
#include "uastack/services/Messages.h"
#include "uastack/types/UaPrimitives.h"

namespace pdtest {

// A service message as a script answers it: its binary encoding id, then the message.
template <class T>
std::vector<OpcUa_Byte> encodeMessage(const T& message) {
    std::vector<OpcUa_Byte> body;
    uastack::codec::BinaryEncoder e(body);
    uastack::codec::encode(e, UaNodeId(T::description().binaryEncodingId, 0));
    uastack::codec::encodeValue(e, message);
    return body;
}

// A Read of one node's value, as a script's client sends it.
inline uastack::services::ReadRequest readOf(OpcUa_UInt32 nodeId) {
    uastack::services::ReadRequest req;
    UaReadValueId node;
    node.NodeId = UaNodeId(nodeId, 0);
    node.AttributeId = OpcUa_Attributes_Value;
    req.NodesToRead.push_back(node);
    return req;
}

struct FakeRequest {
    OpcUa_UInt32 requestId = 0;
    OpcUa_UInt32 tokenId = 0;        // the token the request was secured with
    OpcUa_UInt32 requestTypeId = 0;  // binary encoding id of the request
    int connection = 0;              // 1 for the first connection, 2 for the next, ...
    std::string policyUri;           // the channel's security policy; empty on a channel without security
    std::vector<OpcUa_Byte> body;    // the request after its type id
};

class FakeServer {
public:
    enum class Mode {
        Silent,        // accept the connection, never answer
        GarbageHello,  // answer Hello with bytes that are no opc.tcp message
        Scripted       // Hello and OpenSecureChannel answered, then the script answers each request
    };
    // The script returns the bytes to send for a request (empty: send nothing and stop; noAnswer(): send nothing
    // now and serve the next request).
    using Script = std::function<std::vector<OpcUa_Byte>(const FakeRequest&, OpcUa_UInt32& nextSequence)>;

    // Changes the OpenSecureChannel response before it is sent; channelId is the id in the chunk header. On a
    // secured channel the token's keys come from the server nonce that the response carries then.
    using OpenHook = std::function<void(uastack::services::OpenSecureChannelResponse&, OpcUa_UInt32& channelId)>;

    // Bytes sent in front of the answer to a renewal (a channel without security only); noAnswer(): the renewal
    // is not answered.
    using BeforeRenewal = std::function<std::vector<OpcUa_Byte>()>;

    FakeServer(Mode mode, Script script = nullptr, OpenHook openHook = nullptr,
               std::optional<FakeServerCredential> credential = std::nullopt, BeforeRenewal beforeRenewal = nullptr);
    ~FakeServer();
    int port() const { return m_port; }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    // True once a client has connected.
    bool accepted() const { return m_accepted; }
    // Connections accepted so far.
    int connections() const { return m_connections; }
    // The request id of the last OpenSecureChannel answered (issue or renewal).
    OpcUa_UInt32 lastOpenRequestId() const { return m_lastOpenRequestId; }
    // The TimeoutHint of the last OpenSecureChannel answered.
    OpcUa_UInt32 lastOpenTimeoutHint() const { return m_lastOpenTimeoutHint; }
    // True once the client has closed the connection (seen by the server thread).
    bool clientClosed() const { return m_clientClosed; }
    // Waits (bounded) for the client to close the connection.
    bool waitClientClosed(int timeoutMs) const;

    static const std::vector<OpcUa_Byte>& noAnswer();

    static constexpr OpcUa_UInt32 kChannelId = 7;
    static constexpr OpcUa_UInt32 kTokenId = 1;

    // The body in as many MSG chunks as it takes to keep each within the client's smallest receive buffer
    // (8192 bytes), sequence numbers counted on; for answers on a channel without security that a single chunk
    // cannot carry.
    static std::vector<OpcUa_Byte> msgChunks(const std::vector<OpcUa_Byte>& body, OpcUa_UInt32 requestId,
                                             OpcUa_UInt32& sequence);
    // Builds one MSG chunk with the given body (type id and structure already encoded).
    static std::vector<OpcUa_Byte> msgChunk(const std::vector<OpcUa_Byte>& body, OpcUa_UInt32 requestId,
                                            OpcUa_UInt32 sequence, char chunkType = 'F',
                                            OpcUa_UInt32 channelId = kChannelId, OpcUa_UInt32 tokenId = kTokenId);

private:
    void run();

    void serve(int fd, int connection);
    // Answers an OpenSecureChannel request (issue or renew) with a token of this id. On a secured channel the
    // request is opened and the answer secured; false when the request does not open.
    bool answerOpen(int fd, std::vector<OpcUa_Byte>& msg, OpcUa_UInt32& sequence, OpcUa_UInt32 tokenId,
                    FakeChannelSecurity* security);

    Mode m_mode;
    Script m_script;
    OpenHook m_openHook;
    BeforeRenewal m_beforeRenewal;
    std::optional<FakeServerCredential> m_credential;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clientClosed{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<int> m_connections{0};
    std::atomic<OpcUa_UInt32> m_lastOpenRequestId{0};
    std::atomic<OpcUa_UInt32> m_lastOpenTimeoutHint{0};
    std::thread m_thread;
};

}  // namespace pdtest
