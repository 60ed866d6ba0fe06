// Reads and writes lists of configured items of mixed kinds in batches: controller items with one sum
// request per controller and direction, OPC UA items through the node value reads and writes. Failures are
// logged; the items concerned keep their last values.
#pragma once

#include <vector>

#include "platform/wintypes.h"

class CPdOpcItem;
class CPdOpcItemRix;
class CPdOpcServerRix;

// Index groups of the controller requests.
enum ERixIndexGroup : DWORD {
    IgHandleByName = 0xF003,
    IgValueByHandle = 0xF005,
    IgSumRead = 0xF080,
    IgSumWrite = 0xF081,
    IgSumReadWrite = 0xF082,
};

#pragma pack(push, 1)
struct SumRequestEntry {
    DWORD indexGroup;
    DWORD indexOffset;
    DWORD length;
};
struct SumReadWriteEntry {
    DWORD indexGroup;
    DWORD indexOffset;
    DWORD readLength;
    DWORD writeLength;
};
#pragma pack(pop)
static_assert(sizeof(SumRequestEntry) == 12, "a sum request entry is 12 bytes");
static_assert(sizeof(SumReadWriteEntry) == 16, "a sum read-write entry is 16 bytes");

// One server with its items of one call, in input order; one reference held on each.
struct ServerBucket {
    CPdOpcServerRix* m_pServer = nullptr;
    std::vector<CPdOpcItemRix*> m_items;
};
typedef std::vector<ServerBucket> ServerBucketList;
typedef std::vector<CPdOpcItemRix*> RixItemList;

class PdOpcCommLayerBase {
public:
    // `cycle` names the group cycle that reads and writes (0: none). A controller that cannot be connected
    // is tried once per cycle.
    static HRESULT ReadItems(CPdOpcItem* const* items, DWORD count, DWORD cycle = 0);
    static HRESULT WriteItems(CPdOpcItem* const* items, DWORD count, DWORD cycle = 0);

    static HRESULT ReadRixItems(CPdOpcItemRix* const* items, DWORD count, DWORD cycle = 0);
    static HRESULT WriteRixItems(CPdOpcItemRix* const* items, DWORD count, DWORD cycle = 0);

    static HRESULT GroupByServer(CPdOpcItemRix* const* items, DWORD count, ServerBucketList& buckets);
    static ServerBucket* FindBucket(CPdOpcServerRix* server, ServerBucketList& buckets);
    static HRESULT FetchHandles(RixItemList& items);
    static void ReleaseItems(RixItemList& items);

    static HRESULT SumGetHandles(CPdOpcServerRix* server, RixItemList& items);
    static HRESULT SumWrite(CPdOpcServerRix* server, RixItemList& items);
    static HRESULT SumRead(CPdOpcServerRix* server, RixItemList& items);

    // Value size of an item in a sum read: 80 for STRING, else the type code's width.
    static DWORD ReadValueSize(DWORD typeCode);
};
