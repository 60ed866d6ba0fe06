/*
 * Builds the answer script for a fake server whose answers can be made as large as a test needs.
 * Each request is matched by its binary encoding id and answered with an encoded response, then
 * split into message chunks. Reads of node 2255 get a namespace array padded with empty strings.
 * Other Reads get attributes of a String array variable whose Value is either many elements or one
 * long string. Calls return one output argument of empty strings, and unmatched services get a
 * ServiceFault. Sequence numbers run on through every chunk the script sends.
 */
#include "uastack/LargeAnswerServer.h"

#include <algorithm>

#include "uastack/codec/StructCodec.h"
#include "uastack/services/Messages.h"

namespace pdtest {

using namespace uastack;
using Bytes = std::vector<OpcUa_Byte>;

namespace {

// What one chunk's body may hold: the client asks for chunks of at most 64 KiB, headers included.
constexpr size_t kChunkBody = 60000;

// Splits the body into pieces of at most kChunkBody bytes, each with the next sequence number;
// every piece but the last is marked 'C' and the last 'F'. For example, a 130000-byte body gives
// chunks of 60000, 60000 and 10000 bytes and uses three sequence numbers. An empty body gives no
// chunks and so an empty result.
Bytes chunked(const Bytes& body, OpcUa_UInt32 requestId, OpcUa_UInt32& sequence) {
    Bytes out;
    for (size_t from = 0; from < body.size(); from += kChunkBody) {
        const size_t to = std::min(body.size(), from + kChunkBody);
        const Bytes chunk = FakeServer::msgChunk(Bytes(body.begin() + static_cast<std::ptrdiff_t>(from),
                                                       body.begin() + static_cast<std::ptrdiff_t>(to)),
                                                 requestId, sequence++, to == body.size() ? 'F' : 'C');
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

template <class T>
bool decodeRequest(const FakeRequest& r, T& request) {
    codec::BinaryDecoder d(r.body.data(), r.body.size());
    return codec::decodeValue(d, request);
}

// Pads first with empty strings up to count elements, and entries already past count all stay. For
// example, count 5 with two names gives the two names and then three empty strings.
UaVariant emptyStrings(size_t count, std::vector<UaString> first = {}) {
    first.resize(std::max(count, first.size()), UaString(""));
    UaVariant v;
    v.setArray<OpcUaType_String>(std::move(first));
    return v;
}

UaDataValue valueOf(UaVariant v) {
    UaDataValue dv;
    dv.setValue(std::move(v));
    return dv;
}

// Attributes not handled below get an empty variant.
UaDataValue answerRead(const UaReadValueId& node, const LargeAnswers& answers) {
    UaVariant v;
    if (node.NodeId == UaNodeId(2255, 0))
        return valueOf(emptyStrings(answers.namespaceEntries,
                                    {UaString("http://opcfoundation.org/UA/"), UaString(kLargeAnswerNamespace)}));
    switch (node.AttributeId) {
        case OpcUa_Attributes_NodeClass: v.setScalar<OpcUaType_Int32>(2); break;  // Variable
        case OpcUa_Attributes_DataType: v.setScalar<OpcUaType_NodeId>(UaNodeId(OpcUaType_String, 0)); break;
        case OpcUa_Attributes_ValueRank: v.setScalar<OpcUaType_Int32>(1); break;
        case OpcUa_Attributes_ArrayDimensions: v.setArray<OpcUaType_UInt32>({0}); break;
        case OpcUa_Attributes_Value:
            // A nonzero valueElements wins over valueBytes and gives an array of that many empty
            // strings; otherwise the Value is one string of valueBytes 'v' characters.
            if (answers.valueElements != 0) return valueOf(emptyStrings(answers.valueElements));
            v.setScalar<OpcUaType_String>(UaString(std::string(answers.valueBytes, 'v')));
            break;
        default: break;
    }
    return valueOf(std::move(v));
}

}  // namespace

FakeServer::Script LargeAnswerScript(LargeAnswers answers) {
    return [answers](const FakeRequest& r, OpcUa_UInt32& sequence) -> Bytes {
        Bytes body;
        if (r.requestTypeId == services::CreateSessionRequest::description().binaryEncodingId) {
            services::CreateSessionResponse resp;
            resp.SessionId = UaNodeId(1, 1);
            resp.AuthenticationToken = UaNodeId(2, 1);
            resp.RevisedSessionTimeout = 60000;
            body = encodeMessage(resp);
        } else if (r.requestTypeId == services::ActivateSessionRequest::description().binaryEncodingId) {
            body = encodeMessage(services::ActivateSessionResponse());
        } else if (r.requestTypeId == services::CloseSessionRequest::description().binaryEncodingId) {
            body = encodeMessage(services::CloseSessionResponse());
        } else if (r.requestTypeId == services::ReadRequest::description().binaryEncodingId) {
            services::ReadRequest req;
            // A Read that fails to decode makes the script return no bytes at all.
            if (!decodeRequest(r, req)) return {};
            services::ReadResponse resp;
            for (const UaReadValueId& node : req.NodesToRead) resp.Results.push_back(answerRead(node, answers));
            body = encodeMessage(resp);
        } else if (r.requestTypeId == services::RegisterNodesRequest::description().binaryEncodingId) {
            services::RegisterNodesRequest req;
            if (!decodeRequest(r, req)) return {};
            services::RegisterNodesResponse resp;
            // Every node asked for is echoed back unchanged as its registered id.
            resp.RegisteredNodeIds = req.NodesToRegister;
            body = encodeMessage(resp);
        } else if (r.requestTypeId == services::UnregisterNodesRequest::description().binaryEncodingId) {
            body = encodeMessage(services::UnregisterNodesResponse());
        } else if (r.requestTypeId == services::CallRequest::description().binaryEncodingId) {
            services::CallResponse resp;
            // Only one result is returned, however many methods the request calls.
            resp.Results.resize(1);
            resp.Results[0].OutputArguments.push_back(emptyStrings(answers.outputElements));
            body = encodeMessage(resp);
        } else {
            services::ServiceFault fault;
            fault.ResponseHeader_.ServiceResult = OpcUa_BadServiceUnsupported;
            // The fault is encoded by hand into body, with the NodeId (2, 0)'s place taken by
            // (397, 0) written first and the fault's fields after it.
            codec::BinaryEncoder e(body);
            codec::encode(e, UaNodeId(397, 0));
            codec::encodeValue(e, fault);
        }
        return chunked(body, r.requestId, sequence);
    };
}

}  // namespace pdtest
