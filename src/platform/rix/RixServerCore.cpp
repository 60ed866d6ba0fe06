#include "platform/rix/RixServerCore.h"

#include <cstring>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSocket.h"

namespace {

// Joins the apartment in which the sink may be called, for the life of a component thread.
struct MultithreadedApartment {
    MultithreadedApartment() : joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~MultithreadedApartment() {
        if (joined) CoUninitialize();
    }
    bool joined;
};

void JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // the last reference went away on this thread; it ends on its own
    } else {
        thread.join();
    }
}

}  // namespace

RixServerCore::~RixServerCore() { Stop(); }

HRESULT RixServerCore::Start(IPdRixAsync* sink, uint16_t tcpPort) {
    int err = 0;
    listener_ = RixListenLoopback(tcpPort, boundPort_, err);
    if (listener_ < 0) return RixHresultFromErrno(err);
    sink_ = sink;
    sink_->AddRef();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return S_OK;
}

void RixServerCore::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_ || listener_ < 0) return;
        stopping_ = true;
    }
    RixShutdown(listener_);
    JoinUnlessSelf(acceptThread_);
    RixClose(listener_);
    std::vector<std::unique_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> guard(lock_);
        links.swap(links_);
    }
    for (auto& link : links) link->conn->Close();
    for (auto& link : links) JoinUnlessSelf(link->reader);
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.clear();
    }
    if (sink_ != nullptr) {
        sink_->Release();
        sink_ = nullptr;
    }
}

void RixServerCore::AcceptLoop() {
    for (;;) {
        int fd = RixAccept(listener_);
        if (fd < 0) return;
        ReapFinishedLinks();
        auto link = std::make_unique<Link>();
        link->conn = std::make_shared<Connection>(fd);
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;  // the connection closes with link
        if (links_.size() >= kMaxConnections) {
            RixLog("requester connection refused: %zu connections are open already", links_.size());
            continue;
        }
        Link* raw = link.get();
        raw->reader = std::thread([this, raw] {
            ReadLoop(raw->conn);
            raw->finished = true;
        });
        links_.push_back(std::move(link));
    }
}

void RixServerCore::ReapFinishedLinks() {
    std::vector<std::unique_ptr<Link>> done;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = links_.begin(); it != links_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& link : done) link->reader.join();
}

void RixServerCore::ReadLoop(std::shared_ptr<Connection> conn) {
    MultithreadedApartment apartment;
    std::vector<uint8_t> frame;
    for (;;) {
        std::string reason;
        RixReadStatus status = RixReadFrame(conn->fd, frame, reason);
        if (status == RixReadStatus::Closed) break;
        RixRequest request;
        if (status == RixReadStatus::Malformed || !RixDecodeRequest(frame.data(), frame.size(), request, reason)) {
            RixLog("requester connection closed: malformed frame (%s)", reason.c_str());
            break;
        }
        Serve(conn, request);
    }
    conn->Close();
    FailPendingOf(conn);
}

void RixServerCore::FailPendingOf(const std::shared_ptr<Connection>& conn) {
    // The requester has gone: its requests can no longer be answered. Their entries go, so that a late answer
    // from the sink is dropped.
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.conn == conn) {
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    conn->inFlight = 0;
}

void RixServerCore::Serve(const std::shared_ptr<Connection>& conn, RixRequest& request) {
    RixAnswer answer;
    answer.kind = request.kind;
    answer.invokeId = request.invokeId;
    answer.addr = request.addr;

    if (request.kind == kRixKindReadState) {
        HRESULT hr = sink_->ReadState(&answer.values[0], &answer.values[1], &answer.values[2], &answer.values[3]);
        answer.result = uint32_t(hr);
        conn->Send(RixEncodeAnswer(answer));
        return;
    }

    uint32_t invokeId = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (conn->inFlight >= kMaxInFlightPerConnection) {
            invokeId = 0;
        } else {
            do {
                invokeId = nextInvokeId_++;
            } while (invokeId == 0 || pending_.count(invokeId) != 0);
            pending_[invokeId] = Pending{conn, request.kind, request.invokeId, request.addr, request.readLength};
            ++conn->inFlight;
        }
    }
    if (invokeId == 0) {
        answer.result = uint32_t(RIX_E_BUSY);
        conn->Send(RixEncodeAnswer(answer));
        return;
    }

    // The sink gets its own copy of the address: it may keep the pointer for the length of the call only.
    PdRixAddr addr = request.addr;
    HRESULT hr = CallSink(request, &addr, invokeId);
    if (FAILED(hr)) {
        // Not taken on: answered here, unless the sink answered before it returned.
        RixAnswer failure;
        failure.kind = request.kind;
        failure.result = uint32_t(hr);
        Answer(&addr, invokeId, failure);
    }
}

HRESULT RixServerCore::CallSink(RixRequest& request, const PdRixAddr* addr, ULONG invokeId) {
    const BYTE* data = request.data.empty() ? nullptr : request.data.data();
    ULONG size = ULONG(request.data.size());
    switch (request.kind) {
        case kRixKindIndication1:
            return sink_->Indication1(addr, invokeId, size, data);
        case kRixKindIndication2:
            return sink_->Indication2(addr, invokeId, size, data);
        case kRixKindReadWrite:
            return sink_->DispatchReadWrite(addr, invokeId, request.indexGroup, request.indexOffset,
                                            request.readLength, size, data);
        case kRixKindIndication4:
            return sink_->Indication4(addr, invokeId, size, data);
        case kRixKindIndication5:
            return sink_->Indication5(addr, invokeId, size, data);
        case kRixKindReadDeviceInfo:
            return sink_->ReadDeviceInfoIndication(addr, invokeId);
        case kRixKindIndication7:
            return sink_->Indication7(addr, invokeId, size, data);
        case kRixKindIndication8:
            return sink_->Indication8(addr, invokeId, size, data);
        case kRixKindIndication9:
            return sink_->Indication9(addr, invokeId, size, data);
        default:
            return E_UNEXPECTED;
    }
}

HRESULT RixServerCore::Answer(const PdRixAddr* addr, ULONG invokeId, RixAnswer answer) {
    if (addr == nullptr) return E_POINTER;
    Pending entry;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = pending_.find(invokeId);
        if (it == pending_.end() || it->second.kind != answer.kind ||
            std::memcmp(&it->second.addr, addr, sizeof(PdRixAddr)) != 0) {
            return RIX_E_NO_SUCH_REQUEST;
        }
        entry = std::move(it->second);
        pending_.erase(it);
        if (entry.conn->inFlight > 0) --entry.conn->inFlight;
    }
    HRESULT hr = S_OK;
    uint32_t limit = answer.kind == kRixKindReadWrite ? entry.readLength : kRixMaxData;
    if (answer.data.size() > limit) {
        answer.result = uint32_t(RIX_E_ANSWER_TOO_LONG);
        answer.data.clear();
        hr = E_INVALIDARG;
    }
    answer.invokeId = entry.wireInvokeId;
    answer.addr = entry.addr;
    if (!entry.conn->Send(RixEncodeAnswer(answer))) return RIX_E_NO_SUCH_REQUEST;
    return hr;
}
