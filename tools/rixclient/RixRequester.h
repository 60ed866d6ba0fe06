// A controller program's end of the loopback link: sends requests to a gateway on 127.0.0.1 and waits for
// the answers. Requests may be sent from several threads at once and waited for in any order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rix/RixClientChannel.h"

// The requester address a controller program declares unless told otherwise.
constexpr PdRixAddr kRixDefaultRequesterAddr = {{127, 0, 0, 1, 1, 1}, 32905};

struct RixReadWriteAnswer {
    uint32_t result = 0;
    std::vector<uint8_t> data;
};

struct RixDeviceInfoAnswer {
    uint32_t result = 0;
    std::string name;  // UTF-8
    uint8_t version[4] = {0, 0, 0, 0};
};

struct RixStateAnswer {
    uint32_t result = 0;
    uint32_t values[4] = {0, 0, 0, 0};
};

class RixRequester {
public:
    // Connects to the gateway at 127.0.0.1:tcpPort. Null with the failure in hr (RIX_E_REFUSED, RIX_E_TIMEOUT).
    static std::unique_ptr<RixRequester> Connect(uint16_t tcpPort, HRESULT& hr, int connectTimeoutMs = 5000);

    void SetRequesterAddr(const PdRixAddr& addr) { addr_ = addr; }

    // Asynchronous ReadWrite: SendReadWrite gives the invoke id, WaitReadWrite the answer. Each returns the
    // transport's result (S_OK, RIX_E_TIMEOUT, RIX_E_CONNECTION_LOST); the gateway's result is in the answer.
    HRESULT SendReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                          const std::vector<uint8_t>& data, uint32_t& invokeId);
    HRESULT WaitReadWrite(uint32_t invokeId, int timeoutMs, RixReadWriteAnswer& answer);

    HRESULT ReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                      const std::vector<uint8_t>& data, int timeoutMs, RixReadWriteAnswer& answer);
    HRESULT ReadDeviceInfo(int timeoutMs, RixDeviceInfoAnswer& answer);
    HRESULT ReadState(int timeoutMs, RixStateAnswer& answer);
    // Any request kind of the link, answered as it comes.
    HRESULT Request(RixRequest& request, int timeoutMs, RixAnswer& answer);

    // Bytes as they are, e.g. a broken frame.
    bool SendRaw(const std::vector<uint8_t>& bytes) { return channel_->SendRaw(bytes); }
    bool IsOpen() { return channel_->IsOpen(); }
    void Close() { channel_->Close(); }

private:
    explicit RixRequester(std::unique_ptr<RixClientChannel> channel) : channel_(std::move(channel)) {}

    std::unique_ptr<RixClientChannel> channel_;
    PdRixAddr addr_ = kRixDefaultRequesterAddr;
};
