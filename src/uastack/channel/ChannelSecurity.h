#pragma once
// Message security of a secure channel, behind one interface so that security policies other than None can be
// added without touching the channel.
//
// The channel builds each chunk as
//     [message header 8][secure channel id 4][security header][sequence header 8][body][padding][signature]
// and calls this interface for the parts that depend on the policy:
//   - the security header: asymmetric (policy URI, sender certificate, receiver thumbprint) for OPN chunks,
//     symmetric (token id) for MSG and CLO chunks; the channel writes the token id itself;
//   - how much body fits into a chunk of a given size once padding and signature are accounted for;
//   - securing a finished chunk (padding, signature, encryption) before it is sent, and verifying and
//     unwrapping a received one (decryption, signature check, removal of padding);
//   - the client nonce for OpenSecureChannel and the keys derived from both nonces.
// SecurityNone implements all of it as no-ops. A policy implementation must keep every chunk within the size
// it was given and fail with a Bad status (never crash) on a chunk that does not verify.
#include <memory>
#include <string>

#include "uastack/codec/BinaryDecoder.h"
#include "uastack/codec/BinaryEncoder.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

namespace uastack {

struct ChannelSecurityConfig {
    std::string securityPolicyUri;
    OpcUa_MessageSecurityMode securityMode = OpcUa_MessageSecurityMode_None;
    UaByteString clientCertificate;  // DER
    UaPkiRsaKeyPair clientKey;       // our private key, parsed; when not valid, clientPrivateKey is parsed
    UaByteString clientPrivateKey;   // PEM text of the private key (callers that have no parsed key)
    UaByteString serverCertificate;  // DER, from the endpoint description
};

extern const char* const kSecurityPolicyNone;

class ChannelSecurity {
public:
    virtual ~ChannelSecurity() = default;

    virtual const std::string& policyUri() const = 0;
    virtual OpcUa_MessageSecurityMode securityMode() const = 0;

    // Writes the asymmetric security header of an OPN chunk.
    virtual void writeAsymmetricHeader(codec::BinaryEncoder& e) const = 0;
    // Reads and checks the asymmetric security header of an OPN chunk from the server.
    virtual OpcUa_StatusCode readAsymmetricHeader(codec::BinaryDecoder& d) = 0;

    // Largest body that fits into a chunk of chunkSize bytes whose headers take headerSize bytes.
    virtual size_t maxBodySize(bool asymmetric, size_t chunkSize, size_t headerSize) const = 0;
    // Secures one chunk in place: chunk holds the whole chunk, the message size in its header not yet final;
    // securedFrom is the offset of the sequence header (where signing starts counting encrypted data). Appends
    // padding and signature, encrypts, and writes the final size into the header.
    virtual OpcUa_StatusCode secureChunk(bool asymmetric, codec::SendBuffer& chunk, size_t chunkStart,
                                         size_t securedFrom) const = 0;
    // Verifies one received chunk in place (decrypting as needed). On success bodyEnd is the offset where the
    // plain body ends (before padding and signature).
    virtual OpcUa_StatusCode unsecureChunk(bool asymmetric, OpcUa_Byte* chunk, size_t size, size_t securedFrom,
                                           size_t& bodyEnd) const = 0;

    // Which token's keys open the next received symmetric chunk: after a renewal the server may still answer
    // with the previous token for a while.
    virtual void selectReceiveToken(bool /*previous*/) {}

    // The nonce to send in an OpenSecureChannel request (empty for None, and when no random bytes could be had).
    virtual UaByteString createClientNonce() = 0;
    // Called with the server's nonce after an OpenSecureChannel (issue or renew) succeeded.
    virtual OpcUa_StatusCode deriveKeys(const UaByteString& clientNonce, const UaByteString& serverNonce) = 0;
};

// The security for a policy URI and mode. Policies not implemented give BadSecurityPolicyRejected, an
// invalid mode or a mode that does not fit the policy gives BadSecurityModeRejected.
OpcUa_StatusCode createChannelSecurity(const ChannelSecurityConfig& config, std::unique_ptr<ChannelSecurity>& out);

}  // namespace uastack
