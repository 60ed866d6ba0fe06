/*
 * Enforces two pairs of bounds on handle records: a record count and a byte count for each
 * session, and the same pair for all sessions together. One mutex guards the limits and the total.
 * The caller passes in its session's HandleHoldings, which is changed only under that same mutex.
 * A take succeeds only when it fits both the session's and the total's bounds, and is then added
 * to both; Give subtracts from both. HandleRecordBytes gives a record's cost, so the same figure
 * can be taken and later given back.
 */
#include "plccommands/HandleTableBounds.h"

#include <mutex>
#include <string>

#include "core/CPdOpcLogger.h"
#include "opcua/CPdOpcServerUa.h"
#include "platform/rix/RixSettings.h"
#include "plccommands/HandleRecords.h"

namespace {

std::mutex g_mutex;  // taken after a session's handle-table lock, never before it
HandleLimits g_limits;
HandleHoldings g_total;

// The check subtracts from the limit instead of adding to the holdings, so no sum can overflow.
// The first test keeps limit minus records from wrapping. For example, with 9 records held, a
// limit of 10 and 2 new records: 2 <= 10, but 9 <= 8 fails, so the take is refused.
bool Fits(const HandleHoldings& held, uint64_t recordLimit, uint64_t byteLimit, uint64_t records, uint64_t bytes) {
    return records <= recordLimit && held.records <= recordLimit - records && bytes <= byteLimit &&
           held.bytes <= byteLimit - bytes;
}

// A refusal is logged once, and again only after the holdings have come down to half of both bounds.
void NoteRefusal(HandleHoldings& held, uint64_t recordLimit, uint64_t byteLimit, const char* whose) {
    // Each HandleHoldings has its own flag, so the session's refusals and the total's refusals are
    // each logged once.
    if (held.refusing) return;
    held.refusing = true;
    g_Logger.Log(1, "Handles of %s hold %llu records and %llu bytes, the bound is %llu records and %llu bytes: "
                    "new handles are refused until some are released",
                 whose, static_cast<unsigned long long>(held.records), static_cast<unsigned long long>(held.bytes),
                 static_cast<unsigned long long>(recordLimit), static_cast<unsigned long long>(byteLimit));
}

void TakeBack(HandleHoldings& held, uint64_t recordLimit, uint64_t byteLimit, uint64_t records, uint64_t bytes) {
    held.records -= records;
    held.bytes -= bytes;
    // Both counts must drop to half. With limits of 1000 records and 1 MiB, the flag clears only
    // at 500 records or fewer and 512 KiB or less.
    if (held.records <= recordLimit / 2 && held.bytes <= byteLimit / 2) held.refusing = false;
}

// Only string and opaque identifiers add bytes; numeric and GUID identifiers cost nothing beyond
// kPerRecord.
uint64_t IdentifierBytes(const UaNodeId& id) {
    switch (id.identifierType()) {
    case OpcUa_IdentifierType_String: return uint64_t(id.identifierString().size());
    case OpcUa_IdentifierType_Opaque: return uint64_t(id.identifierOpaque().size());
    default: return 0;
    }
}

}  // namespace

void HandleTableBounds::LoadLimits() {
    HandleLimits limits;
    // Each variable has its own range. Every problem reported is logged, and the resulting limits
    // are applied in any case.
    for (const std::string& problem : RixNumberSettings({
             {kSessionRecordsVariable, 1, uint64_t(1) << 32, limits.sessionRecords},
             {kSessionBytesVariable, 65536, uint64_t(1) << 40, limits.sessionBytes},
             {kTotalRecordsVariable, 1, uint64_t(1) << 32, limits.totalRecords},
             {kTotalBytesVariable, 65536, uint64_t(1) << 40, limits.totalBytes},
         })) {
        g_Logger.Log(1, "%s", problem.c_str());
    }
    SetLimits(limits);
}

// New limits apply from the next TryTake. Holdings already above a lowered bound stay until they
// are given back.
void HandleTableBounds::SetLimits(const HandleLimits& limits) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_limits = limits;
}

HandleLimits HandleTableBounds::Limits() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_limits;
}

uint64_t HandleTableBounds::HeldRecords() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_total.records;
}

uint64_t HandleTableBounds::HeldBytes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_total.bytes;
}

bool HandleTableBounds::TryTake(HandleHoldings& session, uint64_t records, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The session is checked first. When it refuses, the total is not checked, and no refusal is
    // noted for it.
    if (!Fits(session, g_limits.sessionRecords, g_limits.sessionBytes, records, bytes)) {
        NoteRefusal(session, g_limits.sessionRecords, g_limits.sessionBytes, "a session");
        return false;
    }
    if (!Fits(g_total, g_limits.totalRecords, g_limits.totalBytes, records, bytes)) {
        NoteRefusal(g_total, g_limits.totalRecords, g_limits.totalBytes, "all sessions");
        return false;
    }
    // Counts are added only after both checks pass, so a refused take changes neither count; it
    // may only set a refusing flag.
    for (HandleHoldings* held : {&session, &g_total}) {
        held->records += records;
        held->bytes += bytes;
    }
    return true;
}

void HandleTableBounds::Give(HandleHoldings& session, uint64_t records, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeBack(session, g_limits.sessionRecords, g_limits.sessionBytes, records, bytes);
    TakeBack(g_total, g_limits.totalRecords, g_limits.totalBytes, records, bytes);
}

uint64_t HandleRecordBytes(const NodeHandleRecord& record) {
    // For example, a node with a 10-character string identifier and 2 array dimensions costs
    // kPerRecord + 20 + 8 bytes.
    return HandleTableBounds::kPerRecord + 2 * IdentifierBytes(record.NodeId) +
           4 * uint64_t(record.ArrayDimensions.size());
}

uint64_t HandleRecordBytes(const MethodHandleRecord& record) {
    // Unlike a node record, each identifier is counted once, and nothing is added for array
    // dimensions.
    return HandleTableBounds::kPerRecord + IdentifierBytes(record.Object) + IdentifierBytes(record.Method);
}
