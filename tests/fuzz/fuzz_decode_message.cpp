// Fuzzes the decoding of everything a server sends: the first byte selects the message kind, the rest is its
// encoding. A successful decode is encoded again and must decode again. Crashes, over-reads (ASan) and
// allocations beyond the budget are what this looks for.
#include <cstddef>
#include <cstdint>

#include "FuzzMessages.h"
#include "uastack/channel/SecureChannel.h"
#include "uastack/codec/StructCodec.h"

using namespace uastack;

namespace {

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    codec::DecodeLimits limits;
    limits.memoryBudget = decodeBudget(size);  // as the secure channel sets it
    codec::BinaryDecoder d(data, size, limits);
    T value;
    if (!codec::decodeValue(d, value)) {
        if (d.status() == OpcUa_Good) __builtin_trap();  // a failure must carry a Bad status
        return;
    }
    std::vector<OpcUa_Byte> again;
    codec::BinaryEncoder e(again);
    codec::encodeValue(e, value);
    codec::BinaryDecoder d2(again.data(), again.size());
    T copy;
    if (!codec::decodeValue(d2, copy)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0] % pdfuzz::KindCount;
    ++data;
    --size;
    switch (kind) {
        case pdfuzz::Read: roundTrip<services::ReadResponse>(data, size); break;
        case pdfuzz::Write: roundTrip<services::WriteResponse>(data, size); break;
        case pdfuzz::Call: roundTrip<services::CallResponse>(data, size); break;
        case pdfuzz::CreateSession: roundTrip<services::CreateSessionResponse>(data, size); break;
        case pdfuzz::ActivateSession: roundTrip<services::ActivateSessionResponse>(data, size); break;
        case pdfuzz::GetEndpoints: roundTrip<services::GetEndpointsResponse>(data, size); break;
        case pdfuzz::HistoryUpdate: roundTrip<services::HistoryUpdateResponse>(data, size); break;
        case pdfuzz::RegisterNodes: roundTrip<services::RegisterNodesResponse>(data, size); break;
        case pdfuzz::OpenSecureChannel: roundTrip<services::OpenSecureChannelResponse>(data, size); break;
        case pdfuzz::Fault: roundTrip<services::ServiceFault>(data, size); break;
        case pdfuzz::Variant: roundTrip<UaVariant>(data, size); break;
        case pdfuzz::DataValue: roundTrip<UaDataValue>(data, size); break;
        case pdfuzz::Acknowledge: {
            TcpLimits limits;
            decodeAcknowledge(data, size, limits);
            break;
        }
        case pdfuzz::Error: {
            OpcUa_StatusCode status;
            UaString reason;
            decodeError(data, size, status, reason);
            break;
        }
        default: break;
    }
    return 0;
}
