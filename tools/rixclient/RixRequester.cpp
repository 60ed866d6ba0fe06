/*
 * Wraps a RixClientChannel. Every request it sends carries the requester address addr_. ReadWrite
 * is SendReadWrite followed by WaitReadWrite on the invoke id, and the other queries go through
 * Request and the channel's Call. Answer fields are copied from RixAnswer into the small answer
 * structs.
 */
#include "rixclient/RixRequester.h"

// The constructor is private, so this is the only way to get a requester. On failure hr holds the
// channel's result.
std::unique_ptr<RixRequester> RixRequester::Connect(uint16_t tcpPort, HRESULT& hr, int connectTimeoutMs) {
    std::unique_ptr<RixClientChannel> channel = RixClientChannel::Connect(tcpPort, connectTimeoutMs, hr);
    if (!channel) return nullptr;
    return std::unique_ptr<RixRequester>(new RixRequester(std::move(channel)));
}

// The invoke id is taken from the request after Send returns, also when Send fails.
HRESULT RixRequester::SendReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                                    const std::vector<uint8_t>& data, uint32_t& invokeId) {
    RixRequest request;
    request.kind = kRixKindReadWrite;
    request.addr = addr_;
    request.indexGroup = indexGroup;
    request.indexOffset = indexOffset;
    request.readLength = readLength;
    request.data = data;
    HRESULT hr = channel_->Send(request);
    invokeId = request.invokeId;
    return hr;
}

// A transport failure leaves answer untouched. Otherwise S_OK is returned and the gateway's own
// result goes into answer.result.
HRESULT RixRequester::WaitReadWrite(uint32_t invokeId, int timeoutMs, RixReadWriteAnswer& answer) {
    RixAnswer raw;
    HRESULT hr = channel_->Wait(invokeId, timeoutMs, raw);
    if (FAILED(hr)) return hr;
    answer.result = raw.result;
    answer.data = std::move(raw.data);
    return S_OK;
}

// A failed send returns at once without waiting.
HRESULT RixRequester::ReadWrite(uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                                const std::vector<uint8_t>& data, int timeoutMs, RixReadWriteAnswer& answer) {
    uint32_t invokeId = 0;
    HRESULT hr = SendReadWrite(indexGroup, indexOffset, readLength, data, invokeId);
    if (FAILED(hr)) return hr;
    return WaitReadWrite(invokeId, timeoutMs, answer);
}

// The name bytes are copied without conversion.
HRESULT RixRequester::ReadDeviceInfo(int timeoutMs, RixDeviceInfoAnswer& answer) {
    RixRequest request;
    request.kind = kRixKindReadDeviceInfo;
    RixAnswer raw;
    HRESULT hr = Request(request, timeoutMs, raw);
    if (FAILED(hr)) return hr;
    answer.result = raw.result;
    answer.name.assign(raw.data.begin(), raw.data.end());
    for (int i = 0; i < 4; ++i) answer.version[i] = raw.version[i];
    return S_OK;
}

HRESULT RixRequester::ReadState(int timeoutMs, RixStateAnswer& answer) {
    RixRequest request;
    request.kind = kRixKindReadState;
    RixAnswer raw;
    HRESULT hr = Request(request, timeoutMs, raw);
    if (FAILED(hr)) return hr;
    answer.result = raw.result;
    for (int i = 0; i < 4; ++i) answer.values[i] = raw.values[i];
    return S_OK;
}

// Overwrites any address the caller put in the request with addr_.
HRESULT RixRequester::Request(RixRequest& request, int timeoutMs, RixAnswer& answer) {
    request.addr = addr_;
    return channel_->Call(request, timeoutMs, answer);
}
