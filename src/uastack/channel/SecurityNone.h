/*
 * A ChannelSecurity whose hooks pass bytes through unchanged or return empty values, so a chunk's
 * body is everything after its headers and no keys are ever derived.
 */
#pragma once
// Security policy None: no signature, no encryption, no nonces.
#include "uastack/channel/ChannelSecurity.h"

namespace uastack {

class SecurityNone : public ChannelSecurity {
public:
    const std::string& policyUri() const override { return m_uri; }
    OpcUa_MessageSecurityMode securityMode() const override { return OpcUa_MessageSecurityMode_None; }
    void writeAsymmetricHeader(codec::BinaryEncoder& e) const override;
    OpcUa_StatusCode readAsymmetricHeader(codec::BinaryDecoder& d) override;
    // Everything after the headers is body, since there is no signature or padding; the check
    // returns 0 when the headers fill the chunk, rather than letting the unsigned subtraction
    // wrap.
    size_t maxBodySize(bool, size_t chunkSize, size_t headerSize) const override {
        return chunkSize > headerSize ? chunkSize - headerSize : 0;
    }
    OpcUa_StatusCode secureChunk(bool, codec::SendBuffer& chunk, size_t chunkStart, size_t) const override;
    // Nothing trails the body, so the body runs to the chunk's end.
    OpcUa_StatusCode unsecureChunk(bool, OpcUa_Byte*, size_t size, size_t, size_t& bodyEnd) const override {
        bodyEnd = size;
        return OpcUa_Good;
    }
    // An empty nonce; deriveKeys ignores both nonces and always succeeds.
    UaByteString createClientNonce() override { return UaByteString(); }
    OpcUa_StatusCode deriveKeys(const UaByteString&, const UaByteString&) override { return OpcUa_Good; }

private:
    std::string m_uri = kSecurityPolicyNone;
};

}  // namespace uastack
