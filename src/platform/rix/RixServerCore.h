// The network side of the server component: the listener on 127.0.0.1, one reader thread per requester
// connection, and the table of requests that wait for the sink's answer.
//
// Each request gets an invoke id of the component's own, unique while the registration lives, so that an
// answer can only ever reach the connection its request came from: an answer for a request whose
// connection has closed, or a second answer, finds no entry and is dropped.
#pragma once

#include <atomic>
#include <string>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rix/RixInterfaces.h"
#include "platform/rix/RixSocket.h"
#include "platform/rix/RixWire.h"

class RixServerCore : public std::enable_shared_from_this<RixServerCore> {
public:
    // Requests one connection may have waiting for the sink; more are answered at once with RIX_E_BUSY.
    static constexpr uint32_t kMaxInFlightPerConnection = 256;
    // Requester connections open at once; a further one is closed as soon as it is accepted (and logged).
    static constexpr size_t kMaxConnections = 64;

    RixServerCore() = default;
    ~RixServerCore();
    RixServerCore(const RixServerCore&) = delete;
    RixServerCore& operator=(const RixServerCore&) = delete;

    // Listens on 127.0.0.1:tcpPort and starts accepting; keeps a reference to the sink until Stop.
    HRESULT Start(IPdRixAsync* sink, uint16_t tcpPort);
    // Stops accepting, closes every connection, waits for the component's threads and releases the sink.
    // Answers given afterwards are dropped.
    void Stop();
    uint16_t BoundPort() const { return boundPort_; }

    // Sends the sink's answer to the request with this (component) invoke id; `answer.kind` names the answer
    // operation. S_OK when sent, RIX_E_NO_SUCH_REQUEST when no such request waits (or its requester has gone),
    // E_INVALIDARG when the data are longer than the request allows (the requester then gets
    // RIX_E_ANSWER_TOO_LONG without data).
    HRESULT Answer(const PdRixAddr* addr, ULONG invokeId, RixAnswer answer);

private:
    struct Connection {
        explicit Connection(int socket) : fd(socket) {}
        ~Connection() { RixClose(fd); }

        // Sends one whole frame; a failed send closes the connection (its reader then ends).
        bool Send(const std::vector<uint8_t>& frame) {
            std::lock_guard<std::mutex> guard(sendLock);
            if (closed) return false;
            if (RixSendAll(fd, frame.data(), frame.size())) return true;
            closed = true;
            RixShutdown(fd);
            return false;
        }
        void Close() {
            std::lock_guard<std::mutex> guard(sendLock);
            closed = true;
            RixShutdown(fd);
        }

        const int fd;
        std::mutex sendLock;
        bool closed = false;     // guarded by sendLock
        uint32_t inFlight = 0;   // guarded by the core's lock
    };

    struct Link {
        std::shared_ptr<Connection> conn;
        std::thread reader;
        std::atomic<bool> finished{false};
    };

    struct Pending {
        std::shared_ptr<Connection> conn;
        uint16_t kind;
        uint32_t wireInvokeId;
        PdRixAddr addr;
        uint32_t readLength;
    };

    void AcceptLoop();
    void ReadLoop(std::shared_ptr<Connection> conn);
    void Serve(const std::shared_ptr<Connection>& conn, RixRequest& request);
    HRESULT CallSink(RixRequest& request, const PdRixAddr* addr, ULONG invokeId);
    void FailPendingOf(const std::shared_ptr<Connection>& conn);
    void ReapFinishedLinks();

    std::mutex lock_;  // pending_, nextInvokeId_, links_, stopping_
    std::unordered_map<uint32_t, Pending> pending_;
    uint32_t nextInvokeId_ = 1;
    std::vector<std::unique_ptr<Link>> links_;
    bool stopping_ = false;

    IPdRixAsync* sink_ = nullptr;
    int listener_ = -1;
    uint16_t boundPort_ = 0;
    std::thread acceptThread_;
};
