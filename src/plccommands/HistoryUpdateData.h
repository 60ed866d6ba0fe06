// The data of a history update as a controller program sends it, and the status words it gets back.
//
// Data area: count records of 20 bytes (u32 status code, u64 server timestamp, u64 source timestamp, each
// timestamp an OPC UA DateTime sent low word first), then count values of valueSize bytes each, as PLC byte
// images of the node's type. Answer: one u32 per operation result, in the server's order, from byte 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/HandleRecords.h"
#include "uastack/services/ServiceTypes.h"

constexpr size_t kHistoryValueRecordSize = 20;

// The bytes that count records and values of valueSize bytes take (64 bits: the sizes are the program's).
uint64_t HistoryDataSize(uint32_t valueSize, uint32_t count);

// The bytes, at most, that the DataValues of ReadHistoryValues hold in memory.
uint64_t HistoryValuesSize(const NodeHandleRecord& node, uint32_t valueSize, uint32_t count);

// Builds one DataValue per record from a data area of HistoryDataSize bytes, each value converted for the
// node's DataType, ValueRank and ArrayDimensions. False when a value cannot be converted.
bool ReadHistoryValues(const NodeHandleRecord& node, uint32_t valueSize, uint32_t count, const uint8_t* data,
                       std::vector<UaDataValue>& values);

// Writes the result's operation results into the first `room` bytes of the answer (at most its capacity),
// 4 bytes each, as far as they fit. 0; PDOPC_E_CALL_FAILED when the result's own status is Bad (the words are
// written all the same); PDOPC_E_RESULT_MISMATCH when the room ends before the last word.
HRESULT WriteHistoryUpdateAnswer(const UaHistoryUpdateResult& result, size_t room, AnswerBuffer& answer);
