/*
 * Signs and checks the session signatures, each an RSA signature over a certificate followed by a
 * nonce. Both functions build the signed bytes with concat and take hash and algorithm URI from
 * the policy, so signer and verifier agree only under the same policy; under policy None each
 * returns Good without using a key.
 */
#include "uastack/crypto/UaSessionSignature.h"

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// Returns a followed by b in a new buffer; the order is fixed by the callers as certificate first,
// nonce second.
UaBytes concat(const UaBytes& a, const UaBytes& b)
{
    UaBytes out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

std::uint32_t uaSignSessionData(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& clientKey,
                                const UaBytes& serverCertificateDer, const UaBytes& serverNonce,
                                UaSessionSignature& out)
{
    // Cleared first, so under policy None the output is empty.
    out.signature.clear();
    out.algorithm.clear();
    if (policy.isNone())
        return S::Good; // nothing to sign
    std::uint32_t status = UaCrypto::rsaSign(clientKey, policy.asymmetricSignatureHash,
                                             concat(serverCertificateDer, serverNonce), out.signature);
    // The URI is set only when signing gives a good status.
    if (S::isGood(status))
        out.algorithm = policy.asymmetricSignatureAlgorithmUri;
    return status;
}

std::uint32_t uaVerifySessionSignature(const UaSecurityPolicy& policy, const UaPkiCertificate& serverCertificate,
                                       const UaBytes& clientCertificateDer, const UaBytes& clientNonce,
                                       const UaSessionSignature& signature)
{
    if (policy.isNone())
        return S::Good;
    // Checked before any RSA work, so a signature made under another policy fails with the same
    // status as a forged one.
    if (signature.algorithm != policy.asymmetricSignatureAlgorithmUri)
        return S::BadApplicationSignatureInvalid;
    bool ok = UaCrypto::rsaVerify(serverCertificate.publicKey(), policy.asymmetricSignatureHash,
                                  concat(clientCertificateDer, clientNonce), signature.signature);
    return ok ? S::Good : S::BadApplicationSignatureInvalid;
}
