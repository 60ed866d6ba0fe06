// Securing and opening one message chunk of a secure channel. A chunk here is the whole chunk as it goes on the
// wire: message header (type, chunk type, UInt32 size at offset 4) | security header | sequence header | body.
// 'securedFrom' is the offset of the sequence header: everything from there on is padded, signed and encrypted;
// the signature covers the whole chunk from its first byte. Securing writes the final chunk size into the size
// field before signing. Opening leaves header | sequence header | body (the size field then still tells the
// received size). Failures: BadSecurityChecksFailed for anything that does not verify, BadInvalidArgument for
// a chunk too short to hold its headers.
#pragma once

#include <cstdint>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaChannelKeys.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

// OpenSecureChannel chunks: signed with the sender's private key and encrypted with the receiver's public key
// (in both security modes Sign and SignAndEncrypt).
std::uint32_t uaSecureAsymmetricChunk(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& senderPrivateKey,
                                      const UaPkiRsaKeyPair& receiverPublicKey, size_t securedFrom, UaBytes& chunk);
std::uint32_t uaOpenAsymmetricChunk(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& receiverPrivateKey,
                                    const UaPkiRsaKeyPair& senderPublicKey, size_t securedFrom, UaBytes& chunk);

// All other chunks: HMAC with the sender's signing key; with encrypt (SignAndEncrypt) also padded and
// AES-CBC-encrypted with the sender's encrypting key and IV. The client secures with keys.client and opens the
// server's chunks with keys.server.
std::uint32_t uaSecureSymmetricChunk(const UaSecurityPolicy& policy, bool encrypt, const UaSymmetricKeys& senderKeys,
                                     size_t securedFrom, UaBytes& chunk);
std::uint32_t uaOpenSymmetricChunk(const UaSecurityPolicy& policy, bool encrypted, const UaSymmetricKeys& senderKeys,
                                   size_t securedFrom, UaBytes& chunk);
