// A controller reached through the controller protocol: its address (NetId and port) and the one connection
// the gateway keeps to it.
#pragma once

#include <string>

#include "core/CPdOpcServer.h"
#include "platform/rix/RixInterfaces.h"

// What the link answers, without sending anything, for a request whose data or answer would pass its limit
// (kRixMaxData).
constexpr HRESULT kRixRequestTooLarge = E_INVALIDARG;

class CPdOpcServerRix : public CPdOpcServer {
public:
    explicit CPdOpcServerRix(const std::string& serverId);
    ~CPdOpcServerRix() override;

    // "a.b.c.d.e.f": six decimal numbers, each cut to its low 8 bits; numbers that are missing give 0.
    void SetNetId(const std::string& text);
    // Decimal port; only its low 16 bits are kept.
    void SetPort(const std::string& text);
    PdRixAddr GetAddr();

    // 0 when the server has its connection; else asks the client factory for one and returns its result.
    HRESULT EnsureClient();
    // As EnsureClient, but within one exchange cycle (`cycle` not 0) a controller that failed to connect is
    // not asked again: the failure of that cycle's attempt is returned.
    HRESULT EnsureClient(DWORD cycle);

    // A request of this cycle failed on the link: the rest of the cycle treats the controller as unreachable
    // (EnsureClient(cycle) returns the link's last failure), so that a controller that does not answer costs
    // one time-out per cycle, not one per request.
    void FailCycle(DWORD cycle);

    // The connection with a reference for the caller, or null.
    IPdRixConnection* GetConnection();

    // One ReadWrite request on the connection: its result as ReadWrite gives it (0 success), or E_UNEXPECTED
    // without a connection. A failure of the link (a negative result, not an
    // error that the controller answered) means the link may be made again, possibly to a restarted
    // controller: every symbol handle fetched before it is then fetched again before its next use. A request
    // that the link refuses before sending it (kRixRequestTooLarge) fails alone: the link and the handles
    // stay as they are.
    HRESULT Request(DWORD indexGroup, DWORD indexOffset, DWORD readLength, void* readData, DWORD writeLength,
                    const void* writeData);

    // The count of request failures so far; a symbol handle fetched under another count is stale.
    DWORD GetHandleEpoch();

    // Held by one exchange with this controller at a time (handle checks, handle fetches, one sum request),
    // so that no request goes out with a handle fetched before a failure that another group just saw.
    CRITICAL_SECTION* ExchangeLock() { return &m_csExchange; }

protected:
    IPdRixConnection* m_pConnection = nullptr;
    PdRixAddr m_addr{};

private:
    CRITICAL_SECTION m_csExchange;
    CRITICAL_SECTION m_csConnection;  // m_pConnection, the epoch and the failed-connect memory; a leaf
    DWORD volatile m_dwHandleEpoch = 0;
    DWORD m_dwFailedCycle = 0;
    HRESULT m_hrFailedConnect = 0;
    HRESULT m_hrLinkFailure = 0;  // the last negative request result
};
