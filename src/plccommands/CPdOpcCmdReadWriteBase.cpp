/*
 * Holds the record of a ReadWrite command, including its byte cost in CommandQueueBytes and its
 * own copy of the write data, and sends its one response. Init drops any earlier data and held
 * bytes before it takes new ones. The destructor zeroes and frees the copy and gives the bytes
 * back. Answer forwards the result to the responder.
 */
#include "plccommands/CPdOpcCmdReadWriteBase.h"

#include <cstring>
#include <new>

#include "platform/kernel/memory.h"
#include "plccommands/CommandQueueBytes.h"

CPdOpcCmdReadWriteBase::~CPdOpcCmdReadWriteBase() {
    FreeData();
    GiveBackBytes();
}

void CPdOpcCmdReadWriteBase::FreeData() {
    // A connect request carries its password: the copy is zeroed before it goes back to the allocator.
    if (m_pData) SecureZeroMemory(m_pData.get(), m_nWriteLength);
    m_pData.reset();
    m_nWriteLength = 0;
}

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
    // Init can run again on the same command, so releasing first keeps old bytes from being held
    // twice.
    FreeData();
    GiveBackBytes();
    uint64_t cost = CommandQueueBytes::CostOf(readLength, writeLength);
    // If the take fails, Init returns with no bytes held and no data.
    if (!CommandQueueBytes::TryTake(cost)) return false;
    m_nHeldBytes = cost;
    if (writeLength == 0) return true;
    // When the data pointer is missing, the cost is still held until the destructor or the next
    // Init.
    if (data == nullptr) return false;
    m_pData.reset(new (std::nothrow) BYTE[writeLength]);
    if (!m_pData) return false;
    std::memcpy(m_pData.get(), data, writeLength);
    m_nWriteLength = writeLength;
    return true;
}

void CPdOpcCmdReadWriteBase::Answer(HRESULT result, const BYTE* data, ULONG length) {
    if (!m_spResponder) return;
    // Null data is always sent with length 0.
    if (data == nullptr) length = 0;
    m_spResponder->ReadWriteResponse(&m_Requester, m_nInvokeId, result, length, length > 0 ? data : nullptr);
}

void CPdOpcCmdReadWriteBase::Answer(HRESULT result, const AnswerBuffer& answer) {
    Answer(result, answer.Data(), ULONG(answer.Length()));
}
