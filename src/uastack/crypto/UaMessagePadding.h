// Padding of encrypted secure channel message chunks. The encrypted part of a chunk is
//   sequence header | body | PaddingSize | Padding (PaddingSize bytes, each of PaddingSize's value)
//   | ExtraPaddingSize (only when the encrypting key is longer than 2048 bits) | signature
// and must fill whole plaintext blocks. With the extra byte the padding count is a 16-bit number: PaddingSize
// holds its low byte (as does every padding byte), ExtraPaddingSize its high byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uastack/crypto/UaBytes.h"

constexpr size_t UaSequenceHeaderSize = 8;

// Asymmetric messages: the extra byte is needed when the receiver's (encrypting) key exceeds 2048 bits.
// Symmetric messages never need it (AES keys are far shorter).
inline bool uaNeedsExtraPaddingByte(size_t encryptingKeyBytes) { return encryptingKeyBytes > 256; }

struct UaPaddingPlan {
    size_t paddingCount = 0; // padding bytes after the PaddingSize byte
    bool extraByte = false;
    size_t totalBytes() const { return 1 + paddingCount + (extraByte ? 1 : 0); }
};

// bytesBeforePadding: sequence header plus body. plainBlockSize: AES block (16) or RSA plaintext block.
UaPaddingPlan uaPlanPadding(size_t bytesBeforePadding, size_t signatureSize, size_t plainBlockSize, bool extraByte);

// Appends PaddingSize, the padding bytes and ExtraPaddingSize as planned.
void uaAppendPadding(UaBytes& out, const UaPaddingPlan& plan);

// Checks the padding that ends just before the signature of a decrypted chunk (data[0, lengthBeforeSignature)
// is sequence header, body and padding) and gives the number of bytes it takes, PaddingSize and
// ExtraPaddingSize included. BadSecurityChecksFailed when it is malformed or longer than the data.
std::uint32_t uaReadPadding(const unsigned char* data, size_t lengthBeforeSignature, bool extraByte,
                            size_t& paddingTotal);

// The largest body that fits into one encrypted chunk. headerSize: message header plus security header (the
// unencrypted part); cipherBlockSize: 16 for AES, the key length for RSA.
size_t uaMaxEncryptedBodySize(size_t chunkSize, size_t headerSize, size_t plainBlockSize, size_t cipherBlockSize,
                              size_t signatureSize, bool extraByte);
