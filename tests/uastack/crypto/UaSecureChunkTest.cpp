/*
 * Tests how secure-channel chunks are secured and opened. makeChunk builds a chunk whose size
 * field is still zero. The uaSecure*Chunk functions sign and pad, or encrypt, everything from
 * securedFrom on and write the final size. The uaOpen*Chunk functions check that protection and
 * remove it again. Each round trip compares the opened chunk with the original apart from the size
 * field, and then changes a copy to expect BadSecurityChecksFailed. The asymmetric tests use RSA
 * key pairs of different sizes, while the symmetric tests use keys derived from two nonces, one
 * set for each direction.
 */
#include <gtest/gtest.h>

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecureChunk.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// Message header with a size still to be filled in, a security header of headerExtra bytes, a sequence
// header and a body.
UaBytes makeChunk(const char* type, size_t headerExtra, size_t bodyLength)
{
    // Three bytes of message type followed by 'F', the final-chunk marker.
    UaBytes chunk(type, type + 3);
    chunk.push_back('F');
    // Four zero bytes where the little-endian size goes; securing fills them in.
    chunk.insert(chunk.end(), 4, 0);
    for (size_t i = 0; i < headerExtra; ++i)
        chunk.push_back(static_cast<unsigned char>(0xC0 + i));
    // Eight bytes of sequence header and then the body; the i * 13 pattern, truncated to a byte,
    // keeps neighbouring bytes different.
    for (size_t i = 0; i < 8 + bodyLength; ++i)
        chunk.push_back(static_cast<unsigned char>(i * 13));
    return chunk;
}

uint32_t sizeField(const UaBytes& chunk)
{
    // The size is little-endian. The top byte is cast before the shift because a byte of 0x80 or
    // more, promoted to int and shifted by 24, would overflow a signed int.
    return chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
}

// The received chunk minus the size field must equal what was sent.
void expectSameBesidesSize(UaBytes opened, UaBytes original)
{
    // Securing rewrites the size field, so both copies are zeroed there before the comparison.
    std::fill(opened.begin() + 4, opened.begin() + 8, 0);
    std::fill(original.begin() + 4, original.begin() + 8, 0);
    EXPECT_EQ(opened, original);
}

} // namespace

TEST(UaSecureChunk, OpenSecureChannelChunksRoundTripBetweenKeysOfDifferentSizes)
{
    UaPkiRsaKeyPair client(1024), server(2048), stranger(1024);
    // 8 bytes of message header plus the 60-byte security header that makeChunk is given. The
    // sequence header and the body follow and get encrypted.
    const size_t securedFrom = 8 + 60;
    for (const char* uri : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256}) {
        const UaSecurityPolicy& policy = *uaFindChannelSecurityPolicy(uri);
        for (size_t body : {0u, 1u, 150u, 400u}) {
            UaBytes original = makeChunk("OPN", 60, body);
            UaBytes chunk = original;
            ASSERT_EQ(uaSecureAsymmetricChunk(policy, client, server, securedFrom, chunk), S::Good);
            EXPECT_EQ(sizeField(chunk), chunk.size());
            // 256 bytes is the block size of the server's 2048-bit key, and the chunk is encrypted
            // with the receiver's key.
            EXPECT_EQ((chunk.size() - securedFrom) % 256, 0u) << "whole cipher blocks of the receiver's key";
            EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + securedFrom, chunk.begin() + 8))
                << "headers stay readable";

            UaBytes opened = chunk;
            ASSERT_EQ(uaOpenAsymmetricChunk(policy, server, client, securedFrom, opened), S::Good) << uri << body;
            expectSameBesidesSize(opened, original);

            UaBytes wrongSender = chunk;
            // Opening with a stranger's key as the sender makes the signature check fail, because
            // the chunk was signed with the client's key.
            EXPECT_EQ(uaOpenAsymmetricChunk(policy, server, stranger, securedFrom, wrongSender),
                      S::BadSecurityChecksFailed);
            UaBytes changedHeader = chunk;
            changedHeader[securedFrom - 1] ^= 1; // signed, not encrypted
            EXPECT_EQ(uaOpenAsymmetricChunk(policy, server, client, securedFrom, changedHeader),
                      S::BadSecurityChecksFailed);
            UaBytes changedCipher = chunk;
            // Flips a bit in the first cipher block, after the readable headers.
            changedCipher[securedFrom + 3] ^= 1;
            EXPECT_EQ(uaOpenAsymmetricChunk(policy, server, client, securedFrom, changedCipher),
                      S::BadSecurityChecksFailed);
        }
    }
}

TEST(UaSecureChunk, ReceiverKeysBeyond2048BitsGetTheExtraPaddingByte)
{
    UaPkiRsaKeyPair client(1024), server(3072);
    const UaSecurityPolicy& policy = *uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic256);
    UaBytes original = makeChunk("OPN", 40, 500);
    UaBytes chunk = original;
    // securedFrom is 48, which is 8 bytes of message header plus the 40 given to makeChunk; 384 is
    // the block size of a 3072-bit key.
    ASSERT_EQ(uaSecureAsymmetricChunk(policy, client, server, 48, chunk), S::Good);
    EXPECT_EQ((chunk.size() - 48) % 384, 0u);
    // Decrypted by hand: the byte before the signature is ExtraPaddingSize, the padding count's high byte.
    UaBytes plain;
    ASSERT_EQ(UaCrypto::rsaDecrypt(server, UaRsaPadding::OaepSha1, UaBytes(chunk.begin() + 48, chunk.end()), plain),
              S::Good);
    // The client's 1024-bit key makes a 128-byte signature at the end of the plaintext.
    size_t beforeSignature = plain.size() - 128;
    // The byte two before the signature is the last padding byte, which carries the count's low
    // byte; the byte just before the signature is the count's high byte.
    size_t count = plain[beforeSignature - 2] | plain[beforeSignature - 1] << 8;
    // Traced from the end: 8 bytes of sequence header, 500 of body, 1 byte of padding size, count
    // bytes of padding, 1 byte of extra padding size and 128 bytes of signature make up the whole
    // plaintext.
    EXPECT_EQ(8 + 500 + 1 + count + 1 + 128, plain.size());
    ASSERT_EQ(uaOpenAsymmetricChunk(policy, server, client, 48, chunk), S::Good);
    expectSameBesidesSize(chunk, original);
}

TEST(UaSecureChunk, SymmetricChunksRoundTripSignedAndEncrypted)
{
    const size_t securedFrom = 16; // message header, channel id, token id
    for (const char* uri : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256}) {
        const UaSecurityPolicy& policy = *uaFindChannelSecurityPolicy(uri);
        UaBytes clientNonce, serverNonce;
        UaCrypto::randomBytes(policy.secureChannelNonceLength, clientNonce);
        UaCrypto::randomBytes(policy.secureChannelNonceLength, serverNonce);
        UaChannelKeys keys;
        ASSERT_EQ(uaDeriveChannelKeys(policy, clientNonce, serverNonce, keys), S::Good);
        for (bool encrypt : {false, true}) {
            for (size_t body = 0; body < 40; body += 3) {
                UaBytes original = makeChunk("MSG", 8, body);
                UaBytes chunk = original;
                ASSERT_EQ(uaSecureSymmetricChunk(policy, encrypt, keys.client, securedFrom, chunk), S::Good);
                EXPECT_EQ(sizeField(chunk), chunk.size());
                if (encrypt) {
                    // Encrypted chunks fill whole 16-byte blocks after securedFrom.
                    EXPECT_EQ((chunk.size() - securedFrom) % 16, 0u);
                } else {
                    // Signing alone appends a 20-byte signature without padding and leaves
                    // everything after the message header readable.
                    EXPECT_EQ(chunk.size(), original.size() + 20);
                    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), chunk.begin() + 8)) << "plain text";
                }
                UaBytes opened = chunk;
                ASSERT_EQ(uaOpenSymmetricChunk(policy, encrypt, keys.client, securedFrom, opened), S::Good);
                expectSameBesidesSize(opened, original);

                UaBytes otherDirection = chunk;
                // Client and server keys differ, so a chunk secured with the client keys does not
                // open with the server keys.
                EXPECT_EQ(uaOpenSymmetricChunk(policy, encrypt, keys.server, securedFrom, otherDirection),
                          S::BadSecurityChecksFailed);
                UaBytes changed = chunk;
                // Flips a bit at an offset of 0 to 6 from the end, varying with body, so several
                // positions in the trailing bytes are tried.
                changed[chunk.size() - 1 - body % 7] ^= 0x10;
                EXPECT_EQ(uaOpenSymmetricChunk(policy, encrypt, keys.client, securedFrom, changed),
                          S::BadSecurityChecksFailed);
            }
        }
    }
}

TEST(UaSecureChunk, ChunksTooShortOrPoliciesWithoutSecurityAreRefused)
{
    const UaSecurityPolicy& none = *uaFindChannelSecurityPolicy(UaSecurityPolicyUri::None);
    const UaSecurityPolicy& basic256 = *uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic256);
    UaPkiRsaKeyPair key(1024);
    UaBytes chunk = makeChunk("OPN", 4, 0);
    // A policy without security cannot secure a chunk at all.
    EXPECT_EQ(uaSecureAsymmetricChunk(none, key, key, 12, chunk), S::BadInvalidArgument);
    // The chunk is 8 + 4 + 8 = 20 bytes long, so from offset 30 on there is no room for the 8-byte
    // sequence header.
    EXPECT_EQ(uaSecureAsymmetricChunk(basic256, key, key, 30, chunk), S::BadInvalidArgument) << "no sequence header";
    UaChannelKeys keys;
    ASSERT_EQ(uaDeriveChannelKeys(basic256, UaBytes(32, 1), UaBytes(32, 2), keys), S::Good);
    UaBytes shortChunk(20, 0);
    // A 20-byte chunk secured from offset 16 leaves 4 bytes, which is too short for the 20-byte
    // signature when signed and for one 16-byte block when encrypted.
    EXPECT_EQ(uaOpenSymmetricChunk(basic256, false, keys.server, 16, shortChunk), S::BadSecurityChecksFailed);
    EXPECT_EQ(uaOpenSymmetricChunk(basic256, true, keys.server, 16, shortChunk), S::BadSecurityChecksFailed);
    // Empty keys are rejected as an argument error before the length check, which would otherwise
    // fail this short chunk.
    EXPECT_EQ(uaOpenSymmetricChunk(basic256, true, UaSymmetricKeys(), 16, shortChunk), S::BadInvalidArgument);
}
