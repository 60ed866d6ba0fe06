/*
 * Derives both directions' symmetric keys from the two nonces with P_hash and cuts each result
 * into signing key, encrypting key and IV. On any failure both directions are left wiped and
 * empty, and intermediate key material is wiped before it is released.
 */
#include "uastack/crypto/UaChannelKeys.h"

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// Takes the material by value so this function wipes it on every path; an empty result from pHash
// fails the length check here.
bool split(UaBytes material, const UaSecurityPolicy& policy, UaSymmetricKeys& keys)
{
    if (material.size() != policy.derivedKeyMaterialLength()) {
        uaSecureWipe(material);
        return false;
    }
    // Slices are taken in policy order: signing key, then encrypting key, then IV; the sum equals
    // derivedKeyMaterialLength.
    auto at = material.begin();
    keys.signingKey.assign(at, at + static_cast<long>(policy.signingKeyLength));
    at += static_cast<long>(policy.signingKeyLength);
    keys.encryptingKey.assign(at, at + static_cast<long>(policy.encryptingKeyLength));
    at += static_cast<long>(policy.encryptingKeyLength);
    keys.iv.assign(at, at + static_cast<long>(policy.symmetricBlockSize));
    uaSecureWipe(material);
    return true;
}

} // namespace

void UaSymmetricKeys::wipe()
{
    uaSecureWipe(signingKey);
    uaSecureWipe(encryptingKey);
    uaSecureWipe(iv);
}

std::uint32_t uaDeriveChannelKeys(const UaSecurityPolicy& policy, const UaBytes& clientNonce,
                                  const UaBytes& serverNonce, UaChannelKeys& keys)
{
    // Wiping first means a failed derivation never leaves keys from an earlier token behind.
    keys.client.wipe();
    keys.server.wipe();
    if (policy.isNone())
        return S::BadSecurityPolicyRejected;
    // Ours is made to the policy's length. Some servers send a longer nonce for every policy, which P_hash
    // takes as it is; only a shorter one lacks entropy.
    if (clientNonce.size() != policy.secureChannelNonceLength || serverNonce.size() < policy.secureChannelNonceLength)
        return S::BadNonceInvalid;
    size_t length = policy.derivedKeyMaterialLength();
    // Client keys use the server nonce as secret and the client nonce as seed; the server keys
    // swap them.
    if (!split(UaCrypto::pHash(policy.symmetricSignatureHash, serverNonce, clientNonce, length), policy,
               keys.client) ||
        !split(UaCrypto::pHash(policy.symmetricSignatureHash, clientNonce, serverNonce, length), policy,
               keys.server)) {
        // A failure of the second split would otherwise leave valid client keys next to empty
        // server keys.
        keys.client.wipe();
        keys.server.wipe();
        return S::BadInternalError;
    }
    return S::Good;
}
