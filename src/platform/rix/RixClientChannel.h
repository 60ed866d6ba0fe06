// The requester's side of one loopback link connection: sends requests, matches answers by invoke id. Many
// threads may have requests in flight at once; each waits for its own answer with a time-out. When the peer
// goes, every waiting request fails at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rix/RixWire.h"

class RixClientChannel {
public:
    // Connects to 127.0.0.1:tcpPort within connectTimeoutMs. Null with RIX_E_REFUSED, RIX_E_TIMEOUT or another
    // failure in hr (E_OUTOFMEMORY when no thread can be started to receive the answers).
    static std::unique_ptr<RixClientChannel> Connect(uint16_t tcpPort, int connectTimeoutMs, HRESULT& hr);

    ~RixClientChannel();
    RixClientChannel(const RixClientChannel&) = delete;
    RixClientChannel& operator=(const RixClientChannel&) = delete;

    // Sends a request under a new invoke id (stored in request.invokeId). RIX_E_CONNECTION_LOST when the
    // connection is gone, E_INVALIDARG when the request is too large for a frame.
    HRESULT Send(RixRequest& request);
    // Waits for the answer to a sent request. S_OK with the answer, RIX_E_TIMEOUT (the answer, should it come
    // later, is dropped) or RIX_E_CONNECTION_LOST. Each sent request is waited for once.
    HRESULT Wait(uint32_t invokeId, int timeoutMs, RixAnswer& answer);
    // Send, then Wait.
    HRESULT Call(RixRequest& request, int timeoutMs, RixAnswer& answer);

    // Sends bytes as they are (tests of the peer's frame checks).
    bool SendRaw(const std::vector<uint8_t>& bytes);

    bool IsOpen();
    // Closes the connection; waiting requests fail with RIX_E_CONNECTION_LOST.
    void Close();

private:
    explicit RixClientChannel(int fd);
    void ReadLoop();
    void Lose();

    struct Waiting {
        uint16_t kind = 0;
        bool answered = false;
        RixAnswer answer;
    };

    const int fd_;
    std::mutex sendLock_;
    std::mutex lock_;  // waiting_, nextInvokeId_, lost_
    std::condition_variable changed_;
    std::map<uint32_t, Waiting> waiting_;
    uint32_t nextInvokeId_ = 1;
    bool lost_ = false;
    std::thread reader_;
};
