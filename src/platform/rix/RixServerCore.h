// The network side of the server component: the listener on 127.0.0.1, the requester connections, and the
// table of requests that wait for the sink's answer.
//
// One thread of the component, the link's thread, waits on every socket at once: it accepts connections,
// gathers frames as their bytes arrive, calls the sink for each request, writes answers that a socket could
// not take at once, and closes connections that break the limits (RixServerLimits). So a connection that
// sends nothing costs its socket and a few bytes, and no requester can hold up another. The sink's request
// operations return at once (they queue their work), so calling them on that one thread keeps every
// connection served.
//
// Each request gets an invoke id of the component's own, unique while the registration lives, so that an
// answer can only ever reach the connection its request came from: an answer for a request whose
// connection has closed, or a second answer, finds no entry and is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rix/RixInterfaces.h"
#include "platform/rix/RixServerConnection.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"

class RixServerCore : public std::enable_shared_from_this<RixServerCore> {
public:
    // Requests one connection may have waiting for the sink; more are answered at once with RIX_E_BUSY.
    static constexpr uint32_t kMaxInFlightPerConnection = 256;

    RixServerCore() = default;
    ~RixServerCore();
    RixServerCore(const RixServerCore&) = delete;
    RixServerCore& operator=(const RixServerCore&) = delete;

    // Listens on 127.0.0.1:tcpPort and starts the link's thread; keeps a reference to the sink until Stop.
    // The core must be owned by a shared_ptr: the link's thread keeps it alive until it has ended.
    HRESULT Start(IPdRixAsync* sink, uint16_t tcpPort, const RixServerLimits& limits);
    // Stops accepting, closes every connection, waits for the link's thread (unless called on it) and
    // releases the sink. Answers given afterwards are dropped.
    void Stop();
    uint16_t BoundPort() const { return boundPort_; }

    // Sends the sink's answer to the request with this (component) invoke id; `answer.kind` names the answer
    // operation. S_OK when handed to the connection, RIX_E_NO_SUCH_REQUEST when no such request waits (or its
    // requester has gone), E_INVALIDARG when the data are longer than the request allows (the requester then
    // gets RIX_E_ANSWER_TOO_LONG without data).
    HRESULT Answer(const PdRixAddr* addr, ULONG invokeId, RixAnswer answer);

private:
    using Connection = RixServerConnection;

    struct Pending {
        std::shared_ptr<Connection> conn;
        uint16_t kind;
        uint32_t wireInvokeId;
        PdRixAddr addr;
        uint32_t readLength;
    };

    void Run();
    void AcceptWaiting();
    bool MakeRoom();
    void ReadFrom(const std::shared_ptr<Connection>& conn);
    bool KeepArrivingRequestsWithinBudget(const std::shared_ptr<Connection>& current);
    void CloseOverdue();
    void Drop(const std::shared_ptr<Connection>& conn);
    void CloseAll();
    void Serve(const std::shared_ptr<Connection>& conn, RixRequest& request);
    HRESULT CallSink(RixRequest& request, const PdRixAddr* addr, ULONG invokeId);
    void FailPendingOf(const std::shared_ptr<Connection>& conn);

    // Declared before everything that holds connections: they take from it until they go.
    std::unique_ptr<RixByteBudget> buffers_;

    std::mutex lock_;  // pending_, nextInvokeId_, every connection's inFlight
    std::unordered_map<uint32_t, Pending> pending_;
    uint32_t nextInvokeId_ = 1;

    // The link's thread only.
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
    std::vector<uint8_t> received_;
    std::chrono::steady_clock::time_point listenerPausedUntil_{};
    bool listenerPaused_ = false;

    RixServerLimits limits_;
    IPdRixAsync* sink_ = nullptr;
    int listener_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    uint16_t boundPort_ = 0;
    bool started_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
