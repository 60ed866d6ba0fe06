/*
 * Gives each job an unsignalled manual-reset completion event and a count whose last Release
 * deletes the job.
 */
#include "core/CPdOpcJob.h"

#include "platform/kernel/kernel.h"

CPdOpcJob::CPdOpcJob() : m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CPdOpcJob::~CPdOpcJob() {
    if (m_hDone) CloseHandle(m_hDone);
}

ULONG CPdOpcJob::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcJob::Release() {
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

void CPdOpcJob::SetDone() {
    // A failed event creation leaves nothing to signal.
    if (m_hDone) SetEvent(m_hDone);
}
