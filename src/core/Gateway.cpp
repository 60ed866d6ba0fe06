#include "core/Gateway.h"

#include <chrono>
#include <string>
#include <vector>

#include "core/AnswerBytesLimit.h"
#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcThreadPool.h"
#include "core/LinkLogLines.h"
#include "exchange/CPdOpcClientFactory.h"
#include "exchange/CPdOpcGroup.h"
#include "opcua/CPdOpcServerUa.h"
#include "opcua/ParallelSessionClose.h"
#include "platform/kernel/kernel.h"
#include "plccommands/RixServerThread.h"
#include "uastack/Platform.h"

namespace {

constexpr int kWorkerCount = 8;
constexpr DWORD kThreadStopTimeoutMs = 10000;
// What the stop waits, all sessions together, for the servers to answer their CloseSession and for the
// connects in progress to end.
constexpr std::chrono::seconds kSessionCloseWait{5};
// What it then waits for the commands in flight to answer, once no network wait is left.
constexpr std::chrono::seconds kAnswerWait{2};
// What the stop waits, all groups together, for the groups' cycles to end.
constexpr std::chrono::seconds kGroupStopWait{3};

DWORD MsUntil(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// Starts the controller-side server thread and waits until its set-up has ended. The wait also ends when
// the thread ends without signalling, so start-up cannot hang on a thread that is gone.
void StartServerThread() {
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started) {
        g_Logger.Log(1, "Server thread not started: no start event (%u)", GetLastError());
        return;
    }
    g_hServerThread = CreateThread(nullptr, 0, RixServerThread, started, 0, &g_dwServerThreadId);
    if (!g_hServerThread) {
        g_Logger.Log(1, "Server thread could not be created (%u)", GetLastError());
        g_dwServerThreadId = 0;
    } else {
        HANDLE waitFor[2] = {started, g_hServerThread};
        WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
    }
    CloseHandle(started);
}

// Closes the sessions of the connection map and lets the connects in progress fail, within one shared wait;
// then ends every network wait still in progress, so that no server holds up the stop for longer. Runs while
// the link to the controller programs still stands, so that the commands in flight are answered.
void CloseSessions() {
    const auto deadline = std::chrono::steady_clock::now() + kSessionCloseWait;
    CPdOpcServerUa::RefuseConnects();
    {
        ParallelSessionClose close(g_ClientConfig.SealConnections());
        close.WaitUntil(deadline);
        g_ThreadPool.WaitUntilIdle(deadline);
        // A worker may still wait on a server that accepted and never answers, for as long as a program's
        // connect time-out (up to 49 days), and a close on one that stopped answering: end those waits, so
        // that each job finishes as a failed connect or call.
        UaPlatformLayer::endNetworkWaits();
    }
    g_ThreadPool.WaitUntilIdle(std::chrono::steady_clock::now() + kAnswerWait);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Initialize();
    LoadConfiguration();
    StartGroups();

    MSG msg;
    // A message filter whose minimum lies above its maximum takes every message. GetMessageW's -1 (a broken
    // queue) ends the loop too, instead of spinning on it.
    while (GetMessageW(&msg, nullptr, 0xFFFFFFFFu, 1) > 0) DispatchMessageW(&msg);

    StopGroups();
    Shutdown();
    return 0;
}

DWORD Initialize() {
    g_ClientConfig.ReadRegistrySettings();
    g_Logger.Init(g_ClientConfig.GetLogMode(), g_ClientConfig.GetLogFile().c_str());
    g_Logger.LoadFileBound();
    CopyLinkLinesToLogFile();
    g_Logger.LogW(3, L"Initializing server...");
    g_Logger.LogW(4, L"Log Mode is : %i", g_ClientConfig.GetLogMode());
    g_Logger.LogW(4, L"Logfile is : %s", PdSystemPath(g_ClientConfig.GetLogFile()).c_str());
    g_Logger.LogW(4, L"Install dir is : %s", PdSystemPath(g_ClientConfig.GetInstallDir()).c_str());
    g_Logger.LogW(4, L"Current config is : %s", PdSystemPath(g_ClientConfig.GetConfigFile()).c_str());
    AnswerBytesLimit::Load();
    g_Logger.LogW(4, L"Initialize thread Pool (%i)", kWorkerCount);
    g_ThreadPool.Start(kWorkerCount);
    g_ClientFactory.Start();
    UaPlatformLayer::init();
    // Every thread of the gateway that used the crypto library frees its state of it before anyone can see the
    // thread end, also a thread that does not call threadCleanup itself: a shutdown that waited for it and
    // then ends the process leaves nothing of it behind.
    pdkernel::AddThreadExitCleanup(&UaPlatformLayer::threadCleanup);
    StartServerThread();
    g_Logger.Log(3, "Initialization DONE.");
    return 0;
}

DWORD LoadConfiguration() {
    g_Logger.Log(3, "Loading configuration...");
    HRESULT result = g_ClientConfig.LoadCurrentConfigXML(g_ClientConfig.GetConfigFile());
    g_Logger.Log(3, "Load config returned %i", result);
    return 0;
}

DWORD StartGroups() {
    std::vector<CPdOpcGroup*> groups = g_ClientConfig.CopyGroups();
    for (CPdOpcGroup* group : groups) group->Start();
    for (CPdOpcGroup* group : groups) group->Release();
    return 0;
}

DWORD StopGroups() {
    std::vector<CPdOpcGroup*> groups = g_ClientConfig.CopyGroups();
    // The groups share one wait: a cycle that waits on a server that does not answer (a service call and the
    // close after it, 10 s each) would otherwise hold up the stop for each group in turn. A group still in such
    // a cycle ends once the stop has ended the network waits (see Shutdown).
    const auto deadline = std::chrono::steady_clock::now() + kGroupStopWait;
    for (CPdOpcGroup* group : groups) group->Stop(MsUntil(deadline));
    for (CPdOpcGroup* group : groups) group->Release();
    return 0;
}

DWORD Shutdown() {
    g_Logger.Log(3, "Shutting down server...");
    CloseSessions();
    // A group thread whose Stop timed out is still inside a cycle: a controller call of up to 10 s, or a call on
    // a server that does not answer, which has ended with the other network waits by now. What shutdown
    // releases next must not go while it runs.
    if (!CPdOpcGroup::WaitForThreads(kThreadStopTimeoutMs)) g_Logger.Log(1, "Group threads still running");
    if (g_hServerThread) {
        PostThreadMessageW(g_dwServerThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(g_hServerThread, kThreadStopTimeoutMs);
    }
    g_ClientConfig.ReleaseAll();
    g_ClientFactory.Stop();
    UaPlatformLayer::cleanup();
    g_ThreadPool.Stop(INFINITE);
    g_Logger.Log(3, "Shutdown DONE.");
    return 0;
}
