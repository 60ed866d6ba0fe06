/*
 * Plays a controller on the loopback link. The constructor listens and starts an accept thread,
 * and each accepted connection gets its own thread that reads frames and sends answers. lock_
 * guards the counters, the descriptor list, the thread list and gone_. Disappear, also run by the
 * destructor, shuts the sockets down, joins every thread, then closes the descriptors.
 */
#include "rixclient/RixControllerStandIn.h"

#include <chrono>
#include <cstring>

#include "platform/rix/RixSocket.h"

namespace {
constexpr uint32_t kNotImplemented = 0x80004001u;
const char kStandInName[] = "Controller stand-in";
}  // namespace

// When listening fails, port_ is set to 0 and no thread starts, so Disappear has nothing to join.
RixControllerStandIn::RixControllerStandIn(Handler handler, uint16_t port) : handler_(std::move(handler)) {
    listener_ = RixListenLoopback(port, port_, listenError_);
    if (listener_ < 0) {
        port_ = 0;
        return;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RixControllerStandIn::~RixControllerStandIn() { Disappear(); }

// Shutting down under the lock wakes the blocked accept and reads. The accept thread is joined
// before servers_ is taken, so no server thread is added after the swap. Descriptors are closed
// only after every Serve has ended. gone_ makes a second call return at once.
void RixControllerStandIn::Disappear() {
    std::vector<std::thread> servers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (gone_) return;
        gone_ = true;
        RixShutdown(listener_);
        for (int fd : fds_) RixShutdown(fd);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        servers.swap(servers_);
    }
    for (auto& t : servers) t.join();
    for (int fd : fds_) RixClose(fd);
    fds_.clear();
    RixClose(listener_);
    listener_ = -1;
}

void RixControllerStandIn::DropConnections() {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : fds_) RixShutdown(fd);
}

// Counts ReadWrite requests over all connections. The count rises before the handler runs, so true
// may come before the answer is sent.
bool RixControllerStandIn::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return requests_ >= count; });
}

size_t RixControllerStandIn::ConnectionsAccepted() {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

// Ends when accept fails, as it does after Disappear shuts the listener down. A connection
// accepted after gone_ is set is closed at once.
void RixControllerStandIn::AcceptLoop() {
    for (;;) {
        int fd = RixAccept(listener_);
        if (fd < 0) return;
        std::lock_guard<std::mutex> guard(lock_);
        if (gone_) {
            RixClose(fd);
            return;
        }
        ++accepted_;
        fds_.push_back(fd);
        servers_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Stops on a read that gives no frame, an undecodable frame or a failed send, then shuts the
// socket down without closing it. A reply with answer false skips the request and keeps the
// connection open. Without a handler the result is E_NOTIMPL.
void RixControllerStandIn::Serve(int fd) {
    std::vector<uint8_t> frame;
    for (;;) {
        std::string reason;
        if (RixReadFrame(fd, frame, reason) != RixReadStatus::Frame) break;
        RixRequest request;
        if (!RixDecodeRequest(frame.data(), frame.size(), request, reason)) break;
        RixAnswer answer;
        answer.kind = request.kind;
        answer.invokeId = request.invokeId;
        answer.addr = request.addr;
        if (request.kind == kRixKindReadWrite) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++requests_;
            }
            arrived_.notify_all();
            RixStandInRequest in{request.addr, request.indexGroup, request.indexOffset, request.readLength,
                                 std::move(request.data)};
            RixStandInReply reply = handler_ ? handler_(in) : RixStandInReply{true, kNotImplemented, {}};
            if (!reply.answer) continue;
            answer.result = reply.result;
            answer.data = std::move(reply.data);
        } else if (request.kind == kRixKindReadState) {
            // Only the first state value is set; the others keep the answer's defaults.
            answer.values[0] = 5;
        } else if (request.kind == kRixKindReadDeviceInfo) {
            answer.data.assign(kStandInName, kStandInName + std::strlen(kStandInName));
            answer.version[0] = 1;
        } else {
            answer.result = kNotImplemented;
        }
        std::vector<uint8_t> bytes = RixEncodeAnswer(answer);
        if (!RixSendAll(fd, bytes.data(), bytes.size())) break;
    }
    RixShutdown(fd);
}
