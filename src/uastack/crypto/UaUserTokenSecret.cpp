/*
 * Builds the plaintext of a user-name token secret (length prefix, password, server nonce) and
 * RSA-encrypts it with the server certificate's key under the policy's asymmetric encryption,
 * wiping the plaintext afterwards.
 */
#include "uastack/crypto/UaUserTokenSecret.h"

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

std::uint32_t uaEncryptUserSecret(const UaSecurityPolicy& policy, const UaPkiCertificate& serverCertificate,
                                  const std::string& password, const UaBytes& serverNonce,
                                  UaEncryptedUserSecret& out)
{
    out.cipherText.clear();
    out.encryptionAlgorithm.clear();
    if (policy.isNone())
        return S::BadSecurityPolicyRejected;
    if (serverNonce.empty())
        return S::BadNonceInvalid;
    UaPkiRsaKeyPair serverKey = serverCertificate.publicKey();
    if (!serverKey.isValid())
        return S::BadCertificateInvalid;
    // Summed in 64 bits so the total cannot wrap before the limit check; an 8-byte password and
    // 32-byte nonce give 40, written by the loop as bytes 40, 0, 0, 0.
    std::uint64_t length = static_cast<std::uint64_t>(password.size()) + serverNonce.size();
    if (length > 0x7FFFFFFFu)
        return S::BadEncodingLimitsExceeded;

    UaBytes plain;
    plain.reserve(4 + static_cast<size_t>(length));
    for (int shift = 0; shift < 32; shift += 8)
        plain.push_back(static_cast<unsigned char>((length >> shift) & 0xFF));
    plain.insert(plain.end(), password.begin(), password.end());
    plain.insert(plain.end(), serverNonce.begin(), serverNonce.end());
    std::uint32_t status = UaCrypto::rsaEncrypt(serverKey, policy.asymmetricEncryption, plain, out.cipherText);
    // Wiped before either return, whatever rsaEncrypt reported.
    uaSecureWipe(plain);
    if (S::isBad(status))
        return status;
    // Reached only when rsaEncrypt reports no bad status.
    out.encryptionAlgorithm = policy.asymmetricEncryptionAlgorithmUri;
    return S::Good;
}
