// The codec's share of a Read, without a peer: encoding a ReadRequest for N numeric NodeIds and decoding a
// ReadResponse with N Int32 DataValues (value, source and server timestamp, as a server answers with
// TimestampsToReturn Both). Each case does what the session and the channel do per Read: the request refers to
// the caller's node list and is encoded into a send buffer kept across Reads; the response is decoded from the
// received bytes straight into the caller's result vector, which is kept across Reads too.
//
// A counting allocator (this program only) reports heap allocations per Read and per value beside the time.
//
//   bench_uastack_codec [google benchmark flags]
#include <benchmark/benchmark.h>

#include "CountingAllocator.h"
#include "uastack/channel/SecureChannel.h"
#include "uastack/services/Messages.h"

using namespace uastack;
using namespace uastack::services;

namespace {

UaReadValueIds benchNodes(size_t count) {
    UaReadValueIds ids(count);
    for (size_t k = 0; k < count; ++k) ids[k].NodeId = UaNodeId(static_cast<OpcUa_UInt32>(20000 + k), 1);
    return ids;
}

// Room for the transport and security headers in front of the body, as the channel leaves it.
constexpr size_t kHeaderRoom = 24;

std::vector<OpcUa_Byte> readResponseBytes(size_t count) {
    ReadResponse resp;
    resp.Header.Timestamp = UaDateTime::now();
    resp.Header.RequestHandle = 7;
    resp.Results.resize(count);
    const UaDateTime t = UaDateTime::now();
    for (size_t k = 0; k < count; ++k) {
        UaVariant v;
        v.setInt32(static_cast<OpcUa_Int32>(k));
        resp.Results[k] = UaDataValue(v, OpcUa_Good, t, t);
    }
    std::vector<OpcUa_Byte> out;
    codec::BinaryEncoder e(out);
    codec::encode(e, UaNodeId(ReadResponse::description().binaryEncodingId, 0));
    codec::encodeValue(e, resp);
    return out;
}

void setCounters(benchmark::State& state, long long allocations) {
    const double reads = static_cast<double>(state.iterations());
    state.counters["allocs_per_read"] = benchmark::Counter(static_cast<double>(allocations) / reads);
    state.counters["allocs_per_value"] =
        benchmark::Counter(static_cast<double>(allocations) / reads / static_cast<double>(state.range(0)));
    state.counters["ns_per_value"] = benchmark::Counter(
        static_cast<double>(state.iterations() * state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EncodeReadRequest(benchmark::State& state) {
    const UaReadValueIds ids = benchNodes(static_cast<size_t>(state.range(0)));
    const UaNodeId token(12345, 1);
    codec::SendBuffer tx;
    OpcUa_UInt32 handle = 0;
    const long long allocations0 = allocationCount();
    for (auto _ : state) {
        ReadRequestOut req;
        req.MaxAge = 0;
        req.TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
        req.NodesToRead.items = &ids;
        req.Header.AuthenticationToken = token;
        req.Header.Timestamp = UaDateTime::now();
        req.Header.RequestHandle = ++handle;
        req.Header.TimeoutHint = 10000;
        tx.clear();
        tx.resize(kHeaderRoom);
        codec::BinaryEncoder e(tx);
        codec::encode(e, UaNodeId(ReadRequestOut::description().binaryEncodingId, 0));
        codec::encodeStruct(e, ReadRequestOut::description(), &req);
        benchmark::DoNotOptimize(tx.data());
    }
    setCounters(state, allocationCount() - allocations0);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(tx.size()));
}
BENCHMARK(BM_EncodeReadRequest)->Arg(1)->Arg(100)->Arg(1000);

void BM_DecodeReadResponse(benchmark::State& state) {
    const std::vector<OpcUa_Byte> bytes = readResponseBytes(static_cast<size_t>(state.range(0)));
    UaDataValues values;
    UaDiagnosticInfos diagnosticInfos;
    const long long allocations0 = allocationCount();
    for (auto _ : state) {
        ReadResponseIn resp;
        resp.Results.items = &values;
        resp.DiagnosticInfos.items = &diagnosticInfos;
        codec::DecodeLimits limits;
        limits.memoryBudget = decodeBudget(bytes.size());
        codec::BinaryDecoder d(bytes.data(), bytes.size(), limits);
        UaNodeId typeId;
        if (!codec::decode(d, typeId) || !codec::decodeStruct(d, ReadResponseIn::description(), &resp)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
    }
    setCounters(state, allocationCount() - allocations0);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes.size()));
    OpcUa_Int32 last = -1;
    if (values.empty() || values.back().value().toInt32(last) != OpcUa_Good ||
        last != static_cast<OpcUa_Int32>(state.range(0) - 1))
        state.SkipWithError("wrong values decoded");
}
BENCHMARK(BM_DecodeReadResponse)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
