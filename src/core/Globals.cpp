// The process-wide objects. They live in one file so that they are made in this order and destroyed in the
// reverse order: the pool first (its workers must be gone before anything they use), the log last.
#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcThreadPool.h"
#include "core/Gateway.h"
#include "exchange/CPdOpcClientFactory.h"

CPdOpcLogger g_Logger;
CPdOpcClientConfig g_ClientConfig;
CPdOpcClientFactory g_ClientFactory;
CPdOpcThreadPool g_ThreadPool;

HANDLE g_hServerThread = nullptr;
DWORD g_dwServerThreadId = 0;
