/*
 * Runs the fake opc.tcp server. The constructor binds a kernel-chosen loopback port and starts
 * run() on its own thread; run() accepts one connection at a time and hands it to serve(). serve()
 * reads the Hello and then, by mode, sends garbage, nothing, or an Acknowledge followed by the
 * OpenSecureChannel answer built by answerOpen(). In the scripted mode it then loops over the
 * client's chunks, joins intermediate chunks into one request, passes each finished request to the
 * script and sends back the answer. The destructor sets m_stop, and every blocking loop here polls
 * it at least every 50 ms so the thread can be joined. The atomic members are the state the test
 * thread reads.
 */
#include "uastack/FakeServer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "uastack/codec/StructCodec.h"
#include "uastack/services/Messages.h"

namespace pdtest {

using namespace uastack;

namespace {

// Reads exactly len bytes unless the server is stopping or the client closes; polls so that stop is seen.
bool readExact(int fd, OpcUa_Byte* out, size_t len, const std::atomic<bool>& stop) {
    size_t got = 0;
    while (got < len) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms poll bounds how long a stop request waits. Stop is checked after every poll,
        // even one that found data, so a pending stop wins over unread bytes.
        int n = poll(&p, 1, 50);
        if (stop) return false;
        if (n <= 0) continue;
        ssize_t r = recv(fd, out + got, len - got, 0);
        // recv returns 0 when the peer has closed and a negative value on error; both end the read
        // as a failure.
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool readMessage(int fd, std::vector<OpcUa_Byte>& msg, const std::atomic<bool>& stop) {
    // The first 8 bytes are the 3-byte message type, the chunk type and the 4-byte total size,
    // which includes these 8 bytes.
    msg.assign(8, 0);
    if (!readExact(fd, msg.data(), 8, stop)) return false;
    OpcUa_UInt32 size;
    std::memcpy(&size, msg.data() + 4, 4);
    // A size below the header or above 16 MiB (1 << 24) is refused before any resize, so a bogus
    // length cannot make the server allocate a huge buffer. A size of exactly 8 reads no body.
    if (size < 8 || size > (1u << 24)) return false;
    msg.resize(size);
    return readExact(fd, msg.data() + 8, size - 8, stop);
}

void sendAll(int fd, const std::vector<OpcUa_Byte>& data) {
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. On a failed or
        // zero-byte send the rest of the data is dropped without any report.
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

void put32(std::vector<OpcUa_Byte>& b, OpcUa_UInt32 v) {
    OpcUa_Byte x[4];
    std::memcpy(x, &v, 4);
    b.insert(b.end(), x, x + 4);
}

}  // namespace

FakeServer::FakeServer(Mode mode, Script script, OpenHook openHook, std::optional<FakeServerCredential> credential,
                       BeforeRenewal beforeRenewal)
    : m_mode(mode),
      m_script(std::move(script)),
      m_openHook(std::move(openHook)),
      m_beforeRenewal(std::move(beforeRenewal)),
      m_credential(std::move(credential)) {
    // The address is zeroed, so its port is 0 and the kernel picks a free one. getsockname reads
    // the chosen port back for port() and url().
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listen, 4);
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // The thread is started last, after every member that run() reads has been set.
    m_thread = std::thread([this] { run(); });
}

FakeServer::~FakeServer() {
    // Setting m_stop makes every poll loop on the thread return within about 50 ms, so join() does
    // not hang on a client that stays connected.
    m_stop = true;
    m_thread.join();
    close(m_listen);
}

bool FakeServer::waitClientClosed(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_clientClosed) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling a flag set by the server thread
    }
    return true;
}

const std::vector<OpcUa_Byte>& FakeServer::noAnswer() {
    // Script results are compared with this vector by value. A script returning exactly these four
    // bytes means: send nothing for this request and keep serving.
    static const std::vector<OpcUa_Byte> none = {'N', 'O', 'N', 'E'};  // no message of the protocol
    return none;
}

std::vector<OpcUa_Byte> FakeServer::msgChunk(const std::vector<OpcUa_Byte>& body, OpcUa_UInt32 requestId,
                                             OpcUa_UInt32 sequence, char chunkType, OpcUa_UInt32 channelId,
                                             OpcUa_UInt32 tokenId) {
    std::vector<OpcUa_Byte> out = {'M', 'S', 'G', static_cast<OpcUa_Byte>(chunkType)};
    // The header is 24 bytes: type and chunk type (4), size (4), channel id, token id, sequence
    // number and request id (4 each). That is why the size is 24 plus the body.
    put32(out, static_cast<OpcUa_UInt32>(24 + body.size()));
    put32(out, channelId);
    put32(out, tokenId);
    put32(out, sequence);
    put32(out, requestId);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<OpcUa_Byte> FakeServer::msgChunks(const std::vector<OpcUa_Byte>& body, OpcUa_UInt32 requestId,
                                              OpcUa_UInt32& sequence) {
    // Each chunk carries at most 8192 - 24 = 8168 body bytes, so header and body together stay
    // within 8192. For example, a 20000-byte body becomes pieces of 8168, 8168 and 3664 bytes,
    // sent as C, C and F chunks with consecutive sequence numbers.
    constexpr size_t kPiece = 8192 - 24;
    std::vector<OpcUa_Byte> out;
    // The at == 0 condition gives an empty body one pass, which yields a single empty F chunk. The
    // break after the final piece ends the loop in every case.
    for (size_t at = 0; at < body.size() || at == 0; at += kPiece) {
        const size_t end = std::min(body.size(), at + kPiece);
        const std::vector<OpcUa_Byte> piece(body.begin() + long(at), body.begin() + long(end));
        const std::vector<OpcUa_Byte> chunk = msgChunk(piece, requestId, sequence++, end == body.size() ? 'F' : 'C');
        out.insert(out.end(), chunk.begin(), chunk.end());
        if (end == body.size()) break;
    }
    return out;
}

void FakeServer::run() {
    // Counted here and passed to serve(), so FakeRequest.connection numbers the connections 1, 2
    // and so on.
    int connection = 0;
    while (!m_stop) {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // fd is still negative here only when stopping, because a failed accept leaves the inner
        // loop polling again.
        if (fd < 0) return;
        m_accepted = true;
        ++m_connections;
        serve(fd, ++connection);
        close(fd);
    }
}

bool FakeServer::answerOpen(int fd, std::vector<OpcUa_Byte>& msg, OpcUa_UInt32& sequence, OpcUa_UInt32 tokenId,
                            FakeChannelSecurity* security) {
    // Asymmetric header of the request: policy URI, certificate, thumbprint (all short for None).
    codec::BinaryDecoder header(msg.data() + 12, msg.size() - 12);
    UaString policy;
    UaByteString cert, thumb;
    codec::decode(header, policy);
    codec::decode(header, cert);
    codec::decode(header, thumb);
    // securedFrom is where the sequence header begins: 12 bytes (8 of header, 4 of channel id)
    // plus the three decoded header fields. The asymmetric open covers everything from there on.
    const size_t securedFrom = 12 + header.position();
    // Only the first OPN on a connection calls begin(); a renewal keeps the policy and certificate
    // taken then. If begin() fails, secured stays false and the exchange goes on as security None.
    if (security && !security->secured()) security->begin(policy.str(), cert);
    const bool secured = security && security->secured();
    // A request that does not open makes answerOpen return false, and the caller then stops
    // serving the chunks.
    if (secured && !security->openAsymmetric(msg, securedFrom)) return false;
    codec::BinaryDecoder d(msg.data() + securedFrom, msg.size() - securedFrom);
    OpcUa_UInt32 seq = 0, requestId = 0;
    d.readLE(seq);
    d.readLE(requestId);
    // Recorded before the body is decoded, so lastOpenRequestId() is set even if decoding the
    // request fails.
    m_lastOpenRequestId = requestId;
    UaNodeId requestType;
    services::OpenSecureChannelRequest req;
    codec::decode(d, requestType);
    codec::decodeValue(d, req);
    m_lastOpenTimeoutHint = req.Header.TimeoutHint;
    services::OpenSecureChannelResponse resp;
    resp.SecurityToken.ChannelId = kChannelId;
    resp.SecurityToken.TokenId = tokenId;
    resp.SecurityToken.CreatedAt = UaDateTime::now();
    resp.SecurityToken.RevisedLifetime = 600000;
    // The nonce has the policy's length unless the open hook below replaces it.
    if (secured) resp.ServerNonce = security->newServerNonce();
    OpcUa_UInt32 channelId = kChannelId;
    // The hook runs after the nonce is set and before encoding, so a nonce it changes is both sent
    // and used for deriveKeys below. A changed channelId alters only the chunk header, not the
    // token's ChannelId, which stays kChannelId.
    if (m_openHook) m_openHook(resp, channelId);
    // The four zero bytes reserve the size field, which is patched once the whole message has been
    // encoded.
    std::vector<OpcUa_Byte> out = {'O', 'P', 'N', 'F', 0, 0, 0, 0};
    codec::BinaryEncoder e(out);
    e.writeUInt32(channelId);
    codec::encode(e, policy);
    codec::encode(e, secured ? security->certificate() : UaByteString());
    codec::encode(e, secured ? security->clientThumbprint() : UaByteString());
    const size_t answerSecuredFrom = out.size();
    e.writeUInt32(sequence++);
    e.writeUInt32(requestId);
    codec::encode(e, UaNodeId(449, 0));
    codec::encodeValue(e, resp);
    // The size is patched before securing, so secureAsymmetric receives the unsecured length.
    e.patchUInt32(4, static_cast<OpcUa_UInt32>(out.size()));
    if (secured) {
        // The answer is secured before the keys are derived. The mode and keys come from this
        // request, so a renewal sets keys for its new token while the previous token's keys stay
        // in the map.
        if (!security->secureAsymmetric(out, answerSecuredFrom)) return false;
        security->setEncrypted(req.SecurityMode == OpcUa_MessageSecurityMode_SignAndEncrypt);
        security->deriveKeys(tokenId, req.ClientNonce, resp.ServerNonce);
    }
    sendAll(fd, out);
    return true;
}

void FakeServer::serve(int fd, int connection) {
    std::vector<OpcUa_Byte> msg;
    bool alive = readMessage(fd, msg, m_stop);  // Hello
    // Twelve bytes whose size field says 12 but whose type is not an opc.tcp message type.
    if (alive && m_mode == Mode::GarbageHello) {
        sendAll(fd, std::vector<OpcUa_Byte>{'X', 'Y', 'Z', 'F', 12, 0, 0, 0, 1, 2, 3, 4});
    } else if (alive && m_mode == Mode::Scripted) {
        std::vector<OpcUa_Byte> ack = {'A', 'C', 'K', 'F'};
        // An 8-byte header plus five UInt32 fields makes the 28 bytes declared.
        put32(ack, 28);
        for (OpcUa_UInt32 v : {0u, 65536u, 65536u, 16777216u, 0u}) put32(ack, v);
        sendAll(fd, ack);
        // One sequence counter serves the whole connection. answerOpen advances it, and so does
        // the script through its nextSequence reference.
        OpcUa_UInt32 sequence = 1;
        OpcUa_UInt32 tokenId = kTokenId;
        std::optional<FakeChannelSecurity> security;
        if (m_credential) security.emplace(*m_credential);
        // Without a credential, channel stays null and every later step treats the connection as
        // security None.
        FakeChannelSecurity* channel = security ? &*security : nullptr;
        alive = readMessage(fd, msg, m_stop) && answerOpen(fd, msg, sequence, tokenId, channel);  // OpenSecureChannel
        // Fixed after the first open, so a later renewal cannot switch the connection between
        // secured and plain.
        const bool secured = channel && channel->secured();
        std::vector<OpcUa_Byte> earlierChunks;  // bodies of the chunks before a request's final one
        while (alive && readMessage(fd, msg, m_stop)) {
            // A CLO chunk ends request serving, but the connection still passes to the drain loop
            // below, which waits for the client to close.
            if (std::memcmp(msg.data(), "CLO", 3) == 0) break;
            if (std::memcmp(msg.data(), "OPN", 3) == 0) {  // a renewal: the next token
                if (m_beforeRenewal) {
                    const std::vector<OpcUa_Byte> before = m_beforeRenewal();
                    // When beforeRenewal returns noAnswer(), the renewal is skipped entirely and
                    // the client gets no response to it.
                    if (before == noAnswer()) continue;
                    sendAll(fd, before);
                }
                if (!answerOpen(fd, msg, sequence, ++tokenId, channel)) break;
                continue;
            }
            // Every chunk, including intermediate C chunks, is opened on its own before its body
            // is kept. A chunk that does not open ends serving.
            if (secured && !channel->openSymmetric(msg)) break;
            if (msg[3] == 'C') {
                // Only the bytes after an intermediate chunk's 24-byte header are kept, to be
                // spliced in front of the final chunk's body.
                earlierChunks.insert(earlierChunks.end(), msg.begin() + 24, msg.end());
                continue;
            }
            if (!earlierChunks.empty()) {
                // The final chunk's header stays at the front, so the token id and request id read
                // below come from that final chunk.
                msg.insert(msg.begin() + 24, earlierChunks.begin(), earlierChunks.end());
                // Tests measure the heap after a large request: the server keeps nothing of it.
                std::vector<OpcUa_Byte>().swap(earlierChunks);
            }
            FakeRequest req;
            req.connection = connection;
            if (secured) req.policyUri = channel->policyUri();
            // The token id sits at offset 12 and the request id at offset 20; the sequence number
            // lies between them at 16.
            std::memcpy(&req.tokenId, msg.data() + 12, 4);
            std::memcpy(&req.requestId, msg.data() + 20, 4);
            codec::BinaryDecoder d(msg.data() + 24, msg.size() - 24);
            UaNodeId type;
            codec::decode(d, type);
            req.requestTypeId = type.identifierNumeric();
            // The body excludes the type id just decoded, so a script can decode the request
            // structure directly.
            req.body.assign(d.current(), d.current() + d.remaining());
            // The request now lives in req.body, so msg is released before the script runs.
            std::vector<OpcUa_Byte>().swap(msg);
            std::vector<OpcUa_Byte> answer = m_script ? m_script(req, sequence) : std::vector<OpcUa_Byte>();
            if (answer == noAnswer()) continue;
            // An empty answer, or one that cannot be secured, ends serving. secureSymmetric reads
            // the token id from the answer's own header, so the script chooses the keys through
            // the token id it writes.
            if (answer.empty() || (secured && !channel->secureSymmetric(answer))) break;
            sendAll(fd, answer);
        }
    }
    // Wait for the client to close its end (or for the test to end).
    OpcUa_Byte sink[4096];
    // Every mode ends here, Silent included, and the drain loop also runs after a script stops.
    // Input is read and discarded until the client closes its end, which clientClosed() then
    // reports, or until the server stops.
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        // A recv of 0, or an error, counts as the client having closed.
        if (recv(fd, sink, sizeof sink, 0) <= 0) {
            m_clientClosed = true;
            break;
        }
    }
}

}  // namespace pdtest
