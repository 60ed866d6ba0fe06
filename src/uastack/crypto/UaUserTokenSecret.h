// The encrypted secret of a user-name identity token. The password never leaves in clear text.
#pragma once

#include <cstdint>
#include <string>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiCertificate.h"

struct UaEncryptedUserSecret {
    UaBytes cipherText;              // the token's password field
    std::string encryptionAlgorithm; // the token's encryptionAlgorithm (the policy's asymmetric encryption URI)
};

// Plaintext: UInt32 little-endian length of (password + server nonce) | password bytes | server nonce, then
// RSA-encrypted with the server certificate's public key as the policy says (PKCS#1 v1.5 for Basic128Rsa15,
// OAEP-SHA1 for Basic256 and Basic256Sha256). The policy is the user token policy's, or the channel's when the
// token policy names none. Policy None is refused (BadSecurityPolicyRejected) rather than sending the password
// in clear; an empty server nonce gives BadNonceInvalid, an unusable certificate BadCertificateInvalid.
std::uint32_t uaEncryptUserSecret(const UaSecurityPolicy& policy, const UaPkiCertificate& serverCertificate,
                                  const std::string& password, const UaBytes& serverNonce,
                                  UaEncryptedUserSecret& out);
