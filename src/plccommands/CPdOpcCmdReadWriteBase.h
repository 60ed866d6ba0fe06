// Base of the commands that controller programs send as ReadWrite requests: the request's record (index
// group and offset, read length, the command's own copy of the write data) and the one way to answer.
//
// A command class derives from it, adds no fields, and implements Execute: read the request with
// Request(), build answer data in an AnswerBuffer(m_nReadLength) and call Answer exactly once.
#pragma once

#include <memory>

#include "plccommands/AnswerBuffer.h"
#include "plccommands/CPdOpcCmdBase.h"
#include "plccommands/RequestReader.h"

class CPdOpcCmdReadWriteBase : public CPdOpcCmdBase {
public:
    ~CPdOpcCmdReadWriteBase() override;
    void Execute() override = 0;

    // CPdOpcCmdBase::Init, then keeps the request's fields and copies its write data. False, with the
    // command left without data, when the copy cannot be allocated, the data pointer is missing while the
    // write length is not 0, or the command's bytes would pass the bound of CommandQueueBytes (which it
    // holds until it is destroyed).
    bool Init(IPdRixResponder* responder, const PdRixAddr* requester, ULONG invokeId, ULONG indexGroup,
              ULONG indexOffset, ULONG readLength, ULONG writeLength, const BYTE* data);

    ULONG IndexGroup() const { return m_nIndexGroup; }
    ULONG IndexOffset() const { return m_nIndexOffset; }

protected:
    CPdOpcCmdReadWriteBase() = default;

    // A reader over the command's copy of the write data.
    RequestReader Request() const { return RequestReader(m_pData.get(), m_nWriteLength); }

    // The answer: ReadWriteResponse with the requester's address and invoke id. The data stay the caller's
    // (the component copies them during the call); the call's own result is not looked at.
    void Answer(HRESULT result, const BYTE* data = nullptr, ULONG length = 0);
    void Answer(HRESULT result, const AnswerBuffer& answer);

    ULONG m_nIndexGroup = 0;
    ULONG m_nIndexOffset = 0;
    ULONG m_nReadLength = 0;
    ULONG m_nWriteLength = 0;
    std::unique_ptr<BYTE[]> m_pData;  // m_nWriteLength bytes, zeroed before they are freed; null when none

private:
    void FreeData();
    void GiveBackBytes();

    uint64_t m_nHeldBytes = 0;  // taken from CommandQueueBytes by Init
};
