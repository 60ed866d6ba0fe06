#include "exchange/CPdOpcServerRix.h"

#include <cstdio>
#include <cstdlib>

#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "exchange/CPdOpcClientFactory.h"

CPdOpcServerRix::CPdOpcServerRix(const std::string& serverId) {
    InitializeCriticalSection(&m_csExchange);
    InitializeCriticalSection(&m_csConnection);
    g_Logger.Log(4, "**CPdOpcServerRix");
    m_strName = serverId;
}

CPdOpcServerRix::~CPdOpcServerRix() {
    g_Logger.Log(4, "~CPdOpcServerRix");
    if (m_pConnection) m_pConnection->Release();
    m_pConnection = nullptr;
    DeleteCriticalSection(&m_csConnection);
    DeleteCriticalSection(&m_csExchange);
}

void CPdOpcServerRix::SetNetId(const std::string& text) {
    // Each number is read from at most three characters, a sign counting as one; numbers missing from the
    // text leave their bytes 0.
    int parts[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), "%3d.%3d.%3d.%3d.%3d.%3d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                &parts[5]);
    CPdOpcScopedLock lock(&m_csConnection);
    for (int i = 0; i < 6; ++i) m_addr.netId[i] = static_cast<BYTE>(parts[i] & 0xFF);
}

void CPdOpcServerRix::SetPort(const std::string& text) {
    CPdOpcScopedLock lock(&m_csConnection);
    m_addr.port = static_cast<USHORT>(std::atoi(text.c_str()) & 0xFFFF);
}

PdRixAddr CPdOpcServerRix::GetAddr() {
    CPdOpcScopedLock lock(&m_csConnection);
    return m_addr;
}

HRESULT CPdOpcServerRix::EnsureClient() { return EnsureClient(0); }

HRESULT CPdOpcServerRix::EnsureClient(DWORD cycle) {
    // One connect at a time per controller, so that groups asking together end up with one connection.
    CPdOpcScopedLock exchange(&m_csExchange);
    PdRixAddr addr;
    {
        CPdOpcScopedLock lock(&m_csConnection);
        if (cycle != 0 && cycle == m_dwFailedCycle) return m_hrFailedConnect;
        if (m_pConnection) return 0;
        addr = m_addr;
    }
    IPdRixConnection* connection = nullptr;
    HRESULT hr = g_ClientFactory.RequestClient(&addr, &connection);
    CPdOpcScopedLock lock(&m_csConnection);
    if (hr >= 0 && connection) {
        m_pConnection = connection;
        // Handles fetched through an earlier connection (there is none yet) would not count on this one.
        ++m_dwHandleEpoch;
        m_dwFailedCycle = 0;
        return hr;
    }
    if (connection) connection->Release();
    if (hr >= 0) hr = E_UNEXPECTED;  // success without a connection: nothing to use
    m_dwFailedCycle = cycle;
    m_hrFailedConnect = hr;
    return hr;
}

void CPdOpcServerRix::FailCycle(DWORD cycle) {
    CPdOpcScopedLock lock(&m_csConnection);
    m_dwFailedCycle = cycle;
    m_hrFailedConnect = m_hrLinkFailure;
}

IPdRixConnection* CPdOpcServerRix::GetConnection() {
    CPdOpcScopedLock lock(&m_csConnection);
    if (m_pConnection) m_pConnection->AddRef();
    return m_pConnection;
}

HRESULT CPdOpcServerRix::Request(DWORD indexGroup, DWORD indexOffset, DWORD readLength, void* readData,
                                 DWORD writeLength, const void* writeData) {
    IPdRixConnection* connection = GetConnection();
    if (!connection) return E_UNEXPECTED;
    ULONG bytesRead = 0;
    HRESULT result =
        connection->ReadWrite(indexGroup, indexOffset, readLength, readData, writeLength, writeData, &bytesRead);
    connection->Release();
    if (result == 0) return 0;
    // A controller answers with its own error numbers (positive); a negative result is the link's: the
    // request did not get through or its answer did not come back, and the link the next request takes may
    // lead to a restarted controller. A request refused for its size never left: nothing about the link is
    // known from it.
    if (result < 0 && result != kRixRequestTooLarge) {
        CPdOpcScopedLock lock(&m_csConnection);
        ++m_dwHandleEpoch;
        m_hrLinkFailure = result;
    }
    return result;
}

DWORD CPdOpcServerRix::GetHandleEpoch() {
    CPdOpcScopedLock lock(&m_csConnection);
    return m_dwHandleEpoch;
}
