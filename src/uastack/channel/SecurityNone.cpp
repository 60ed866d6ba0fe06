/*
 * Implements security policy None: the asymmetric header carries only the policy URI, a received
 * header passes only when its URI matches this policy's, and securing a chunk does nothing but
 * write the chunk's final length into its header.
 */
#include "uastack/channel/SecurityNone.h"

#include <cstring>

namespace uastack {

const char* const kSecurityPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";

void SecurityNone::writeAsymmetricHeader(codec::BinaryEncoder& e) const {
    codec::encode(e, UaString(m_uri));
    codec::encode(e, UaByteString());  // no sender certificate
    codec::encode(e, UaByteString());  // no receiver thumbprint
}

OpcUa_StatusCode SecurityNone::readAsymmetricHeader(codec::BinaryDecoder& d) {
    UaString uri;
    UaByteString cert, thumbprint;
    if (!codec::decode(d, uri) || !codec::decode(d, cert) || !codec::decode(d, thumbprint)) return d.status();
    // The sender certificate and receiver thumbprint are decoded only to step past them; their
    // contents are never looked at.
    return uri.str() == m_uri ? OpcUa_Good : OpcUa_BadSecurityPolicyRejected;
}

OpcUa_StatusCode SecurityNone::secureChunk(bool, codec::SendBuffer& chunk, size_t chunkStart, size_t) const {
    const OpcUa_UInt32 size = static_cast<OpcUa_UInt32>(chunk.size() - chunkStart);
    // Bytes 4..7 of the chunk header hold the chunk's total size, known only now that the whole
    // chunk has been written; 0 is passed for securedFrom because nothing is signed or encrypted.
    std::memcpy(&chunk[chunkStart + 4], &size, 4);
    return OpcUa_Good;
}

}  // namespace uastack
