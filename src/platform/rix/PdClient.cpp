#include "platform/rix/PdClient.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/rix/RixClientChannel.h"
#include "platform/rix/RixComObject.h"
#include "platform/rix/RixControllerOutages.h"
#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixRouteTable.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr ULONG kDefaultRequestTimeoutMs = 10000;

// The address this gateway declares as the requester in its frames.
const PdRixAddr kRequesterAddr = {{127, 0, 0, 1, 1, 1}, 32905};

// Makes the link to the controller at the TCP port; an outage is logged when it begins and when it ends.
std::unique_ptr<RixClientChannel> ConnectController(RixControllerOutages& outages, const PdRixAddr& controller,
                                                    uint16_t tcpPort, HRESULT& hr) {
    std::unique_ptr<RixClientChannel> channel = RixClientChannel::Connect(tcpPort, kConnectTimeoutMs, hr);
    if (!channel) {
        if (outages.Failed(controller, "unreachable at " + std::to_string(tcpPort))) {
            RixLog("controller %s at 127.0.0.1:%u cannot be reached (0x%08x)", RixAddrText(controller).c_str(),
                   unsigned(tcpPort), unsigned(hr));
        }
    } else if (outages.Reached(controller)) {
        RixLog("controller %s at 127.0.0.1:%u is reached again", RixAddrText(controller).c_str(), unsigned(tcpPort));
    }
    return channel;
}

// Looks the controller up in the route table, then makes the link to where the table says it listens. The
// table is read at each link made, so an edited route applies to the next one, also to a connection's new link
// after the old one was lost.
std::unique_ptr<RixClientChannel> ConnectByRoute(RixRouteTable& routes, RixControllerOutages& outages,
                                                 const PdRixAddr& controller, HRESULT& hr) {
    uint16_t tcpPort = 0;
    if (!routes.Find(controller, tcpPort)) {
        const std::string path = RixRoutesPath();
        if (outages.Failed(controller, "no route in " + path))
            RixLog("no route to controller %s in %s", RixAddrText(controller).c_str(), path.c_str());
        hr = RIX_E_NO_ROUTE;
        return nullptr;
    }
    return ConnectController(outages, controller, tcpPort, hr);
}

// A connection to one controller. The link is made at ConnectTo; when it is lost, one request fails with
// RIX_E_CONNECTION_LOST (the one in flight, or else the next one), and the request after makes it again,
// because its user keeps the connection for good.
class Connection final : public RixComObject<IPdRixConnection> {
public:
    Connection(PdRixAddr controller, std::unique_ptr<RixClientChannel> channel, std::shared_ptr<RixRouteTable> routes,
               std::shared_ptr<RixControllerOutages> outages)
        : controller_(controller),
          routes_(std::move(routes)),
          outages_(std::move(outages)),
          channel_(std::move(channel)) {}

    HRESULT STDMETHODCALLTYPE SetTimeout(ULONG timeoutMs) override {
        if (timeoutMs == 0) return E_INVALIDARG;
        timeoutMs_ = timeoutMs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTimeout(ULONG* pTimeoutMs) override {
        if (pTimeoutMs == nullptr) return E_POINTER;
        *pTimeoutMs = timeoutMs_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ReadState(ULONG* pState, ULONG* pDeviceState, ULONG* pExtra1,
                                        ULONG* pExtra2) override {
        RixRequest request;
        request.kind = kRixKindReadState;
        RixAnswer answer;
        HRESULT hr = Call(request, answer);
        if (FAILED(hr)) return hr;
        ULONG* outputs[4] = {pState, pDeviceState, pExtra1, pExtra2};
        for (int i = 0; i < 4; ++i) {
            if (outputs[i] != nullptr) *outputs[i] = answer.values[i];
        }
        return HRESULT(answer.result);
    }

    HRESULT STDMETHODCALLTYPE ReadWrite(ULONG indexGroup, ULONG indexOffset, ULONG cbReadLength, void* pReadData,
                                        ULONG cbWriteLength, const void* pWriteData, ULONG* pcbRead) override {
        if (pcbRead != nullptr) *pcbRead = 0;
        if ((pReadData == nullptr && cbReadLength > 0) || (pWriteData == nullptr && cbWriteLength > 0))
            return E_POINTER;
        if (cbReadLength > kRixMaxData || cbWriteLength > kRixMaxData) return E_INVALIDARG;
        RixRequest request;
        request.kind = kRixKindReadWrite;
        request.indexGroup = indexGroup;
        request.indexOffset = indexOffset;
        request.readLength = cbReadLength;
        const BYTE* data = static_cast<const BYTE*>(pWriteData);
        if (cbWriteLength > 0) request.data.assign(data, data + cbWriteLength);
        RixAnswer answer;
        HRESULT hr = Call(request, answer);
        if (FAILED(hr)) return hr;
        if (answer.data.size() > cbReadLength) return RIX_E_BAD_ANSWER;
        if (!answer.data.empty()) std::memcpy(pReadData, answer.data.data(), answer.data.size());
        if (pcbRead != nullptr) *pcbRead = ULONG(answer.data.size());
        return HRESULT(answer.result);
    }

private:
    // Sends one request and waits for its answer, making the link again first when it has been lost.
    HRESULT Call(RixRequest& request, RixAnswer& answer) {
        std::shared_ptr<RixClientChannel> channel;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (channel_ && !channel_->IsOpen() && !lossReported_) {
                // The link went down between requests. This request fails instead of going out on a new link,
                // so that the user learns that the controller may have restarted (and renumbered what it
                // handed out) before anything is sent to it again.
                channel_.reset();
                return RIX_E_CONNECTION_LOST;
            }
            if (!channel_ || !channel_->IsOpen()) {
                HRESULT hr = S_OK;
                std::unique_ptr<RixClientChannel> fresh = ConnectByRoute(*routes_, *outages_, controller_, hr);
                if (!fresh) return hr;
                lossReported_ = false;
                channel_ = std::move(fresh);
            }
            channel = channel_;
        }
        request.addr = kRequesterAddr;
        HRESULT hr = channel->Call(request, int(timeoutMs_.load()), answer);
        if (hr == RIX_E_CONNECTION_LOST) {
            std::lock_guard<std::mutex> guard(lock_);
            if (channel == channel_) lossReported_ = true;
        }
        return hr;
    }

    const PdRixAddr controller_;
    const std::shared_ptr<RixRouteTable> routes_;          // the client's, which this connection may outlive
    const std::shared_ptr<RixControllerOutages> outages_;  // the client's too
    std::atomic<ULONG> timeoutMs_{kDefaultRequestTimeoutMs};
    std::mutex lock_;
    std::shared_ptr<RixClientChannel> channel_;  // guarded by lock_
    bool lossReported_ = false;                  // guarded by lock_: a request has failed on channel_'s loss
};

class Client final : public RixComObject<IPdClient> {
public:
    HRESULT STDMETHODCALLTYPE ConnectTo(const BYTE* pNetId, USHORT port, ULONG reserved1,
                                        IPdRixConnection** ppConnection, ULONG reserved2, VARIANT,
                                        VARIANT) override {
        if (ppConnection == nullptr || pNetId == nullptr) return E_POINTER;
        *ppConnection = nullptr;
        if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
        PdRixAddr controller{};
        std::memcpy(controller.netId, pNetId, 6);
        controller.port = port;
        HRESULT hr = S_OK;
        std::unique_ptr<RixClientChannel> channel = ConnectByRoute(*routes_, *outages_, controller, hr);
        if (!channel) return hr;
        Connection* connection = new (std::nothrow) Connection(controller, std::move(channel), routes_, outages_);
        if (connection == nullptr) return E_OUTOFMEMORY;
        *ppConnection = connection;  // the creator's count goes to the caller
        return S_OK;
    }

private:
    // The gateway connects again every cycle while a controller cannot be had: what the attempts find is
    // logged when it changes, not at each of them.
    const std::shared_ptr<RixRouteTable> routes_ = std::make_shared<RixRouteTable>();
    const std::shared_ptr<RixControllerOutages> outages_ = std::make_shared<RixControllerOutages>();
};

}  // namespace

HRESULT PdClientCreate(REFIID riid, void** ppv) { return RixCreateObject<Client>(riid, ppv); }
