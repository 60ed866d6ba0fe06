// Simple connect: a new session from the endpoint URL and the policy and mode numbers of the request,
// connected and filed in the connection map; answers its connection handle, or E_UNEXPECTED when the map
// holds as many sessions as it may.
#include "core/PdOpcErrorCode.h"
#include "plccommands/SessionBound.h"
#include "plccommands/SimpleCommands.h"
#include "plccommands/SimpleRequest.h"
#include "uastack/crypto/SecurityPolicy.h"

namespace {

const size_t kRequestSize = 32;
const ULONG kAnswerSize = 4;

std::string PolicyText(uint32_t number) {
    switch (number) {
    case 1: return UaSecurityPolicyUri::None;
    case 2: return "http://opcfoundation.org/UA/SecurityPolicy#Basic128";
    case 3: return UaSecurityPolicyUri::Basic128Rsa15;
    case 4: return UaSecurityPolicyUri::Basic256;
    default: return "Invalid";
    }
}

std::string ModeText(uint32_t number) {
    switch (number) {
    case 1: return "None";
    case 2: return "Sign";
    case 3: return "SignAndEncrypt";
    default: return "Invalid";  // the session takes it as None
    }
}

}  // namespace

void CPdOpcCmdSimpleConnect::Execute() {
    if (m_nWriteLength < kRequestSize || m_nReadLength != kAnswerSize) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    RequestReader request = Request();
    const uint32_t url = FieldAt(request, 4), second = FieldAt(request, 8), third = FieldAt(request, 12);
    if (!OffsetInside(url, m_nWriteLength) || second > m_nWriteLength || third > m_nWriteLength) {
        Answer(RIX_E_INVALID_DATA);
        return;
    }
    // The second and third strings are only checked: nothing uses them.
    std::string urlText, unused;
    if (!StringAt(request, url, urlText) || (second != 0 && !StringAt(request, second, unused)) ||
        (third != 0 && !StringAt(request, third, unused))) {
        Answer(RIX_E_INVALID_DATA);
        return;
    }
    SessionPlace place;
    if (!place.Taken()) {
        Answer(E_UNEXPECTED);
        return;
    }
    CPdOpcServerUa* session = new (std::nothrow) CPdOpcServerUa();
    if (session == nullptr) {
        Answer(E_OUTOFMEMORY);
        return;
    }
    session->AddRef();
    HRESULT hr = session->Configure("UserGeneratedSessionObject", urlText, PolicyText(FieldAt(request, 16)),
                                    ModeText(FieldAt(request, 20)), 0);
    if (SUCCEEDED(hr)) hr = session->Connect();
    if (FAILED(hr)) {
        session->Release();  // the last reference: the session goes
        Answer(hr);
        return;
    }
    DWORD handle = place.File(session);
    // The connection map holds its own reference; when the stop sealed it, this one is the last and the
    // session closes.
    session->Release();
    if (handle == 0) {
        Answer(PDOPC_E_CONNECT_FAILED);
        return;
    }
    AnswerBuffer answer(kAnswerSize);
    answer.PutU32(handle);
    Answer(S_OK, answer);
}
