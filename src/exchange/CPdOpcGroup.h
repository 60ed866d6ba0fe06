// A data-exchange group: copies the values of source items to destination items, cycle after cycle, on a
// thread of its own. The base holds name, type, interval, owner, lock, thread and the start handshake; the
// kinds of group supply the cycle.
#pragma once

#include <string>

#include "core/CPdOpcRefObject.h"
#include "platform/kernel/sync.h"
#include "platform/wintypes.h"

class CPdOpcClientConfig;

class CPdOpcGroup : public CPdOpcRefObject {
public:
    static constexpr DWORD kHandshakeTimeoutMs = 10000;

    CPdOpcGroup();
    ~CPdOpcGroup() override;

    void SetOwner(CPdOpcClientConfig* config);
    DWORD GetType();
    std::string GetName();
    void SetName(const std::string& name);

    // Starts the group's thread and lets it cycle. E_FAIL when the group has a thread already; else 0, also
    // when the thread did not report in time (the group then has no thread and never cycles).
    virtual HRESULT Start();
    // Stops the thread and waits for it at most timeoutMs (INFINITE: no limit). 0, or E_FAIL on time-out
    // (the thread then ends on its own; it keeps the group alive until it has).
    virtual HRESULT Stop(DWORD timeoutMs);

    // Waits at most timeoutMs until no group thread runs (also those whose Stop timed out); whether none does.
    static bool WaitForThreads(DWORD timeoutMs);

    // Pause after each cycle in ms. Set only while the group has no thread; the thread reads it unlocked.
    DWORD volatile m_dwInterval = 1000;

protected:
    virtual void OnThreadStart() {}
    virtual void OnThreadStop() {}
    virtual void OnCycle() = 0;
    // For the destructors: the thread holds a reference until its end, so a group that goes has no thread left
    // but one that is ending (or the thread itself, which dropped the last reference). Waits for it without a
    // stop's log lines: a group whose stop timed out is not stopped again when it goes.
    void ForgetEndedThread();

    static DWORD WINAPI ThreadStart(LPVOID param);
    DWORD ThreadProc();

    CPdOpcClientConfig* m_pOwner = nullptr;  // no reference held
    std::string m_strName;                   // guarded by m_csState
    DWORD m_nType = 0;
    // Held by each cycle from start to end: the owner and what the kinds of group cycle over.
    CRITICAL_SECTION m_cs;
    // The name and the thread's state. Apart from m_cs so that Stop can signal and time out while a cycle
    // still waits for a controller or a server.
    CRITICAL_SECTION m_csState;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStarted = nullptr;  // auto-reset: the thread runs
    HANDLE m_hGo = nullptr;       // auto-reset: Start lets the thread go on
    HANDLE m_hStop = nullptr;     // manual-reset

private:
    struct ThreadArgs;

    DWORD m_dwThreadId = 0;        // of the thread in m_hThread
    DWORD m_dwThreadGeneration = 0;  // counts the threads made; a thread whose start timed out is not current
    bool m_bStopping = false;      // a Stop waits for the thread (without m_cs)
};
