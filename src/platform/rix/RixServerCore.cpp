/*
 * Runs the server side of the link on one thread: Start opens a non-blocking loopback listener, an
 * eventfd and an epoll set, then starts Run, which keeps the core alive through a shared_ptr. Each
 * round, Run accepts connections, flushes writable ones, and reads from readable ones. ReadFrom
 * feeds bytes to each connection's frame reader, charges held bytes to buffers_, decodes requests
 * and hands them to Serve. Serve calls the sink and records each request in pending_ under a fresh
 * invoke id; Answer, called from any thread, removes that entry and sends the reply. Drop is the
 * one path that removes a connection and forgets its pending requests.
 */
#include "platform/rix/RixServerCore.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/memory.h"
#include "platform/kernel/thread_start.h"
#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the link's thread looks for connections that have passed a time-out, at the least.
constexpr int kTickMs = 100;
// Bytes read from one connection before the others get their turn.
constexpr size_t kReadShare = 256 * 1024;
// How long the listener rests when the process has no descriptor left for a new connection.
constexpr auto kListenerRest = std::chrono::seconds(1);

// Joins the apartment in which the sink may be called, for the life of a component thread.
struct MultithreadedApartment {
    MultithreadedApartment() : joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~MultithreadedApartment() {
        if (joined) CoUninitialize();
    }
    bool joined;
};

// Needed because the last shared_ptr may be released by Run's own lambda, so the destructor and
// Stop can run on the link's thread itself.
void JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // the last reference went away on this thread; it ends on its own
    } else {
        thread.join();
    }
}

// The data pointer is what Run gets back. Connections pass their own address, while the listener
// and eventfd pass the addresses of the fields that hold them, so the two kinds of pointer cannot
// be confused.
bool Watch(int epollFd, int fd, void* data) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = data;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

long long MillisecondsSince(Clock::time_point then, Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

}  // namespace

// Stop has already joined unless it ran earlier or on this thread; the second join covers a thread
// that is still joinable.
RixServerCore::~RixServerCore() {
    Stop();
    JoinUnlessSelf(thread_);
    RixClose(wakeFd_);  // only now: Stop may still write to it while the thread ends
}

HRESULT RixServerCore::Start(IPdRixAsync* sink, uint16_t tcpPort, const RixServerLimits& limits) {
    int err = 0;
    // boundPort_ receives the actual port, which differs from tcpPort when tcpPort asks the system
    // to choose one.
    listener_ = RixListenLoopback(tcpPort, boundPort_, err);
    if (listener_ < 0) return RixHresultFromErrno(err);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int flags = fcntl(listener_, F_GETFL);
    // Any failed step undoes all of them. RixClose is called on descriptors that may still be -1,
    // and every one is reset to -1 afterwards.
    if (epollFd_ < 0 || wakeFd_ < 0 || fcntl(listener_, F_SETFL, flags | O_NONBLOCK) != 0 ||
        !Watch(epollFd_, listener_, &listener_) || !Watch(epollFd_, wakeFd_, &wakeFd_)) {
        err = errno;
        RixClose(wakeFd_);
        RixClose(epollFd_);
        RixClose(listener_);
        wakeFd_ = epollFd_ = listener_ = -1;
        return RixHresultFromErrno(err);
    }
    limits_ = limits;
    buffers_ = std::make_unique<RixByteBudget>(limits.bufferBytes);
    sink_ = sink;
    sink_->AddRef();
    // A read scratch buffer of 64 KiB. ReadFrom treats a read shorter than this as proof that the
    // socket was drained.
    received_.resize(64 * 1024);
    started_ = true;
    // The thread's lambda holds a shared_ptr to the core, which is why the core must be owned by
    // one before Start.
    if (!pdkernel::StartThread(thread_, [self = shared_from_this()] { self->Run(); }, &err)) {
        // Without its thread the link serves nobody: nothing of it stays open.
        RixLog("requester connections cannot be served: no thread can be started (%s)", std::strerror(err));
        // With started_ false, Stop becomes a no-op. wakeFd_ stays open until the destructor,
        // because CloseAll does not close it.
        started_ = false;
        CloseAll();
        listener_ = epollFd_ = -1;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void RixServerCore::Stop() {
    // exchange makes only the first caller proceed, so concurrent or repeated Stop calls write and
    // join once.
    if (!started_ || stopping_.exchange(true)) return;
    uint64_t one = 1;
    // Waking the eventfd ends epoll_wait at once instead of after up to kTickMs. Run never reads
    // it; it only checks stopping_.
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
    JoinUnlessSelf(thread_);
}

void RixServerCore::Run() {
    MultithreadedApartment apartment;
    epoll_event events[64];
    Clock::time_point lastCheck = Clock::now();
    while (!stopping_) {
        // The time-out bounds how long overdue connections can go unchecked when no socket is
        // active.
        int count = epoll_wait(epollFd_, events, 64, kTickMs);
        if (count < 0 && errno != EINTR) {
            RixLog("requester connections can no longer be served (%s)", std::strerror(errno));
            stopping_ = true;
            break;
        }
        for (int i = 0; i < count && !stopping_; ++i) {
            void* data = events[i].data.ptr;
            if (data == &wakeFd_) continue;
            if (data == &listener_) {
                AcceptWaiting();
                continue;
            }
            auto it = connections_.find(static_cast<Connection*>(data));
            if (it == connections_.end()) continue;  // dropped earlier in this round
            std::shared_ptr<Connection> conn = it->second;
            // Flushing first frees backlog space before reading new requests, whose answers may
            // add to it.
            if (events[i].events & EPOLLOUT) conn->Flush();
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadFrom(conn);
        }
        Clock::time_point now = Clock::now();
        // Time-outs are checked at most once per tick, however many events arrive.
        if (now - lastCheck >= std::chrono::milliseconds(kTickMs)) {
            lastCheck = now;
            CloseOverdue();
        }
    }
    CloseAll();
}

void RixServerCore::CloseAll() {
    // Every connection is closed before the event set goes, so that no sender touches it afterwards.
    for (auto& entry : connections_) entry.second->Close();
    connections_.clear();
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.clear();
    }
    RixClose(listener_);
    RixClose(epollFd_);
    if (sink_ != nullptr) {
        sink_->Release();
        sink_ = nullptr;
    }
}

// Accepts until the queue is empty, because each readiness event may stand for several waiting
// connections.
void RixServerCore::AcceptWaiting() {
    for (;;) {
        int fd = RixAcceptNonBlocking(listener_);
        if (fd < 0) {
            // For these errors the kernel keeps the connection queued, so the listener is removed
            // from the set. Otherwise it would stay ready and spin the thread; CloseOverdue adds
            // it back after kListenerRest.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays waiting; the listener rests, lest its readiness keep the thread busy.
                RixLog("requester connection not accepted: %s", std::strerror(errno));
                epoll_ctl(epollFd_, EPOLL_CTL_DEL, listener_, nullptr);
                listenerPaused_ = true;
                listenerPausedUntil_ = Clock::now() + kListenerRest;
            }
            return;
        }
        // At the limit, a new connection is taken only if MakeRoom evicts an idle one; otherwise
        // it is closed, and accepting continues with the next.
        if (connections_.size() >= limits_.maxConnections && !MakeRoom()) {
            RixLog("requester connection refused: all %zu connections have requests in flight",
                   connections_.size());
            RixClose(fd);
            continue;
        }
        auto conn = std::make_shared<Connection>(fd, epollFd_, size_t(limits_.answerBacklogBytes), *buffers_);
        if (!Watch(epollFd_, fd, conn.get())) {
            RixLog("requester connection refused: %s", std::strerror(errno));
            continue;  // the connection closes with conn
        }
        connections_.emplace(conn.get(), std::move(conn));
    }
}

bool RixServerCore::MakeRoom() {
    // Among the connections that wait for nothing: the oldest of those that never sent a request, else the
    // one whose last request lies furthest back. A controller program that has asked something is thus not
    // displaced by connections that only sit there.
    auto before = [](const Connection& a, const Connection& b) {
        // A connection that never sent a request sorts before one that did; within the same kind,
        // the earlier lastRequest comes first.
        return a.requested != b.requested ? !a.requested : a.lastRequest < b.lastRequest;
    };
    std::shared_ptr<Connection> oldest;
    {
        // The lock makes inFlight readable here, since Serve and Answer change it under lock_.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : connections_) {
            const std::shared_ptr<Connection>& conn = entry.second;
            // Connections with requests in flight, or with answers still queued, are never chosen,
            // so eviction never discards an unsent answer.
            if (conn->inFlight > 0 || (oldest && !before(*conn, *oldest))) continue;
            if (!conn->HasBacklog()) oldest = conn;
        }
    }
    if (!oldest) return false;
    RixLog("requester connection closed to make room for a new one: %s for %lld ms",
           oldest->requested ? "no request from it" : "connected without a request",
           MillisecondsSince(oldest->lastRequest, Clock::now()));
    Drop(oldest);
    return true;
}

void RixServerCore::CloseOverdue() {
    Clock::time_point now = Clock::now();
    // Re-adds the paused listener once its rest is over. If that fails, it rests another
    // kListenerRest.
    if (listenerPaused_ && now >= listenerPausedUntil_) {
        listenerPaused_ = !Watch(epollFd_, listener_, &listener_);
        if (listenerPaused_) listenerPausedUntil_ = now + kListenerRest;
    }
    const auto frameTimeout = std::chrono::milliseconds(limits_.frameTimeoutMs);
    const auto sendTimeout = std::chrono::milliseconds(limits_.sendTimeoutMs);
    // Overdue connections are collected first, because Drop erases from connections_ and would
    // invalidate this loop.
    std::vector<std::shared_ptr<Connection>> overdue;
    for (auto& entry : connections_) {
        const std::shared_ptr<Connection>& conn = entry.second;
        // A frame time-out is measured from the frame's first byte, so a requester that trickles
        // bytes is still closed.
        if (conn->input.InFrame() && now - conn->input.FrameStarted() > frameTimeout) {
            RixLog("requester connection closed: a frame was not complete %lld ms after its first byte",
                   MillisecondsSince(conn->input.FrameStarted(), now));
            overdue.push_back(conn);
        } else if (conn->SendStalled(now, sendTimeout)) {
            RixLog("requester connection closed: its answers were not taken for %llu ms",
                   static_cast<unsigned long long>(limits_.sendTimeoutMs));
            overdue.push_back(conn);
        }
    }
    for (auto& conn : overdue) Drop(conn);
}

// Each caller passes its own shared_ptr, so the connection outlives the erase at the end.
void RixServerCore::Drop(const std::shared_ptr<Connection>& conn) {
    // The request arriving is given up (and its bytes zeroed) before the requester can see the close.
    buffers_->Give(conn->input.BufferBytes());
    conn->input.Reset();
    conn->Close();
    // Removed from the epoll set explicitly, because the descriptor itself stays open until the
    // connection object is destroyed.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, conn->Fd(), nullptr);
    FailPendingOf(conn);
    connections_.erase(conn.get());
}

void RixServerCore::ReadFrom(const std::shared_ptr<Connection>& conn) {
    // Caps one connection's turn at kReadShare bytes, so a fast sender cannot starve the others in
    // the same round.
    size_t share = kReadShare;
    while (share > 0) {
        // A connection already closed, for example by a failed Send from another thread, is
        // treated like a read error and dropped.
        long got = conn->Closed() ? -1 : RixReceiveNonBlocking(conn->Fd(), received_.data(), received_.size());
        if (got < 0) {
            Drop(conn);
            return;
        }
        if (got == 0) return;
        const PdZeroedOnExit receivedBytes(received_.data(), size_t(got));
        // A read that does not fill received_ means the socket had no more, so the outer loop ends
        // without another read.
        bool drained = size_t(got) < received_.size();
        share -= std::min(share, size_t(got));
        size_t offset = 0;
        while (offset < size_t(got)) {
            size_t used = 0;
            std::string reason;
            size_t heldBefore = conn->input.BufferBytes();
            RixFrameReader::Step step = conn->input.Feed(received_.data() + offset, size_t(got) - offset, used, reason);
            offset += used;
            std::vector<uint8_t> frame;
            if (step == RixFrameReader::Step::Frame) frame = conn->input.TakeFrame();
            size_t heldAfter = conn->input.BufferBytes();
            // Charges the budget with the change in the reader's held bytes across Feed and
            // TakeFrame. Example: 100 held before and 4196 after takes 4096; a completed frame
            // that shrinks the count gives the difference back.
            if (heldAfter >= heldBefore) {
                buffers_->Take(heldAfter - heldBefore);
            } else {
                buffers_->Give(heldBefore - heldAfter);
            }
            if (step == RixFrameReader::Step::NeedMore) {
                // Only a partial frame can push the budget over, so eviction runs here. If the
                // current connection is evicted, reading stops.
                if (buffers_->Over() && !KeepArrivingRequestsWithinBudget(conn)) return;
                continue;
            }
            // Requests may carry passwords: the frame and the request's data are zeroed as soon as they have
            // been used.
            RixRequest request;
            const bool decoded = step == RixFrameReader::Step::Frame &&
                                 RixDecodeRequest(frame.data(), frame.size(), request, reason);
            PdSecureFree(frame);
            if (!decoded) {
                PdSecureFree(request.data);
                RixLog("requester connection closed: malformed frame (%s)", reason.c_str());
                Drop(conn);
                return;
            }
            conn->lastRequest = Clock::now();
            conn->requested = true;
            Serve(conn, request);
            PdSecureFree(request.data);
            // Serve's Send may have closed the connection, for example on a full backlog. Drop
            // then removes it from the set and the map.
            if (conn->Closed()) {
                Drop(conn);
                return;
            }
        }
        if (drained) return;
    }
}

bool RixServerCore::KeepArrivingRequestsWithinBudget(const std::shared_ptr<Connection>& current) {
    // Requests on loopback arrive in moments; the one that started the longest ago is the likeliest to have
    // stopped.
    while (buffers_->Over()) {
        std::shared_ptr<Connection> oldest;
        for (auto& entry : connections_) {
            const std::shared_ptr<Connection>& conn = entry.second;
            if (conn->input.InFrame() && (!oldest || conn->input.FrameStarted() < oldest->input.FrameStarted()))
                oldest = conn;
        }
        if (!oldest) break;
        RixLog("requester connection closed: requests arriving on all connections hold more than %llu bytes, and "
               "its request started the longest ago",
               static_cast<unsigned long long>(buffers_->Limit()));
        Drop(oldest);
        // Tells ReadFrom that the connection it is reading from is gone and must not be touched
        // again.
        if (oldest == current) return false;
    }
    return true;
}

void RixServerCore::FailPendingOf(const std::shared_ptr<Connection>& conn) {
    // The requester has gone: its requests can no longer be answered. Their entries go, so that a late answer
    // from the sink is dropped.
    std::lock_guard<std::mutex> guard(lock_);
    // Skips scanning pending_ when this connection has nothing waiting.
    if (conn->inFlight == 0) return;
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
        // ReadState is answered on the spot with the sink's four values, so it never enters
        // pending_ or counts toward inFlight.
        HRESULT hr = sink_->ReadState(&answer.values[0], &answer.values[1], &answer.values[2], &answer.values[3]);
        answer.result = uint32_t(hr);
        conn->Send(RixEncodeAnswer(answer));
        return;
    }

    uint32_t invokeId = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (conn->inFlight >= kMaxInFlightPerConnection) {
            // Zero marks the refusal; the loop below never hands zero out as an id.
            invokeId = 0;
        } else {
            // Skips zero and any id still pending, so wrap-around cannot reuse a live id. Example:
            // after 0xFFFFFFFF comes 0, which is skipped, then 1 if it is free.
            do {
                invokeId = nextInvokeId_++;
            } while (invokeId == 0 || pending_.count(invokeId) != 0);
            // Keeps the requester's own invoke id and address, so Answer can restore them in the
            // reply.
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
        // Answer finds no entry if the sink already answered before returning, so the request
        // still gets only one reply.
        Answer(&addr, invokeId, failure);
    }
}

HRESULT RixServerCore::CallSink(RixRequest& request, const PdRixAddr* addr, ULONG invokeId) {
    // An empty payload reaches the sink as a null pointer with size 0.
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
        // Unknown kinds fail with E_UNEXPECTED, which Serve then returns to the requester as the
        // result.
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
        // The entry must match in kind and in the exact bytes of the address as well as in invoke
        // id. A mismatched call leaves the request waiting.
        if (it == pending_.end() || it->second.kind != answer.kind ||
            std::memcmp(&it->second.addr, addr, sizeof(PdRixAddr)) != 0) {
            return RIX_E_NO_SUCH_REQUEST;
        }
        entry = std::move(it->second);
        pending_.erase(it);
        // The entry is removed under the lock before sending, so a second answer for the same id
        // finds nothing.
        if (entry.conn->inFlight > 0) --entry.conn->inFlight;
    }
    HRESULT hr = S_OK;
    // Example: a ReadWrite request with readLength 8 and 12 bytes of answer data is sent as
    // RIX_E_ANSWER_TOO_LONG with no data, and the sink gets E_INVALIDARG.
    uint32_t limit = answer.kind == kRixKindReadWrite ? entry.readLength : kRixMaxData;
    if (answer.data.size() > limit) {
        answer.result = uint32_t(RIX_E_ANSWER_TOO_LONG);
        answer.data.clear();
        hr = E_INVALIDARG;
    }
    answer.invokeId = entry.wireInvokeId;
    answer.addr = entry.addr;
    // A failed Send means the requester is gone, which the caller sees the same way as an unknown
    // request.
    if (!entry.conn->Send(RixEncodeAnswer(answer))) return RIX_E_NO_SUCH_REQUEST;
    return hr;
}
