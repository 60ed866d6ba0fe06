// A reference-counted job of the worker pool; the PLC commands are jobs.
#pragma once

#include "platform/wintypes.h"

class CPdOpcJob {
public:
    CPdOpcJob();
    virtual ~CPdOpcJob();
    CPdOpcJob(const CPdOpcJob&) = delete;
    CPdOpcJob& operator=(const CPdOpcJob&) = delete;

    virtual void Execute() = 0;

    ULONG AddRef();
    ULONG Release();  // the Release that reaches 0 destroys the job
    void SetDone();

protected:
    HANDLE m_hDone;  // manual-reset, set once Execute has returned
    ULONG volatile m_cRef = 0;
};
