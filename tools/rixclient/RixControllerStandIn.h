// A controller on the loopback link, for trying and testing the gateway's client side: listens on a free port
// of 127.0.0.1 and answers each ReadWrite request through a handler. It answers the state query with
// 5, 0, 0, 0, the device-information query with "Controller stand-in" and version 1.0.0.0, and every other
// request with E_NOTIMPL.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rix/RixWire.h"

struct RixStandInRequest {
    PdRixAddr from{};
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;
    std::vector<uint8_t> data;
};

struct RixStandInReply {
    bool answer = true;  // false: the request is left without an answer
    uint32_t result = 0;
    std::vector<uint8_t> data;
};

class RixControllerStandIn {
public:
    using Handler = std::function<RixStandInReply(const RixStandInRequest&)>;

    // Starts listening on 127.0.0.1:port (0: a free port); Port() is 0 when the port could not be had.
    explicit RixControllerStandIn(Handler handler, uint16_t port = 0);
    ~RixControllerStandIn();
    RixControllerStandIn(const RixControllerStandIn&) = delete;
    RixControllerStandIn& operator=(const RixControllerStandIn&) = delete;

    uint16_t Port() const { return port_; }
    // Why the port could not be had (the system's errno), 0 when it listens.
    int ListenError() const { return listenError_; }

    // Waits until `count` ReadWrite requests have arrived in all, at most timeoutMs. False on time-out.
    bool WaitForRequests(size_t count, int timeoutMs);
    size_t ConnectionsAccepted();

    // The controller goes away: its connections close without answering, and it accepts no more.
    void Disappear();
    // Closes the open connections without answering; new connections are still accepted.
    void DropConnections();

private:
    void AcceptLoop();
    void Serve(int fd);

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    int listenError_ = 0;
    std::thread acceptThread_;
    std::mutex lock_;
    std::condition_variable arrived_;
    size_t requests_ = 0;
    size_t accepted_ = 0;
    bool gone_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> servers_;
};
