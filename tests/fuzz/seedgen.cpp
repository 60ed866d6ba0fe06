// Writes one seed per message kind into the folder given as argument: real encodings made with the codec.
#include <cstdio>
#include <string>

#include "FuzzMessages.h"
#include "uastack/channel/ChannelSecurity.h"
#include "uastack/codec/ExtensionObjectCodec.h"

using namespace uastack;

namespace {

// Each seed starts with the kind as its selector byte, followed by the value's encoding. The
// decode fuzzer reduces byte 0 modulo KindCount, so every kind below KindCount selects the same
// message type that was encoded here. If the file cannot be opened, that seed is skipped silently.
template <class T>
void write(const std::string& dir, const char* name, pdfuzz::Kind kind, const T& value) {
    std::vector<OpcUa_Byte> bytes = {static_cast<OpcUa_Byte>(kind)};
    codec::BinaryEncoder e(bytes);
    codec::encodeValue(e, value);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds one variant array whose six elements are of different shapes: a scalar, a string array
// holding a null string, a 2 x 2 double matrix, a string NodeId in namespace 2, a localized text
// and a diagnostic info with a nested inner diagnostic. This gives the mutator nested encodings to
// start from.
UaVariant sampleVariant() {
    std::vector<UaVariant> items(6);
    items[0].setInt32(-7);
    items[1].setStringArray({UaString("a"), UaString()});
    items[2].setDoubleMatrix({1, 2, 3, 4}, {2, 2});
    items[3].setNodeId(UaNodeId(UaString("x"), 2));
    items[4].setLocalizedText(UaLocalizedText(UaString("en"), UaString("t")));
    UaDiagnosticInfo di;
    di.symbolicId = 1;
    di.inner = std::make_shared<UaDiagnosticInfo>();
    items[5].setDiagnosticInfo(di);
    UaVariant v;
    v.setVariantArray(items);
    return v;
}

}  // namespace

// Takes exactly one argument, the output folder; any other count prints the usage and exits with
// 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seedgen DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const UaVariant variant = sampleVariant();
    // Sets the status, both timestamps and the server picoseconds, so that the DataValue's
    // encoding carries several of its optional fields.
    UaDataValue dv(variant, OpcUa_UncertainInitialValue, UaDateTime(1), UaDateTime(2));
    dv.setServerPicoseconds(5);

    services::ReadResponse read;
    // The second, default DataValue puts an empty entry next to the full one.
    read.Results = {dv, UaDataValue()};
    read.Header.ServiceDiagnostics.additionalInfo = UaString("diag");
    read.Header.StringTable = {UaString("s")};
    write(dir, "read", pdfuzz::Read, read);

    services::WriteResponse writeResp;
    writeResp.Results = {UaStatusCode(OpcUa_Good), UaStatusCode(OpcUa_BadTypeMismatch)};
    write(dir, "write", pdfuzz::Write, writeResp);

    services::CallResponse call;
    call.Results.resize(1);
    call.Results[0].OutputArguments = {variant};
    call.Results[0].InputArgumentResults = {UaStatusCode(OpcUa_Good)};
    write(dir, "call", pdfuzz::Call, call);

    UaEndpointDescription ep;
    ep.EndpointUrl = UaString("opc.tcp://127.0.0.1:4840");
    ep.SecurityPolicyUri = UaString(kSecurityPolicyNone);
    // A 40-byte certificate, so the endpoint's byte string field is not empty.
    ep.ServerCertificate = UaByteString(std::vector<OpcUa_Byte>(40, 0x30));
    ep.UserIdentityTokens.resize(2);
    ep.Server.DiscoveryUrls = {UaString("opc.tcp://x")};
    services::CreateSessionResponse create;
    create.SessionId = UaNodeId(UaGuid(), 1);
    // The session id is a Guid NodeId and the token is a ByteString NodeId, so the seed holds two
    // more identifier types.
    create.AuthenticationToken = UaNodeId(UaByteString(std::vector<OpcUa_Byte>{1, 2, 3}), 0);
    create.ServerEndpoints = {ep};
    write(dir, "create_session", pdfuzz::CreateSession, create);

    services::ActivateSessionResponse activate;
    activate.Results = {UaStatusCode(OpcUa_Good)};
    write(dir, "activate_session", pdfuzz::ActivateSession, activate);

    services::GetEndpointsResponse endpoints;
    // Two copies of the endpoint give the array a count greater than one.
    endpoints.Endpoints = {ep, ep};
    write(dir, "get_endpoints", pdfuzz::GetEndpoints, endpoints);

    services::HistoryUpdateResponse history;
    history.Results.resize(1);
    history.Results[0].OperationResults = {UaStatusCode(OpcUa_GoodEntryInserted), UaStatusCode(OpcUa_BadEntryExists)};
    write(dir, "history_update", pdfuzz::HistoryUpdate, history);

    services::RegisterNodesResponse reg;
    reg.RegisteredNodeIds = {UaNodeId(5, 1), UaNodeId(UaString("r"), 1)};
    write(dir, "register_nodes", pdfuzz::RegisterNodes, reg);

    services::OpenSecureChannelResponse opn;
    opn.SecurityToken.ChannelId = 1;
    opn.SecurityToken.RevisedLifetime = 600000;
    write(dir, "open_secure_channel", pdfuzz::OpenSecureChannel, opn);

    services::ServiceFault fault;
    fault.ResponseHeader_.ServiceResult = OpcUa_BadSessionIdInvalid;
    write(dir, "service_fault", pdfuzz::Fault, fault);

    // The variant and the data value are written bare, in the same way the fuzzer decodes its
    // Variant and DataValue kinds.
    write(dir, "variant", pdfuzz::Variant, variant);
    write(dir, "data_value", pdfuzz::DataValue, dv);
    return 0;
}
