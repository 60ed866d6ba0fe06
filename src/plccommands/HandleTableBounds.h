// The bounds on what the handle tables of controller programs hold: node and method handles, counted and in
// bytes, for each session object and for all of them together. A method handle costs the server nothing, so
// without a bound a program could file identifiers until the gateway runs out of memory; node handles are
// bounded alike. A get whose record would pass a bound is refused and files nothing.
//
// The bounds come from the environment, read when the command sink registers (LoadLimits); a value that is
// not a number within its range is logged and the default is used.
#pragma once

#include <cstdint>

struct HandleHoldings;
struct NodeHandleRecord;
struct MethodHandleRecord;

struct HandleLimits {
    uint64_t sessionRecords = 16384;
    uint64_t sessionBytes = 8ull * 1024 * 1024;
    uint64_t totalRecords = 65536;
    uint64_t totalBytes = 32ull * 1024 * 1024;
};

class HandleTableBounds {
public:
    static constexpr const char* kSessionRecordsVariable = "PDOPC_HANDLES_PER_SESSION";
    static constexpr const char* kSessionBytesVariable = "PDOPC_HANDLE_BYTES_PER_SESSION";
    static constexpr const char* kTotalRecordsVariable = "PDOPC_HANDLES_ALL_SESSIONS";
    static constexpr const char* kTotalBytesVariable = "PDOPC_HANDLE_BYTES_ALL_SESSIONS";
    // What a record costs besides its identifiers: the record, its NodeIds, its table entry.
    static constexpr uint64_t kPerRecord = 512;

    static void LoadLimits();
    static void SetLimits(const HandleLimits& limits);
    static HandleLimits Limits();
    // Records and bytes that the tables of all session objects hold now.
    static uint64_t HeldRecords();
    static uint64_t HeldBytes();

    // Files `records` records of `bytes` for one session object (the caller holds its handle-table lock) when
    // they fit under the session's bounds and the gateway's; else takes nothing and returns false. The first
    // refusal after the holdings were low is logged.
    static bool TryTake(HandleHoldings& session, uint64_t records, uint64_t bytes);
    // Gives back what TryTake took, for records that left their table.
    static void Give(HandleHoldings& session, uint64_t records, uint64_t bytes);
};

// What a record holds, by the sizes of its identifiers (a node handle's NodeId also keys its registration).
uint64_t HandleRecordBytes(const NodeHandleRecord& record);
uint64_t HandleRecordBytes(const MethodHandleRecord& record);
