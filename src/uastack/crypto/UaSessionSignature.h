// The signatures that CreateSession and ActivateSession exchange: each side signs the other side's certificate
// followed by the other side's latest nonce.
#pragma once

#include <cstdint>
#include <string>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

struct UaSessionSignature {
    UaBytes signature;
    std::string algorithm; // the policy's asymmetric signature URI
};

// ActivateSession's clientSignature: signed with the client's private key over serverCertificateDer | serverNonce.
std::uint32_t uaSignSessionData(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& clientKey,
                                const UaBytes& serverCertificateDer, const UaBytes& serverNonce,
                                UaSessionSignature& out);

// CreateSession's serverSignature, checked with the server certificate over clientCertificateDer | clientNonce.
// Good, or BadApplicationSignatureInvalid (also for a wrong algorithm URI or an unusable certificate).
std::uint32_t uaVerifySessionSignature(const UaSecurityPolicy& policy, const UaPkiCertificate& serverCertificate,
                                       const UaBytes& clientCertificateDer, const UaBytes& clientNonce,
                                       const UaSessionSignature& signature);
