// Simple read: the value of a node named by namespace URI and identifier text, answered as its PLC byte image
// in at most the read length.
#include <optional>

#include "conversion/VariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/NodeValues.h"
#include "plccommands/SimpleCommands.h"
#include "plccommands/SimpleRequest.h"
#include "uastack/channel/AnswerBytes.h"

namespace {
const size_t kRequestSize = 16;
}

void CPdOpcCmdSimpleRead::Execute() {
    if (m_nWriteLength < kRequestSize) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    RequestReader request = Request();
    const SimpleNodeFields fields = ReadSimpleNodeFields(request);
    if (!StringOffsetsInside(fields, m_nWriteLength)) {
        Answer(RIX_E_INVALID_DATA);
        return;
    }
    std::optional<AnswerBuffer> answer;
    HRESULT hr = UseSimpleNode(request, fields, [&](CPdOpcServerUa* session, const UaNodeId& node) {
        // The value comes as a VARIANT, a copy of the decoded answer, and lives until its bytes are answered.
        uastack::AnswerBytesScope answers(1);
        VARIANT value;
        VariantInit(&value);
        HRESULT result = ReadNodeValue(session, node, &value);
        if (FAILED(result)) return result;
        // The read length is bounded by the link, so the answer block may follow it.
        answer.emplace(m_nReadLength);
        if (!answer->Valid()) {
            result = E_OUTOFMEMORY;
        } else {
            ULONG length = m_nReadLength;
            result = VariantToBytes(&value, answer->Data(), &length);
            if (SUCCEEDED(result)) answer->SetLength(length);
        }
        VariantClear(&value);
        return result;
    });
    if (FAILED(hr)) {
        Answer(hr);
        return;
    }
    Answer(hr, *answer);
}
