/*
 * Connect opens the socket and starts a reader thread running ReadLoop. Send registers a Waiting
 * entry under a fresh invoke id before writing the frame, and Wait sleeps on changed_ until
 * ReadLoop fills that entry, the deadline passes or lost_ is set. waiting_, nextInvokeId_ and
 * lost_ are shared between callers and the reader under lock_, while sendLock_ keeps frames from
 * different senders whole on the socket. Every way the connection ends goes through Lose, which
 * wakes all waiters at once.
 */
#include "platform/rix/RixClientChannel.h"

#include <chrono>

#include "platform/kernel/thread_start.h"
#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSocket.h"

std::unique_ptr<RixClientChannel> RixClientChannel::Connect(uint16_t tcpPort, int connectTimeoutMs, HRESULT& hr) {
    int err = 0;
    int fd = RixConnectLoopback(tcpPort, connectTimeoutMs, err);
    if (fd < 0) {
        hr = RixHresultFromErrno(err);
        return nullptr;
    }
    std::unique_ptr<RixClientChannel> channel(new RixClientChannel(fd));
    // Answers arrive only through the reader: without it the connection is of no use, and it is closed again.
    if (!pdkernel::StartThread(channel->reader_, [raw = channel.get()] { raw->ReadLoop(); })) {
        hr = E_OUTOFMEMORY;
        return nullptr;
    }
    hr = S_OK;
    return channel;
}

RixClientChannel::RixClientChannel(int fd) : fd_(fd) {}

RixClientChannel::~RixClientChannel() {
    Close();
    if (reader_.joinable()) {
        // The reader thread cannot join itself, so when the channel is destroyed on that thread it
        // is detached instead.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    // The descriptor is closed only after the reader has stopped using it.
    RixClose(fd_);
}

void RixClientChannel::Close() {
    // Shutting the socket down wakes the reader from its blocked read, so it ends and calls Lose
    // as well.
    RixShutdown(fd_);
    Lose();
}

void RixClientChannel::Lose() {
    std::lock_guard<std::mutex> guard(lock_);
    lost_ = true;
    changed_.notify_all();
}

bool RixClientChannel::IsOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return !lost_;
}

bool RixClientChannel::SendRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return RixSendAll(fd_, bytes.data(), bytes.size());
}

HRESULT RixClientChannel::Send(RixRequest& request) {
    if (!RixIsRequestKind(request.kind) || request.data.size() > kRixMaxData || request.readLength > kRixMaxData)
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lost_) return RIX_E_CONNECTION_LOST;
        // Once the counter wraps, ids still in waiting_ are skipped, so two requests in flight
        // never share one.
        do {
            request.invokeId = nextInvokeId_++;
        } while (waiting_.count(request.invokeId) != 0);
        // The entry exists before the frame is sent, so an answer that arrives before Wait is
        // called still finds it.
        waiting_[request.invokeId].kind = request.kind;
    }
    if (!SendRaw(RixEncodeRequest(request))) {
        RixShutdown(fd_);
        Lose();
        // The caller's Wait reports the loss.
    }
    return S_OK;
}

HRESULT RixClientChannel::Wait(uint32_t invokeId, int timeoutMs, RixAnswer& answer) {
    std::unique_lock<std::mutex> guard(lock_);
    auto it = waiting_.find(invokeId);
    if (it == waiting_.end()) return E_INVALIDARG;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ready = changed_.wait_until(guard, deadline, [&] { return it->second.answered || lost_; });
    HRESULT hr;
    if (it->second.answered) {
        answer = std::move(it->second.answer);
        hr = S_OK;
    } else {
        // An answer that came in wins over a loss noted at the same time; ready without an answer
        // can only mean lost_.
        hr = ready ? RIX_E_CONNECTION_LOST : RIX_E_TIMEOUT;
    }
    // Erasing the entry makes ReadLoop drop an answer that comes after a time-out.
    waiting_.erase(it);
    return hr;
}

HRESULT RixClientChannel::Call(RixRequest& request, int timeoutMs, RixAnswer& answer) {
    HRESULT hr = Send(request);
    if (FAILED(hr)) return hr;
    return Wait(request.invokeId, timeoutMs, answer);
}

void RixClientChannel::ReadLoop() {
    std::vector<uint8_t> frame;
    for (;;) {
        std::string reason;
        RixReadStatus status = RixReadFrame(fd_, frame, reason);
        if (status == RixReadStatus::Closed) break;
        RixAnswer answer;
        if (status == RixReadStatus::Malformed || !RixDecodeAnswer(frame.data(), frame.size(), answer, reason)) {
            RixLog("connection to 127.0.0.1 closed: malformed frame (%s)", reason.c_str());
            break;
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto it = waiting_.find(answer.invokeId);
        if (it == waiting_.end() || it->second.answered) continue;  // given up by its requester: dropped
        // An answer whose kind differs from its request's ends the whole connection and fails
        // every waiter.
        if (it->second.kind != answer.kind) {
            RixLog("connection to 127.0.0.1 closed: answer of another kind for invoke id %u", answer.invokeId);
            break;
        }
        it->second.answered = true;
        it->second.answer = std::move(answer);
        changed_.notify_all();
    }
    RixShutdown(fd_);
    Lose();
}
