#include "plccommands/CPdOpcCmdReadWriteBase.h"

#include <cstring>
#include <new>

#include "plccommands/CommandQueueBytes.h"

CPdOpcCmdReadWriteBase::~CPdOpcCmdReadWriteBase() { GiveBackBytes(); }

void CPdOpcCmdReadWriteBase::GiveBackBytes() {
    if (m_nHeldBytes > 0) CommandQueueBytes::Give(m_nHeldBytes);
    m_nHeldBytes = 0;
}

bool CPdOpcCmdReadWriteBase::Init(IPdRixResponder* responder, const PdRixAddr* requester, ULONG invokeId,
                                  ULONG indexGroup, ULONG indexOffset, ULONG readLength, ULONG writeLength,
                                  const BYTE* data) {
    CPdOpcCmdBase::Init(responder, requester, invokeId);
    m_nIndexGroup = indexGroup;
    m_nIndexOffset = indexOffset;
    m_nReadLength = readLength;
    m_pData.reset();
    m_nWriteLength = 0;
    GiveBackBytes();
    uint64_t cost = CommandQueueBytes::CostOf(readLength, writeLength);
    if (!CommandQueueBytes::TryTake(cost)) return false;
    m_nHeldBytes = cost;
    if (writeLength == 0) return true;
    if (data == nullptr) return false;
    m_pData.reset(new (std::nothrow) BYTE[writeLength]);
    if (!m_pData) return false;
    std::memcpy(m_pData.get(), data, writeLength);
    m_nWriteLength = writeLength;
    return true;
}

void CPdOpcCmdReadWriteBase::Answer(HRESULT result, const BYTE* data, ULONG length) {
    if (!m_spResponder) return;
    if (data == nullptr) length = 0;
    m_spResponder->ReadWriteResponse(&m_Requester, m_nInvokeId, result, length, length > 0 ? data : nullptr);
}

void CPdOpcCmdReadWriteBase::Answer(HRESULT result, const AnswerBuffer& answer) {
    Answer(result, answer.Data(), ULONG(answer.Length()));
}
