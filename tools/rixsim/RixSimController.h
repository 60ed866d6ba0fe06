// One simulated controller on the loopback link: it listens on its own TCP port of 127.0.0.1 (the endpoint of
// its route-table line) and answers the requests of RixSimProtocol.h against its symbols.
//
// Switches for tests, each effective at once:
// - Refuse(): stops listening and closes its connections, so connects are refused; Accept() listens again on
//   the same port.
// - SetAnswerDelay(ms): every answer waits this long first (0: none). An answer still waiting when the
//   connection is dropped or the controller restarts is never sent.
// - DropConnections(): closes the open connections (requests in flight get no answer); it keeps listening.
// - Restart(renumber): drops its connections as a restarting controller does and listens again on the same
//   port; with renumber its handles are rotated (RixSimSymbols::Renumber). Values are kept.
// Every method is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rixclient/RixControllerStandIn.h"
#include "rixsim/RixSimProtocol.h"
#include "rixsim/RixSimSymbols.h"

class RixSimController {
public:
    // Starts listening on 127.0.0.1:tcpPort (0: a free port). Listening() tells whether the port could be had.
    RixSimController(const PdRixAddr& addr, RixSimSymbols symbols, uint16_t tcpPort = 0);
    ~RixSimController();
    RixSimController(const RixSimController&) = delete;
    RixSimController& operator=(const RixSimController&) = delete;

    const PdRixAddr& Addr() const { return addr_; }
    uint16_t TcpPort() const { return tcpPort_; }
    bool Listening();
    // The system's reason why the last attempt to listen failed ("Address already in use"); empty while it
    // listens.
    std::string ListenProblem();
    // "5.12.34.56.1.1:851 = 127.0.0.1:20851", the route-table line that leads to this controller.
    std::string RouteLine() const;

    // ---- symbol values: false for an unknown name or (SetValue) a text that does not fit the type ----
    bool GetValue(const std::string& name, std::string& text);
    bool SetValue(const std::string& name, const std::string& text);
    bool GetHandle(const std::string& name, uint32_t& handle);
    // Every symbol as "name type handle value" lines, in file order.
    std::vector<std::string> Dump();

    // ---- switches ----
    void Refuse();
    bool Accept();
    void SetAnswerDelay(std::chrono::milliseconds delay);
    void DropConnections();
    bool Restart(bool renumber);

    // ---- what was asked ----
    std::vector<RixSimRecord> Requests();
    void ClearRequests();
    // Waits until the requests so far satisfy `condition`, at most `timeout`. False on time-out.
    bool WaitForRequests(const std::function<bool(const std::vector<RixSimRecord>&)>& condition,
                         std::chrono::milliseconds timeout);
    size_t ConnectionsAccepted();

private:
    RixStandInReply Answer(const RixStandInRequest& request);
    // Ends the current listener and its connections (outside the lock: its threads may be waiting for it).
    void StopListening();

    const PdRixAddr addr_;
    uint16_t tcpPort_ = 0;
    std::mutex lock_;
    int listenError_ = 0;
    std::condition_variable changed_;
    RixSimSymbols symbols_;
    std::unique_ptr<RixControllerStandIn> standIn_;
    std::chrono::milliseconds delay_{0};
    uint64_t generation_ = 0;  // counts drops and restarts; a delayed answer of an older generation is not sent
    std::vector<RixSimRecord> requests_;
    size_t acceptedBefore_ = 0;  // connections of listeners that have gone
};
