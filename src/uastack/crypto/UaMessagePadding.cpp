/*
 * Works out, writes and checks the padding of encrypted chunks. uaPlanPadding sizes the padding so
 * that sequence header, body, padding and signature fill whole plaintext blocks, and
 * uaAppendPadding writes that plan. On the receiving side, uaReadPadding checks and measures the
 * padding of a decrypted chunk. uaMaxEncryptedBodySize gives the largest body one chunk can carry.
 */
#include "uastack/crypto/UaMessagePadding.h"

#include "uastack/crypto/UaSecurityStatus.h"

UaPaddingPlan uaPlanPadding(size_t bytesBeforePadding, size_t signatureSize, size_t plainBlockSize, bool extraByte)
{
    UaPaddingPlan plan;
    plan.extraByte = extraByte;
    if (plainBlockSize == 0)
        return plan;
    // totalBytes() still has paddingCount 0 here, so it counts only PaddingSize and
    // ExtraPaddingSize. Example: 100 bytes before padding, a 32-byte signature, 16-byte blocks and
    // no extra byte give (100 + 1 + 32) % 16 = 5, so paddingCount is 11, and 100 + 1 + 11 + 32 =
    // 144 is nine whole blocks.
    size_t used = (bytesBeforePadding + plan.totalBytes() + signatureSize) % plainBlockSize;
    plan.paddingCount = used == 0 ? 0 : plainBlockSize - used;
    return plan;
}

void uaAppendPadding(UaBytes& out, const UaPaddingPlan& plan)
{
    // The low byte goes into PaddingSize and into every padding byte; the high byte is written
    // only when the plan has the extra byte.
    auto low = static_cast<unsigned char>(plan.paddingCount & 0xFF);
    out.push_back(low);
    out.insert(out.end(), plan.paddingCount, low);
    if (plan.extraByte)
        out.push_back(static_cast<unsigned char>((plan.paddingCount >> 8) & 0xFF));
}

std::uint32_t uaReadPadding(const unsigned char* data, size_t lengthBeforeSignature, bool extraByte,
                            size_t& paddingTotal)
{
    paddingTotal = 0;
    size_t fixed = extraByte ? 2 : 1;
    if (!data || lengthBeforeSignature < fixed)
        return UaSecurityStatus::BadSecurityChecksFailed;
    size_t end = lengthBeforeSignature;
    // Example with the extra byte: a count of 0x0123 sits as 0x23 at end-2 and 0x01 at end-1, so
    // total is 0x125. The loop then checks PaddingSize and the padding bytes, but not
    // ExtraPaddingSize.
    unsigned char low = data[end - fixed]; // PaddingSize, or the last padding byte, has the low byte
    size_t count = low;
    if (extraByte)
        count |= static_cast<size_t>(data[end - 1]) << 8;
    size_t total = count + fixed;
    if (total > lengthBeforeSignature)
        return UaSecurityStatus::BadSecurityChecksFailed;
    // PaddingSize and every padding byte carry the low byte.
    for (size_t i = end - total; i < end - (extraByte ? 1 : 0); ++i)
        if (data[i] != low)
            return UaSecurityStatus::BadSecurityChecksFailed;
    paddingTotal = total;
    return UaSecurityStatus::Good;
}

size_t uaMaxEncryptedBodySize(size_t chunkSize, size_t headerSize, size_t plainBlockSize, size_t cipherBlockSize,
                              size_t signatureSize, bool extraByte)
{
    if (cipherBlockSize == 0 || chunkSize <= headerSize)
        return 0;
    // Counts only whole cipher blocks. Example: chunk 8192, header 100, cipher block 256, plain
    // block 214 gives 31 × 214 = 6634 bytes. Less 8 + 256 + 1 of overhead, that leaves 6369.
    size_t plainCapacity = (chunkSize - headerSize) / cipherBlockSize * plainBlockSize;
    size_t overhead = UaSequenceHeaderSize + signatureSize + 1 + (extraByte ? 1 : 0);
    return plainCapacity > overhead ? plainCapacity - overhead : 0;
}
