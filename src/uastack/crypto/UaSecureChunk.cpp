/*
 * Secures and opens one message chunk in place. Bytes before securedFrom (message and security
 * headers) stay plain; the rest is padded, signed and encrypted. The asymmetric pair signs the
 * whole chunk with the sender's RSA key and RSA-encrypts the tail for the receiver. The symmetric
 * pair appends an HMAC and, when encrypting, AES-CBC encrypts the tail. Senders set padding and
 * the size field before signing, so the signature covers the final size; opening reverses the
 * steps: decrypt, verify, then strip padding and signature.
 */
#include "uastack/crypto/UaSecureChunk.h"

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaMessagePadding.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// writeSize stores the chunk length in bytes 4 to 7 of this header.
constexpr size_t messageHeaderSize = 8;

bool headersFit(size_t securedFrom, const UaBytes& chunk)
{
    // Requires room for the sequence header after securedFrom, so that a body exists to sign.
    return securedFrom >= messageHeaderSize && chunk.size() >= securedFrom + UaSequenceHeaderSize;
}

void writeSize(UaBytes& chunk, size_t size)
{
    // The size is written little-endian in 32 bits: 0x0102 becomes bytes 02 01 00 00. Bits above
    // 32 are dropped.
    for (int i = 0; i < 4; ++i)
        chunk[4 + static_cast<size_t>(i)] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
}

UaBytes tail(const UaBytes& chunk, size_t from)
{
    return UaBytes(chunk.begin() + static_cast<long>(from), chunk.end());
}

void replaceTail(UaBytes& chunk, size_t from, const UaBytes& bytes)
{
    chunk.resize(from);
    chunk.insert(chunk.end(), bytes.begin(), bytes.end());
}

} // namespace

std::uint32_t uaSecureAsymmetricChunk(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& senderPrivateKey,
                                      const UaPkiRsaKeyPair& receiverPublicKey, size_t securedFrom, UaBytes& chunk)
{
    if (policy.isNone() || !senderPrivateKey.isValid() || !receiverPublicKey.isValid())
        return S::BadInvalidArgument;
    if (!headersFit(securedFrom, chunk))
        return S::BadInvalidArgument;
    // Cipher blocks have the length of the receiver's modulus and the signature has the length of
    // the sender's; the two differ when the keys differ in size.
    size_t receiverBytes = static_cast<size_t>(receiverPublicKey.keyBytes());
    size_t signatureSize = static_cast<size_t>(senderPrivateKey.keyBytes());
    size_t plainBlock = policy.asymmetricPlainBlockSize(receiverBytes);
    if (plainBlock == 0)
        return S::BadInvalidArgument;
    UaPaddingPlan plan =
        uaPlanPadding(chunk.size() - securedFrom, signatureSize, plainBlock, uaNeedsExtraPaddingByte(receiverBytes));
    uaAppendPadding(chunk, plan);
    size_t plainLength = chunk.size() - securedFrom + signatureSize;
    // The size is the final encrypted length. For example, with 200-byte plain blocks, 256-byte
    // receiver keys and 600 plain bytes, three blocks give securedFrom + 768.
    writeSize(chunk, securedFrom + plainLength / plainBlock * receiverBytes);

    UaBytes signature;
    // Signing comes after writeSize, so the signature covers the headers and the final size.
    std::uint32_t status = UaCrypto::rsaSign(senderPrivateKey, policy.asymmetricSignatureHash, chunk, signature);
    if (S::isBad(status))
        return status;
    chunk.insert(chunk.end(), signature.begin(), signature.end());
    // The plain copy of body, padding and signature is wiped whether or not encryption succeeds.
    UaBytes plain = tail(chunk, securedFrom);
    UaBytes cipher;
    status = UaCrypto::rsaEncrypt(receiverPublicKey, policy.asymmetricEncryption, plain, cipher);
    uaSecureWipe(plain);
    if (S::isBad(status))
        return status;
    replaceTail(chunk, securedFrom, cipher);
    return S::Good;
}

std::uint32_t uaOpenAsymmetricChunk(const UaSecurityPolicy& policy, const UaPkiRsaKeyPair& receiverPrivateKey,
                                    const UaPkiRsaKeyPair& senderPublicKey, size_t securedFrom, UaBytes& chunk)
{
    if (policy.isNone() || !receiverPrivateKey.isValid() || !senderPublicKey.isValid())
        return S::BadInvalidArgument;
    if (securedFrom < messageHeaderSize || chunk.size() <= securedFrom)
        return S::BadInvalidArgument;
    UaBytes plain;
    // Every failure after the argument checks is reported as BadSecurityChecksFailed.
    if (S::isBad(
            UaCrypto::rsaDecrypt(receiverPrivateKey, policy.asymmetricEncryption, tail(chunk, securedFrom), plain)))
        return S::BadSecurityChecksFailed;
    size_t signatureSize = static_cast<size_t>(senderPublicKey.keyBytes());
    // The decrypted text must hold at least a sequence header and the sender's signature.
    if (plain.size() < UaSequenceHeaderSize + signatureSize) {
        uaSecureWipe(plain);
        return S::BadSecurityChecksFailed;
    }
    replaceTail(chunk, securedFrom, plain);
    uaSecureWipe(plain);
    // The signature is the last signatureSize bytes; everything before it, plain headers included,
    // is what was signed.
    size_t signedLength = chunk.size() - signatureSize;
    UaBytes signedPart(chunk.begin(), chunk.begin() + static_cast<long>(signedLength));
    UaBytes signature = tail(chunk, signedLength);
    size_t padding = 0;
    // The signature is verified before the padding is trusted, and at least a sequence header must
    // remain once the padding is removed.
    if (!UaCrypto::rsaVerify(senderPublicKey, policy.asymmetricSignatureHash, signedPart, signature) ||
        S::isBad(uaReadPadding(chunk.data() + securedFrom, signedLength - securedFrom,
                               uaNeedsExtraPaddingByte(static_cast<size_t>(receiverPrivateKey.keyBytes())), padding)) ||
        signedLength - securedFrom - padding < UaSequenceHeaderSize)
        return S::BadSecurityChecksFailed;
    // Cuts off the padding and the signature, leaving headers and body.
    chunk.resize(signedLength - padding);
    return S::Good;
}

std::uint32_t uaSecureSymmetricChunk(const UaSecurityPolicy& policy, bool encrypt, const UaSymmetricKeys& senderKeys,
                                     size_t securedFrom, UaBytes& chunk)
{
    if (policy.isNone() || senderKeys.signingKey.size() != policy.signingKeyLength)
        return S::BadInvalidArgument;
    if (!headersFit(securedFrom, chunk))
        return S::BadInvalidArgument;
    size_t signatureSize = policy.symmetricSignatureSize;
    // Only an encrypted chunk is padded to the block size; a chunk that is only signed keeps its
    // length.
    if (encrypt)
        uaAppendPadding(chunk,
                        uaPlanPadding(chunk.size() - securedFrom, signatureSize, policy.symmetricBlockSize, false));
    // The size already counts the MAC appended below.
    writeSize(chunk, chunk.size() + signatureSize);
    UaBytes mac = UaCrypto::hmac(policy.symmetricSignatureHash, senderKeys.signingKey, chunk.data(), chunk.size());
    // A MAC whose length differs from the policy's signature size would move the size field's
    // promise out of step with the bytes.
    if (mac.size() != signatureSize)
        return S::BadInternalError;
    chunk.insert(chunk.end(), mac.begin(), mac.end());
    if (!encrypt)
        return S::Good;
    // The plain copy is wiped whether or not encryption succeeds.
    UaBytes plain = tail(chunk, securedFrom);
    UaBytes cipher;
    std::uint32_t status = UaCrypto::aesCbcEncrypt(senderKeys.encryptingKey, senderKeys.iv, plain, cipher);
    uaSecureWipe(plain);
    if (S::isBad(status))
        return status;
    replaceTail(chunk, securedFrom, cipher);
    return S::Good;
}

std::uint32_t uaOpenSymmetricChunk(const UaSecurityPolicy& policy, bool encrypted, const UaSymmetricKeys& senderKeys,
                                   size_t securedFrom, UaBytes& chunk)
{
    if (policy.isNone() || senderKeys.signingKey.size() != policy.signingKeyLength)
        return S::BadInvalidArgument;
    // Only the header bound is checked here; the length is checked after decryption, because the
    // plain text can be shorter than the cipher text.
    if (securedFrom < messageHeaderSize || chunk.size() < securedFrom)
        return S::BadInvalidArgument;
    size_t signatureSize = policy.symmetricSignatureSize;
    if (encrypted) {
        UaBytes plain;
        if (S::isBad(UaCrypto::aesCbcDecrypt(senderKeys.encryptingKey, senderKeys.iv, tail(chunk, securedFrom), plain)))
            return S::BadSecurityChecksFailed;
        replaceTail(chunk, securedFrom, plain);
        uaSecureWipe(plain);
    }
    if (chunk.size() < securedFrom + UaSequenceHeaderSize + signatureSize)
        return S::BadSecurityChecksFailed;
    size_t signedLength = chunk.size() - signatureSize;
    // The HMAC is checked over everything before the signature, before any padding is read.
    if (!UaCrypto::hmacVerify(policy.symmetricSignatureHash, senderKeys.signingKey, chunk.data(), signedLength,
                              chunk.data() + signedLength, signatureSize))
        return S::BadSecurityChecksFailed;
    size_t padding = 0;
    // Padding exists only in encrypted chunks, and symmetric padding never uses the extra byte.
    if (encrypted && (S::isBad(uaReadPadding(chunk.data() + securedFrom, signedLength - securedFrom, false, padding)) ||
                      signedLength - securedFrom - padding < UaSequenceHeaderSize))
        return S::BadSecurityChecksFailed;
    // Removes the padding (zero when not encrypted) and the MAC.
    chunk.resize(signedLength - padding);
    return S::Good;
}
