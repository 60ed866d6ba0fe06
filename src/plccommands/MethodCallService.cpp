// The session object's method call for controller programs: inputs from PLC byte images, one Call, the
// outputs checked against what the program expects and answered as PLC byte images.
#include <algorithm>

#include "conversion/UaVariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/MethodCallAnswer.h"
#include "plccommands/MethodCallArguments.h"
#include "plccommands/MethodCallResult.h"

HRESULT CPdOpcServerUa::CallMethod(DWORD methodHandle, DWORD inputCount, DWORD outputCount, DWORD requestLength,
                                   const BYTE* argumentData, DWORD& answerLength, AnswerBuffer& answer) {
    std::shared_ptr<const MethodHandleRecord> method = methodHandle != 0 ? FindMethodHandle(methodHandle) : nullptr;
    if (!method) return PDOPC_E_INVALID_METHOD_HANDLE;

    MethodCallArguments arguments;
    if (!ReadMethodCallArguments(inputCount, outputCount, requestLength, argumentData, arguments))
        return PDOPC_E_BYTES_NOT_CONVERTIBLE;

    // Decoded, the inputs may hold many times their bytes; they are refused like inputs that cannot be
    // converted when that would pass the commands' bound.
    std::vector<std::vector<uint32_t>> dimensions;
    uint64_t decodedBytes = 0;
    for (const MethodArgumentRecord& input : arguments.Inputs) {
        dimensions.push_back(LeadingDimensions(input));
        decodedBytes += BytesToUaVariantSize(input.DataLength, input.ValueRank, OpcUa_Int32(input.BuiltInType),
                                             dimensions.back());
    }
    CommandBytesLease decoded;
    if (!decoded.Take(CommandQueueBytes::CostOfDecoded(decodedBytes))) return PDOPC_E_BYTES_NOT_CONVERTIBLE;

    UaClientSdk::CallIn request;
    request.objectId = method->Object;
    request.methodId = method->Method;
    request.inputArguments.resize(arguments.Inputs.size());
    for (size_t i = 0; i < arguments.Inputs.size(); ++i) {
        const MethodArgumentRecord& input = arguments.Inputs[i];
        OpcUa_StatusCode converted =
            BytesToUaVariant(arguments.InputData[i], input.DataLength, &request.inputArguments[i], input.ValueRank,
                             OpcUa_Int32(input.BuiltInType), dimensions[i]);
        if (OpcUa_IsBad(converted)) return PDOPC_E_BYTES_NOT_CONVERTIBLE;
    }

    std::shared_ptr<UaClientSdk::UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;

    // An answer that cannot fit is known before the call: the method must not run while the program is told
    // that the call failed.
    const size_t room = std::min<size_t>(answerLength, answer.Capacity());
    if (MethodCallAnswerRoom(arguments.ExpectedOutputs) > room) return PDOPC_E_RESULT_MISMATCH;

    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = UaClientSdk::kDefaultCallTimeoutMs;
    UaClientSdk::CallOut result;
    UaStatus status = session->call(settings, request, result);
    if (status.isBad()) return MethodCallResultFromStatus(status.code());
    if (result.outputArguments.size() != outputCount) return PDOPC_E_RESULT_MISMATCH;

    HRESULT hr = WriteMethodCallAnswer(arguments.ExpectedOutputs, result.outputArguments, room, answer);
    if (FAILED(hr)) return hr;
    answerLength = DWORD(answer.Length());
    return S_OK;
}
