/*
 * Records where the command's answer goes: the responder, the requester address (zeroed when none
 * is given) and the invoke id.
 */
#include "plccommands/CPdOpcCmdBase.h"

#include <cstring>

void CPdOpcCmdBase::Init(IPdRixResponder* responder, const PdRixAddr* requester, ULONG invokeId) {
    m_spResponder = responder;
    if (requester != nullptr) {
        std::memcpy(&m_Requester, requester, sizeof m_Requester);
    } else {
        std::memset(&m_Requester, 0, sizeof m_Requester);
    }
    m_nInvokeId = invokeId;
}
