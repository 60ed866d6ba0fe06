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
// What the stop waits, all sessions together, for the servers to answer their CloseSession.
constexpr std::chrono::seconds kSessionCloseWait{5};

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

// Lets go of everything the configuration holds. Connects are refused and the connection map sealed first, so
// that nothing is filed after it; its sessions get their CloseSession all at once within one shared wait. When a
// server has not answered by then, every network wait still in progress ends, so that it holds up the stop no
// longer (nor does a connect given up to 49 days).
void ReleaseConfiguration() {
    const auto deadline = std::chrono::steady_clock::now() + kSessionCloseWait;
    CPdOpcServerUa::RefuseConnects();
    {
        ParallelSessionClose close(g_ClientConfig.SealConnections());
        if (!close.WaitUntil(deadline)) UaPlatformLayer::endNetworkWaits();
    }
    g_ClientConfig.ReleaseAll();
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
    for (CPdOpcGroup* group : groups) group->Stop(kThreadStopTimeoutMs);
    for (CPdOpcGroup* group : groups) group->Release();
    return 0;
}

DWORD Shutdown() {
    g_Logger.Log(3, "Shutting down server...");
    // The link to the controller programs ends first: a command still in flight is not answered.
    if (g_hServerThread) {
        PostThreadMessageW(g_dwServerThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(g_hServerThread, kThreadStopTimeoutMs);
    }
    ReleaseConfiguration();
    g_ClientFactory.Stop();
    // Ends whatever network wait is left, so that neither the pool's stop below nor a group thread that
    // outlived its stop waits on a server.
    UaPlatformLayer::endNetworkWaits();
    UaPlatformLayer::cleanup();
    g_ThreadPool.Stop(INFINITE);
    // A group thread still in a cycle when its stop timed out (a controller answering late) holds references to
    // the group, its items and their servers; the process-wide objects it also uses go only after WinMain.
    CPdOpcGroup::WaitForThreads(INFINITE);
    g_Logger.Log(3, "Shutdown DONE.");
    return 0;
}
