/*
 * Implements the signing (and, in the SignAndEncrypt mode, encrypting) policies: create validates
 * both certificates and the client key, the asymmetric hooks frame and check OpenSecureChannel,
 * and deriveKeys installs the symmetric keys that later chunks are secured and opened with.
 * deriveKeys must succeed before any symmetric chunk is secured or opened; on each renewal, the
 * keys in use become the previous keys.
 */
#include "uastack/channel/SecuritySigned.h"

#include <cstring>

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaMessagePadding.h"
#include "uastack/crypto/UaSecureChunk.h"

namespace uastack {

namespace {
// Sequence number plus request id, which lie inside the signed (and encrypted) part of a chunk.
constexpr size_t kSequenceHeaderSize = 8;

UaBytes toBytes(const UaByteString& s) { return UaBytes(s.bytes().begin(), s.bytes().end()); }
}  // namespace

// Any failure returns before out is assigned, so out keeps what it held.
OpcUa_StatusCode SecuritySigned::create(const UaSecurityPolicy& policy, const ChannelSecurityConfig& config,
                                        std::unique_ptr<ChannelSecurity>& out) {
    std::unique_ptr<SecuritySigned> s(new SecuritySigned(policy, config.securityMode));
    s->m_uri = policy.uri;
    s->m_clientCertificateDer = toBytes(config.clientCertificate);
    s->m_clientCertificate = UaPkiCertificate::fromDER(s->m_clientCertificateDer);
    if (s->m_clientCertificate.isNull()) return OpcUa_BadCertificateInvalid;
    if (config.clientKey.isValid()) {
        s->m_clientKey = config.clientKey;
    } else {
        std::string pem(config.clientPrivateKey.bytes().begin(), config.clientPrivateKey.bytes().end());
        s->m_clientKey = UaPkiRsaKeyPair::fromPEM(pem);
        // The PEM text holds the private key, so the temporary copy is wiped.
        uaSecureWipe(pem);
    }
    if (!s->m_clientKey.isValid()) return OpcUa_BadSecurityChecksFailed;
    if (s->m_clientKey.keySize() < kUaMinAsymmetricKeyBits) return OpcUa_BadCertificatePolicyCheckFailed;
    // The server may send its chain; the header and the thumbprint name only its own certificate.
    const UaBytes chain = toBytes(config.serverCertificate);
    s->m_serverCertificate = UaPkiCertificate::fromDER(chain);
    if (s->m_serverCertificate.isNull()) return OpcUa_BadCertificateInvalid;
    // The stored DER is re-encoded from the parsed certificate, so the header, the thumbprint and
    // the check of the server's answer use only the server's own certificate and none of the rest
    // of the chain.
    s->m_serverCertificateDer = s->m_serverCertificate.toDER();
    s->m_serverKey = s->m_serverCertificate.publicKey();
    if (!s->m_serverKey.isValid()) return OpcUa_BadCertificateInvalid;
    if (s->m_serverKey.keySize() < kUaMinAsymmetricKeyBits) return OpcUa_BadCertificatePolicyCheckFailed;
    out = std::move(s);
    return OpcUa_Good;
}

void SecuritySigned::writeAsymmetricHeader(codec::BinaryEncoder& e) const {
    codec::encode(e, UaString(m_uri));
    codec::encode(e, UaByteString(m_clientCertificateDer.data(), m_clientCertificateDer.size()));
    const UaBytes thumb = m_serverCertificate.thumbprint();
    codec::encode(e, UaByteString(thumb.data(), thumb.size()));
}

OpcUa_StatusCode SecuritySigned::readAsymmetricHeader(codec::BinaryDecoder& d) {
    UaString uri;
    UaByteString senderCertificate, receiverThumbprint;
    if (!codec::decode(d, uri) || !codec::decode(d, senderCertificate) || !codec::decode(d, receiverThumbprint))
        return d.status();
    if (uri.str() != m_uri) return OpcUa_BadSecurityPolicyRejected;
    // The server must answer with the certificate we encrypted for, and for our certificate.
    const UaPkiCertificate sender = UaPkiCertificate::fromDER(toBytes(senderCertificate));
    // The answer must name the same server certificate, byte for byte, that was configured.
    if (sender.isNull() || sender.toDER() != m_serverCertificateDer) return OpcUa_BadCertificateInvalid;
    if (toBytes(receiverThumbprint) != m_clientCertificate.thumbprint()) return OpcUa_BadCertificateInvalid;
    return OpcUa_Good;
}

size_t SecuritySigned::maxBodySize(bool asymmetric, size_t chunkSize, size_t headerSize) const {
    if (headerSize < kSequenceHeaderSize || chunkSize <= headerSize) return 0;
    // The sequence header is secured, so securing starts that many bytes before the header ends.
    const size_t securedFrom = headerSize - kSequenceHeaderSize;
    size_t plain = 0, overhead = 0;
    if (asymmetric) {
        const size_t cipherBlock = static_cast<size_t>(m_serverKey.keyBytes());
        const size_t plainBlock = m_policy.asymmetricPlainBlockSize(cipherBlock);
        // Only whole cipher blocks fit; each carries plainBlock bytes of plaintext, and the
        // overhead is the sequence header, a signature of the client key's length, and the padding
        // size byte or bytes.
        plain = (chunkSize - securedFrom) / cipherBlock * plainBlock;
        overhead = kSequenceHeaderSize + static_cast<size_t>(m_clientKey.keyBytes()) + 1 +
                   (uaNeedsExtraPaddingByte(cipherBlock) ? 1 : 0);
    } else if (encrypts()) {
        const size_t block = m_policy.symmetricBlockSize;
        // Example: chunk 8192, header 24, block 16 and signature 32 give securedFrom 16, plain
        // 8176 and overhead 41, so the body may hold 8135 bytes.
        plain = (chunkSize - securedFrom) / block * block;
        overhead = kSequenceHeaderSize + m_policy.symmetricSignatureSize + 1;
    } else {
        plain = chunkSize - securedFrom;
        overhead = kSequenceHeaderSize + m_policy.symmetricSignatureSize;
    }
    // Returns 0 instead of wrapping when the overhead fills the space.
    return plain > overhead ? plain - overhead : 0;
}

OpcUa_StatusCode SecuritySigned::secureChunk(bool asymmetric, codec::SendBuffer& chunk, size_t chunkStart,
                                             size_t securedFrom) const {
    // Symmetric chunks need keys, which exist only after deriveKeys has succeeded.
    if (!asymmetric && !m_haveKeys) return OpcUa_BadSecureChannelClosed;
    UaBytes one(chunk.begin() + static_cast<std::ptrdiff_t>(chunkStart), chunk.end());
    const std::uint32_t s =
        asymmetric ? uaSecureAsymmetricChunk(m_policy, m_clientKey, m_serverKey, securedFrom, one)
                   : uaSecureSymmetricChunk(m_policy, encrypts(), m_keys.client, securedFrom, one);
    if (s != OpcUa_Good) return s;
    // The secured copy, which grows by its signature and padding, replaces the chunk's tail from
    // chunkStart.
    chunk.resize(chunkStart);
    chunk.insert(chunk.end(), one.begin(), one.end());
    return OpcUa_Good;
}

OpcUa_StatusCode SecuritySigned::unsecureChunk(bool asymmetric, OpcUa_Byte* chunk, size_t size, size_t securedFrom,
                                               size_t& bodyEnd) const {
    UaBytes one(chunk, chunk + size);
    std::uint32_t s;
    if (asymmetric) {
        s = uaOpenAsymmetricChunk(m_policy, m_clientKey, m_serverKey, securedFrom, one);
    } else {
        // The previous keys are used only when they were asked for and exist; otherwise the
        // current keys open the chunk.
        const bool previous = m_receiveWithPrevious && m_havePreviousKeys;
        if (!m_haveKeys) return OpcUa_BadSecureChannelClosed;
        s = uaOpenSymmetricChunk(m_policy, encrypts(), previous ? m_previousKeys.server : m_keys.server, securedFrom,
                                 one);
    }
    if (s != OpcUa_Good) return s;
    const size_t plainSize = one.size();
    // The plaintext is written back in place, so it must fit into the received bytes.
    if (plainSize > size) return OpcUa_BadSecurityChecksFailed;
    std::memcpy(chunk, one.data(), plainSize);
    uaSecureWipe(one);
    bodyEnd = plainSize;
    return OpcUa_Good;
}

UaByteString SecuritySigned::createClientNonce() {
    UaBytes nonce;
    // A failed random draw yields an empty nonce.
    if (UaCrypto::randomBytes(m_policy.secureChannelNonceLength, nonce) != OpcUa_Good) return UaByteString();
    return UaByteString(nonce.data(), nonce.size());
}

OpcUa_StatusCode SecuritySigned::deriveKeys(const UaByteString& clientNonce, const UaByteString& serverNonce) {
    UaChannelKeys fresh;
    const std::uint32_t s = uaDeriveChannelKeys(m_policy, toBytes(clientNonce), toBytes(serverNonce), fresh);
    // A failed derivation leaves the current and previous keys as they were.
    if (s != OpcUa_Good) return s;
    if (m_haveKeys) {
        // Only one generation is kept as previous: each later renewal overwrites it.
        m_previousKeys = std::move(m_keys);
        m_havePreviousKeys = true;
    }
    m_keys = std::move(fresh);
    m_haveKeys = true;
    return OpcUa_Good;
}

}  // namespace uastack
