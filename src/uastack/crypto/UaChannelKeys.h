// The symmetric keys of a secure channel, derived from the client's and the server's nonces.
#pragma once

#include <cstdint>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaBytes.h"

// One direction's keys. Wiped when destroyed.
struct UaSymmetricKeys {
    UaBytes signingKey;
    UaBytes encryptingKey;
    UaBytes iv;

    UaSymmetricKeys() = default;
    UaSymmetricKeys(const UaSymmetricKeys&) = default;
    UaSymmetricKeys& operator=(const UaSymmetricKeys&) = default;
    UaSymmetricKeys(UaSymmetricKeys&&) = default;
    UaSymmetricKeys& operator=(UaSymmetricKeys&&) = default;
    ~UaSymmetricKeys() { wipe(); }
    void wipe();
};

// client: what the client signs and encrypts its messages with (and the server checks them with);
// server: what the server's messages are signed and encrypted with.
struct UaChannelKeys {
    UaSymmetricKeys client;
    UaSymmetricKeys server;
};

// client = P_hash(serverNonce, clientNonce), server = P_hash(clientNonce, serverNonce), each cut into signing
// key, encrypting key and IV of the policy's lengths. Fails with BadSecurityPolicyRejected for policy None and
// BadNonceInvalid when the client nonce is not exactly the policy's channel nonce length or the server nonce is
// shorter than it (a longer server nonce is accepted). A new token (renewal) gets
// new nonces and so new keys: derive again and keep the old keys until the old token is no longer used.
std::uint32_t uaDeriveChannelKeys(const UaSecurityPolicy& policy, const UaBytes& clientNonce,
                                  const UaBytes& serverNonce, UaChannelKeys& keys);
