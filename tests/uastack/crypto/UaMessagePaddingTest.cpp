#include <gtest/gtest.h>

#include "uastack/crypto/UaMessagePadding.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

TEST(UaMessagePadding, PaddingFillsWholeBlocksAndReadsBack)
{
    struct Case {
        size_t before, signature, block;
        bool extra;
    } cases[] = {
        {8 + 100, 20, 16, false},  // symmetric
        {8 + 99, 20, 16, false},   // 107 + 1 + 20 = 128: no padding bytes beyond PaddingSize
        {8 + 100, 20, 16, false},  // one byte over a block: 15 padding bytes
        {8 + 1000, 128, 117, false},  // asymmetric, 1024-bit key, PKCS#1 v1.5
        {8 + 1000, 256, 214, false},  // 2048-bit key, OAEP
        {8 + 10, 512, 470, true},     // 4096-bit receiver key: padding count beyond one byte
        {8 + 3, 512, 470, true},
    };
    for (const Case& c : cases) {
        UaPaddingPlan plan = uaPlanPadding(c.before, c.signature, c.block, c.extra);
        EXPECT_EQ((c.before + plan.totalBytes() + c.signature) % c.block, 0u) << c.before;
        EXPECT_LT(plan.paddingCount, c.block);

        UaBytes message(c.before, 0xAB);
        uaAppendPadding(message, plan);
        EXPECT_EQ(message.size(), c.before + plan.totalBytes());
        if (c.extra) {
            EXPECT_EQ(message.back(), static_cast<unsigned char>(plan.paddingCount >> 8));
        }
        size_t total = 0;
        ASSERT_EQ(uaReadPadding(message.data(), message.size(), c.extra, total), S::Good);
        EXPECT_EQ(total, plan.totalBytes());
    }
    EXPECT_EQ(uaPlanPadding(8 + 99, 20, 16, false).paddingCount, 0u);
    EXPECT_EQ(uaPlanPadding(8 + 100, 20, 16, false).paddingCount, 15u);
    EXPECT_EQ(uaPlanPadding(8 + 10, 512, 470, true).paddingCount, 2 * 470 - 8 - 10 - 2 - 512);
}

TEST(UaMessagePadding, MalformedPaddingIsRefused)
{
    UaBytes message(40, 0x11);
    uaAppendPadding(message, uaPlanPadding(40, 20, 16, false));
    size_t total = 0;
    UaBytes changed = message;
    changed[changed.size() - 3] ^= 1;
    EXPECT_EQ(uaReadPadding(changed.data(), changed.size(), false, total), S::BadSecurityChecksFailed);
    UaBytes tooLong = {5, 5, 5};
    EXPECT_EQ(uaReadPadding(tooLong.data(), tooLong.size(), false, total), S::BadSecurityChecksFailed);
    EXPECT_EQ(uaReadPadding(tooLong.data(), 0, false, total), S::BadSecurityChecksFailed);
    UaBytes highByte = {0, 0, 1}; // count 256 with two bytes of data
    EXPECT_EQ(uaReadPadding(highByte.data(), highByte.size(), true, total), S::BadSecurityChecksFailed);
}

TEST(UaMessagePadding, LargestBodyFillsTheChunkExactly)
{
    // chunk 8192, unencrypted headers of a few sizes, AES blocks, HMAC-SHA1
    for (size_t header : {16u, 24u, 100u}) {
        size_t body = uaMaxEncryptedBodySize(8192, header, 16, 16, 20, false);
        UaPaddingPlan plan = uaPlanPadding(UaSequenceHeaderSize + body, 20, 16, false);
        size_t encrypted = UaSequenceHeaderSize + body + plan.totalBytes() + 20;
        EXPECT_LE(header + encrypted, 8192u);
        EXPECT_GT(header + encrypted + 16, 8192u) << "one more block would not fit";
    }
    // RSA 1024 with PKCS#1 v1.5: 117 plaintext bytes per 128 cipher bytes.
    size_t body = uaMaxEncryptedBodySize(8192, 1000, 117, 128, 128, false);
    EXPECT_EQ(body, (8192 - 1000) / 128 * 117 - 8 - 128 - 1);
}
