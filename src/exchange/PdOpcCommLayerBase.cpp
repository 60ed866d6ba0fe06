/*
 * Reads and writes item lists by kind, passing OPC UA items to ReadUaItemsByServer and
 * WriteUaItems. Controller items are grouped per server into buckets, and each bucket holds one
 * reference on the server and one on each of its items. Each bucket is served under its server's
 * exchange lock with sum requests that SumRequestChunks cuts to the link's limit. A read first
 * asks for missing symbol handles, then gives each item SetReadValue or SetReadFailed; a write
 * logs the items the controller refused. The server's handle epoch is compared before and after
 * each step, and when it moves, the rest of that server's work is skipped.
 */
#include "exchange/PdOpcCommLayerBase.h"

#include <cstring>
#include <new>

#include "conversion/ControllerValues.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "exchange/SumRequestChunks.h"
#include "opcua/CPdOpcItemUa.h"
#include "opcua/NodeValues.h"
#include "platform/atl/Exceptions.h"
#include "platform/rix/RixWire.h"

namespace {

constexpr DWORD kStringReadSize = 80;
// Result that SumGetHandles reports whenever its requests went out, since their answers are not
// read; ReadRixItems takes any result below 0 as the cue to fetch the handles one by one.
constexpr HRESULT kSumGetHandlesSent = PD_HR(0xE4DAFFFFu);
constexpr size_t kHandleAnswerSize = 12;  // per get-handles entry: result, length, handle
constexpr size_t kResultWordSize = 4;     // per sum read or sum write entry

// The request's write data and read buffer; false when either cannot be had.
struct SumBuffers {
    std::vector<BYTE> write;
    std::vector<BYTE> read;

    // Both vectors are zero-filled to their full size. An allocation failure is caught here so
    // that the caller can return E_OUTOFMEMORY for that chunk instead of throwing out of the
    // exchange.
    bool Allocate(size_t writeSize, size_t readSize) {
        try {
            write.assign(writeSize, 0);
            read.assign(readSize, 0);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

// Writes the three leading words of an entry with RixPutU32; for a SumReadWriteEntry the caller
// adds the fourth word at offset 12.
void PutEntry(BYTE* at, DWORD indexGroup, DWORD indexOffset, DWORD length) {
    RixPutU32(at, indexGroup);
    RixPutU32(at + 4, indexOffset);
    RixPutU32(at + 8, length);
}

// Drops the references GroupByServer took, each item's and then the bucket's server reference, and
// empties the list so no released pointer stays in it.
void ReleaseBuckets(ServerBucketList& buckets) {
    for (ServerBucket& bucket : buckets) {
        PdOpcCommLayerBase::ReleaseItems(bucket.m_items);
        bucket.m_pServer->Release();
    }
    buckets.clear();
}

void MarkReadFailed(const RixItemList& items) {
    for (CPdOpcItemRix* item : items) item->SetReadFailed();
}

// The item's stored value as the bytes of its type; false when it does not convert.
HRESULT ValueBytes(CPdOpcItemRix* item, ByteBuffer* bytes) {
    // A CAtlException from the conversion becomes the returned HRESULT, so SumWrite logs and skips
    // one bad value instead of ending the whole write; the VARIANT is cleared on every path.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = item->GetValue(&value, VT_UNKNOWN);
    if (SUCCEEDED(hr)) {
        try {
            hr = VariantToControllerBytes(value, static_cast<LONG>(item->GetType()), bytes);
        } catch (const CAtlException& e) {
            hr = e;
        }
    }
    VariantClear(&value);
    return hr;
}

// Splits the input by item kind, keeping its order; other kinds are logged and left out.
template <typename Each>
void SplitByKind(CPdOpcItem* const* items, DWORD count, std::vector<CPdOpcItemRix*>& rixItems,
                 std::vector<CPdOpcItemUa*>& uaItems, Each onUnsupported) {
    // Both vectors are reserved for the whole count so no push_back reallocates; the pointers are
    // only cast, and no reference is taken here.
    rixItems.reserve(count);
    uaItems.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        switch (items[i]->GetKind()) {
        case ItemKindRix:
            rixItems.push_back(static_cast<CPdOpcItemRix*>(items[i]));
            break;
        case ItemKindUa:
            uaItems.push_back(static_cast<CPdOpcItemUa*>(items[i]));
            break;
        default:
            // The same text on both sides.
            g_Logger.Log(1, "PdOpcCommLayerBase::WriteItems() unsupported itemtype (%i)",
                         static_cast<int>(items[i]->GetKind()));
            // ReadItems marks such an item read-failed; WriteItems does nothing with it.
            onUnsupported(items[i]);
            break;
        }
    }
}

// An item in a sum read or sum write.
struct SumEntry {
    DWORD position;  // in the server's list, for the log
    CPdOpcItemRix* item;
    DWORD handle;
};

// Sends one sum request per chunk, in order, with `send` (chunk -> result). After a chunk that failed on the
// link the others are not sent (each would wait as long, with handles that may have gone stale): `skip` gets
// each of them. Returns the first chunk's failure, or 0.
template <typename Send, typename Skip>
HRESULT SendChunks(CPdOpcServerRix* server, const SumRequestChunks& chunks, Send send, Skip skip) {
    // The epoch is taken once before the first chunk; after any chunk moves it, every later chunk
    // goes to `skip`. With three chunks where the second fails on the link, the first two are sent
    // and the third is skipped.
    const DWORD epoch = server->GetHandleEpoch();
    HRESULT first = 0;
    for (const SumRequestChunks::Chunk& chunk : chunks.Chunks()) {
        if (server->GetHandleEpoch() != epoch) {
            skip(chunk);
            continue;
        }
        HRESULT hr = send(chunk);
        // Only the first non-zero result is kept: results 0, E_OUTOFMEMORY, 0 give E_OUTOFMEMORY.
        if (first == 0) first = hr;
    }
    return first;
}

// For each bucket in order, under its controller's exchange lock: one connect attempt per cycle (a bucket
// whose controller cannot be had goes to `unreachable`), then `exchange` with the handle epoch before it. A
// request that failed on the link in it ends this controller's part of the cycle, so that a controller that
// does not answer costs one time-out per cycle. The buckets are released afterwards.
template <typename Exchange, typename Unreachable>
void ExchangeWithEach(ServerBucketList& buckets, DWORD cycle, Exchange exchange, Unreachable unreachable) {
    for (ServerBucket& bucket : buckets) {
        CPdOpcServerRix* server = bucket.m_pServer;
        // Held across the connect and the whole exchange, so this bucket's connect, handle fetches
        // and requests run as one unit against other holders of the lock.
        CPdOpcScopedLock lock(server->ExchangeLock());
        // The cycle lets a controller that cannot be connected be tried only once per cycle; a
        // negative result skips the bucket and hands its items to `unreachable`.
        HRESULT hr = server->EnsureClient(cycle);
        if (hr < 0) {
            g_Logger.Log(1, "Connect Server failed(0x%08x)", static_cast<unsigned>(hr));
            unreachable(bucket.m_items);
            continue;
        }
        DWORD epoch = server->GetHandleEpoch();
        exchange(server, bucket.m_items, epoch);
        // An epoch that moved during the exchange calls FailCycle for this cycle.
        if (server->GetHandleEpoch() != epoch) server->FailCycle(cycle);
    }
    // Released only after every bucket, so all server and item references stay valid through the
    // loop.
    ReleaseBuckets(buckets);
}

}  // namespace

HRESULT PdOpcCommLayerBase::ReadItems(CPdOpcItem* const* items, DWORD count, DWORD cycle) {
    std::vector<CPdOpcItemRix*> rixItems;
    std::vector<CPdOpcItemUa*> uaItems;
    SplitByKind(items, count, rixItems, uaItems, [](CPdOpcItem* item) { item->SetReadFailed(); });
    ReadRixItems(rixItems.data(), static_cast<DWORD>(rixItems.size()), cycle);
    ReadUaItemsByServer(uaItems.data(), static_cast<DWORD>(uaItems.size()));
    // Always 0: failures are recorded on the items and in the log, not returned.
    return 0;
}

HRESULT PdOpcCommLayerBase::WriteItems(CPdOpcItem* const* items, DWORD count, DWORD cycle) {
    std::vector<CPdOpcItemRix*> rixItems;
    std::vector<CPdOpcItemUa*> uaItems;
    SplitByKind(items, count, rixItems, uaItems, [](CPdOpcItem*) {});
    WriteRixItems(rixItems.data(), static_cast<DWORD>(rixItems.size()), cycle);
    WriteUaItems(uaItems.data(), static_cast<DWORD>(uaItems.size()));
    return 0;
}

HRESULT PdOpcCommLayerBase::GroupByServer(CPdOpcItemRix* const* items, DWORD count, ServerBucketList& buckets) {
    // Each item placed gets one AddRef, so a bucket owns one reference per entry. Items of a
    // server already seen join its bucket, keeping their input order within it.
    for (DWORD i = 0; i < count; ++i) {
        // The server comes back referenced: the first item of a server hands that reference to its
        // new bucket, and later items release theirs.
        CPdOpcServerRix* server = items[i]->GetRixServerRef();
        if (!server) {
            items[i]->SetReadFailed();  // an item without a server has nothing to be read from
            continue;
        }
        ServerBucket* bucket = FindBucket(server, buckets);
        if (bucket) {
            server->Release();  // the bucket holds its own
        } else {
            buckets.push_back(ServerBucket{server, {}});
            // This pointer is used only until the next push_back, which may move the vector's
            // elements.
            bucket = &buckets.back();
        }
        items[i]->AddRef();
        bucket->m_items.push_back(items[i]);
    }
    return 0;
}

ServerBucket* PdOpcCommLayerBase::FindBucket(CPdOpcServerRix* server, ServerBucketList& buckets) {
    // Few servers per call: a walk is cheaper than an index.
    for (ServerBucket& bucket : buckets) {
        // Matches by pointer identity, so items of one controller share a bucket only if they
        // return the same server object.
        if (bucket.m_pServer == server) return &bucket;
    }
    return nullptr;
}

HRESULT PdOpcCommLayerBase::FetchHandles(RixItemList& items) {
    if (items.empty()) return 0;
    // The server is taken from the first item only; callers pass one bucket, whose items all share
    // that server.
    CPdOpcServerRix* server = items.front()->GetRixServerRef();
    // Without a server the epoch stays 0 and every item is still asked for its handle.
    DWORD epoch = server ? server->GetHandleEpoch() : 0;
    for (CPdOpcItemRix* item : items) {
        // The result is not used here; SumRead and SumWrite read the handle afterwards with
        // GetSymbolHandle.
        item->GetHandle();
        // The link failed: the other names would each wait as long (they are asked for at the next use).
        if (server && server->GetHandleEpoch() != epoch) break;
    }
    // Gives back the reference GetRixServerRef took above.
    if (server) server->Release();
    return 0;
}

void PdOpcCommLayerBase::ReleaseItems(RixItemList& items) {
    for (CPdOpcItemRix* item : items) item->Release();
    items.clear();
}

HRESULT PdOpcCommLayerBase::ReadRixItems(CPdOpcItemRix* const* items, DWORD count, DWORD cycle) {
    ServerBucketList buckets;
    GroupByServer(items, count, buckets);
    ExchangeWithEach(buckets, cycle, [](CPdOpcServerRix* server, RixItemList& bucketItems, DWORD epoch) {
        // Handles are fetched one by one when the batched request went out or its connect failed,
        // unless the epoch has already moved. When every handle was known, SumGetHandles returns 0
        // and this step is skipped.
        if (SumGetHandles(server, bucketItems) < 0) {
            g_Logger.Log(3, "Rix sum request for get handles failed... fetch handles with multiple calls");
            if (server->GetHandleEpoch() == epoch) FetchHandles(bucketItems);
        }
        // After a link failure in either handle step nothing is read: the whole bucket is marked
        // read-failed.
        if (server->GetHandleEpoch() != epoch) {
            MarkReadFailed(bucketItems);
            return;
        }
        SumRead(server, bucketItems);
    }, MarkReadFailed);
    return 0;
}

HRESULT PdOpcCommLayerBase::WriteRixItems(CPdOpcItemRix* const* items, DWORD count, DWORD cycle) {
    ServerBucketList buckets;
    GroupByServer(items, count, buckets);
    ExchangeWithEach(buckets, cycle, [](CPdOpcServerRix* server, RixItemList& bucketItems, DWORD epoch) {
        // Before a write the handles are fetched one by one; if that moved the epoch nothing is
        // written. Items of an unreachable controller are left untouched.
        FetchHandles(bucketItems);
        if (server->GetHandleEpoch() == epoch) SumWrite(server, bucketItems);
    }, [](const RixItemList&) {});
    return 0;
}

DWORD PdOpcCommLayerBase::ReadValueSize(DWORD typeCode) {
    // For every other type, the width is the size of the bytes that converting an empty VARIANT to
    // that type code produces.
    if (typeCode == PlcTypeString) return kStringReadSize;
    VARIANT empty;
    VariantInit(&empty);
    ByteBuffer bytes;
    VariantToControllerBytes(empty, static_cast<LONG>(typeCode), &bytes);
    return bytes.m_nSize;
}

HRESULT PdOpcCommLayerBase::SumGetHandles(CPdOpcServerRix* server, RixItemList& items) {
    // Called without a cycle; a failure is returned as is, and ReadRixItems then fetches the
    // handles one by one.
    HRESULT hr = server->EnsureClient();
    if (hr < 0) return hr;
    std::vector<std::string> names;
    SumRequestChunks chunks;
    for (CPdOpcItemRix* item : items) {
        // Items that already have a handle are left out; if none lacks one, nothing is sent and 0
        // is returned.
        if (item->GetSymbolHandle() != 0) continue;
        std::string name = item->GetSymbolName();
        // Each name adds a 16-byte entry plus its own bytes to the request and 12 bytes to the
        // answer. A name too large for a request of its own is reported and skipped; only added
        // names are pushed, so `names` stays aligned with the chunk indexes.
        if (!chunks.Add(sizeof(SumReadWriteEntry) + name.size(), kHandleAnswerSize)) {
            item->ReportTooLarge("symbol name", name.size());
            continue;
        }
        names.push_back(std::move(name));
    }
    if (names.empty()) return 0;

    hr = SendChunks(server, chunks, [&](const SumRequestChunks::Chunk& chunk) -> HRESULT {
        const DWORD n = static_cast<DWORD>(chunk.end - chunk.begin);
        size_t nameBytes = 0;
        for (size_t i = chunk.begin; i < chunk.end; ++i) nameBytes += names[i].size();
        SumBuffers buffers;
        // All 16-byte entries come first, then the names back to back in the same order. For names
        // of 3 and 1 bytes, the write data is 32 + 4 = 36 bytes and the answer buffer is 2 × 12 =
        // 24.
        if (!buffers.Allocate(sizeof(SumReadWriteEntry) * size_t(n) + nameBytes, kHandleAnswerSize * size_t(n)))
            return E_OUTOFMEMORY;
        BYTE* at = buffers.write.data();
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            // The read length 4 is the size of one handle; the write length at offset 12 is the
            // name's length.
            PutEntry(at, IgHandleByName, 0, 4);
            RixPutU32(at + 12, static_cast<DWORD>(names[i].size()));
            at += sizeof(SumReadWriteEntry);
        }
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            std::memcpy(at, names[i].data(), names[i].size());
            at += names[i].size();
        }
        // The answer is not used: the handles are then fetched one by one (see ReadRixItems).
        server->Request(IgSumReadWrite, n, static_cast<DWORD>(buffers.read.size()), buffers.read.data(),
                        static_cast<DWORD>(buffers.write.size()), buffers.write.data());
        return 0;
    }, [](const SumRequestChunks::Chunk&) {});
    // Out-of-memory from any chunk is passed on; otherwise the sent marker is returned, whatever
    // the requests returned.
    return hr == E_OUTOFMEMORY ? hr : kSumGetHandlesSent;
}

HRESULT PdOpcCommLayerBase::SumWrite(CPdOpcServerRix* server, RixItemList& items) {
    struct Entry : SumEntry {
        ByteBuffer bytes;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    SumRequestChunks chunks;
    for (DWORD i = 0; i < items.size(); ++i) {
        CPdOpcItemRix* item = items[i];
        // Position is the index in the bucket; it differs from the index in `entries` once items
        // are skipped.
        Entry entry{{i, item, item->GetSymbolHandle()}, ByteBuffer()};
        HRESULT hr = ValueBytes(item, &entry.bytes);
        if (FAILED(hr)) {
            // Sent with no bytes, the controller would take it as a value of length 0.
            g_Logger.Log(1, "Rix sum write : value of item %i (%s) does not convert (0x%08x)", static_cast<int>(i),
                         item->GetName().c_str(), static_cast<unsigned>(hr));
            continue;
        }
        // The request takes a 12-byte entry plus the value's bytes; the answer takes one 4-byte
        // result word per entry.
        if (!chunks.Add(sizeof(SumRequestEntry) + entry.bytes.m_nSize, kResultWordSize)) {
            item->ReportTooLarge("value", entry.bytes.m_nSize);
            continue;
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return 0;

    return SendChunks(server, chunks, [&](const SumRequestChunks::Chunk& chunk) -> HRESULT {
        const DWORD n = static_cast<DWORD>(chunk.end - chunk.begin);
        size_t valueBytes = 0;
        for (size_t i = chunk.begin; i < chunk.end; ++i) valueBytes += entries[i].bytes.m_nSize;
        SumBuffers buffers;
        // For values of 2 and 4 bytes, the write data is 2 × 12 + 6 = 30 bytes and the answer is
        // 8.
        if (!buffers.Allocate(sizeof(SumRequestEntry) * size_t(n) + valueBytes, kResultWordSize * size_t(n)))
            return E_OUTOFMEMORY;
        BYTE* at = buffers.write.data();
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            // The handle goes in as the index offset and the value's length as the length; the
            // values follow all entries, in entry order.
            PutEntry(at, IgValueByHandle, entries[i].handle, entries[i].bytes.m_nSize);
            at += sizeof(SumRequestEntry);
        }
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            const ByteBuffer& bytes = entries[i].bytes;
            if (bytes.m_nSize) std::memcpy(at, bytes.m_pData, bytes.m_nSize);
            at += bytes.m_nSize;
        }
        HRESULT result = server->Request(IgSumWrite, n, static_cast<DWORD>(buffers.read.size()),
                                         buffers.read.data(), static_cast<DWORD>(buffers.write.size()),
                                         buffers.write.data());
        // A non-zero result of the request itself fails the whole chunk; RixErrorCode converts it,
        // and through SendChunks it becomes SumWrite's result.
        if (result != 0) {
            g_Logger.Log(1, "Rix sum write req failed 0x%x ", static_cast<unsigned>(result));
            return RixErrorCode(static_cast<uint32_t>(result));
        }
        for (DWORD i = 0; i < n; ++i) {
            DWORD word = RixGetU32(&buffers.read[kResultWordSize * size_t(i)]);
            // A word of 0 means written. Any other word is logged, and the handle that was sent is
            // dropped with ForgetHandle.
            if (word == 0) continue;
            const Entry& entry = entries[chunk.begin + i];
            g_Logger.Log(1, "Rix sum write req : failed to write item %i (%s) Error 0x%08x",
                         static_cast<int>(entry.position), entry.item->GetName().c_str(),
                         static_cast<unsigned>(word));
            entry.item->ForgetHandle(entry.handle);
        }
        return 0;
    }, [](const SumRequestChunks::Chunk&) {});
}

HRESULT PdOpcCommLayerBase::SumRead(CPdOpcServerRix* server, RixItemList& items) {
    struct Entry : SumEntry {
        DWORD type;
        DWORD size;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    SumRequestChunks chunks;
    for (DWORD i = 0; i < items.size(); ++i) {
        CPdOpcItemRix* item = items[i];
        Entry entry{{i, item, item->GetSymbolHandle()}, item->GetType(), 0};
        entry.size = ReadValueSize(entry.type);
        // The request takes one 12-byte entry; the answer takes a 4-byte result word plus the
        // value width. An item whose answer alone passes the limit is reported and marked
        // read-failed.
        if (!chunks.Add(sizeof(SumRequestEntry), kResultWordSize + entry.size)) {
            item->ReportTooLarge("value", entry.size);
            item->SetReadFailed();
            continue;
        }
        entries.push_back(entry);
    }
    if (entries.empty()) return 0;

    // Serves both skipped chunks and chunks whose request failed, so every entry ends with either
    // a value or SetReadFailed.
    auto markFailed = [&](const SumRequestChunks::Chunk& chunk) {
        for (size_t i = chunk.begin; i < chunk.end; ++i) entries[i].item->SetReadFailed();
    };
    return SendChunks(server, chunks, [&](const SumRequestChunks::Chunk& chunk) -> HRESULT {
        const DWORD n = static_cast<DWORD>(chunk.end - chunk.begin);
        size_t valueBytes = 0;
        for (size_t i = chunk.begin; i < chunk.end; ++i) valueBytes += entries[i].size;
        SumBuffers buffers;
        // The answer holds the n result words first, then the values back to back.
        if (!buffers.Allocate(sizeof(SumRequestEntry) * size_t(n), kResultWordSize * size_t(n) + valueBytes)) {
            markFailed(chunk);
            return E_OUTOFMEMORY;
        }
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            PutEntry(&buffers.write[sizeof(SumRequestEntry) * (i - chunk.begin)], IgValueByHandle, entries[i].handle,
                     entries[i].size);
        }
        HRESULT result = server->Request(IgSumRead, n, static_cast<DWORD>(buffers.read.size()), buffers.read.data(),
                                         static_cast<DWORD>(buffers.write.size()), buffers.write.data());
        if (result != 0) {
            g_Logger.Log(1, "Rix sum req failed 0x%x ", static_cast<unsigned>(result));
            markFailed(chunk);
            return RixErrorCode(static_cast<uint32_t>(result));
        }
        // Values start after the result words. For n = 2 with widths 2 and 80, the answer is 8 +
        // 82 = 90 bytes, with the first value at 8 and the second at 10.
        size_t slot = kResultWordSize * size_t(n);
        for (size_t i = chunk.begin; i < chunk.end; ++i) {
            const Entry& entry = entries[i];
            DWORD word = RixGetU32(&buffers.read[kResultWordSize * (i - chunk.begin)]);
            ByteBuffer bytes;
            VARIANT value;
            VariantInit(&value);
            if (word != 0) {
                g_Logger.Log(1, "Rix sum req : failed to read item %i (%s) Error 0x%08x",
                             static_cast<int>(entry.position), entry.item->GetName().c_str(),
                             static_cast<unsigned>(word));
                entry.item->SetReadFailed();
                // Only this item fails and loses its handle; the others in the chunk are still
                // read.
                entry.item->ForgetHandle(entry.handle);
            } else if (!bytes.Assign(&buffers.read[slot], entry.size) ||
                       FAILED(ControllerBytesToVariant(static_cast<LONG>(entry.type), bytes, &value))) {
                // Bytes that cannot be taken or converted to a VARIANT by the item's type also
                // count as a failed read.
                entry.item->SetReadFailed();
            } else {
                entry.item->SetReadValue(value);
            }
            VariantClear(&value);
            // Advances on every path, also after a failed item, so the following values are read
            // from their own offsets.
            slot += entry.size;
        }
        return 0;
    }, markFailed);
}
