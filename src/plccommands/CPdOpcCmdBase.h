// Base of the PLC commands: a pool job that knows where its answer goes (the responder of the registration,
// the requester's address and the request's invoke id).
#pragma once

#include "core/CPdOpcJob.h"
#include "platform/atl/ComPtr.h"
#include "platform/rix/RixInterfaces.h"

class CPdOpcCmdBase : public CPdOpcJob {
public:
    void Execute() override = 0;

    // Takes a reference of its own to the responder (letting go of one held before), copies the 8 address
    // bytes and keeps the invoke id.
    void Init(IPdRixResponder* responder, const PdRixAddr* requester, ULONG invokeId);

protected:
    CPdOpcCmdBase() = default;

    CComPtr<IPdRixResponder> m_spResponder;
    PdRixAddr m_Requester = {};
    ULONG m_nInvokeId = 0;
};
