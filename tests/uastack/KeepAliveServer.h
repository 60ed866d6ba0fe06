#pragma once
// The keep-alive tests' scripted server: sessions and tokens of the lifetimes a test asks for, keep-alives answered
// (or not) as it asks, renewals answered at once, late or never, and the times of what came noted.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "uastack/FakeServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/codec/StructCodec.h"

namespace pdtest {

inline OpcUa_Int32 int32Of(const UaDataValue& value) {
    OpcUa_Int32 v = -1;
    value.value().getScalar<OpcUaType_Int32>(v);
    return v;
}

inline bool isKeepAlive(const FakeRequest& r) {
    using namespace uastack;
    if (r.requestTypeId != services::ReadRequest::description().binaryEncodingId) return false;
    services::ReadRequest req;
    codec::BinaryDecoder d(r.body.data(), r.body.size());
    return codec::decodeValue(d, req) && req.NodesToRead.size() == 1 &&
           req.NodesToRead[0].NodeId == UaNodeId(2259, 0) && req.NodesToRead[0].AttributeId == OpcUa_Attributes_Value;
}

// A server whose sessions live sessionTimeoutMs and whose tokens lifetimeMs. It answers a keep-alive as
// keepAliveAnswer says (by default with the server's state; FakeServer::noAnswer() for none) and every other Read
// with the Int32 42, and notes when the keep-alives, the other Reads and the OpenSecureChannel requests (issue and
// renewals) came. With holdKeepAliveAnswers it keeps each keep-alive's answer back until the next other request
// (or renewal) comes and then sends both, the keep-alive's first. Renewals are answered as `renewals` says; a late
// one holds up the whole server (as a busy single-threaded server would) until lateRenewal has passed or the
// server is destroyed. stallInKeepAliveAnswers makes it send only the first bytes of a keep-alive's answer and
// then nothing more, the connection kept open, as a link that breaks in the middle of an answer leaves it.
class KeepAliveServer {
public:
    using Answer = std::function<std::vector<OpcUa_Byte>(const uastack::services::ResponseHeader&)>;
    enum class Renewals { Answered, Late, Never };
    static constexpr std::chrono::milliseconds lateRenewal{10000};

    KeepAliveServer(double sessionTimeoutMs, OpcUa_UInt32 lifetimeMs, Answer keepAliveAnswer = nullptr,
                    bool holdKeepAliveAnswers = false, Renewals renewals = Renewals::Answered)
        : m_sessionTimeoutMs(sessionTimeoutMs),
          m_keepAliveAnswer(std::move(keepAliveAnswer)),
          m_hold(holdKeepAliveAnswers),
          m_renewals(renewals),
          m_server(
              FakeServer::Mode::Scripted,
              [this](const FakeRequest& r, OpcUa_UInt32& sequence) { return answer(r, sequence); },
              [this, lifetimeMs](uastack::services::OpenSecureChannelResponse& resp, OpcUa_UInt32&) {
                  resp.SecurityToken.RevisedLifetime = lifetimeMs;
                  std::lock_guard<std::mutex> guard(m_lock);
                  m_opens.push_back(std::chrono::steady_clock::now());
              },
              std::nullopt, [this] { return beforeRenewal(); }) {}

    ~KeepAliveServer() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
        m_changed.notify_all();
    }

    std::string url() const { return m_server.url(); }
    std::vector<std::chrono::steady_clock::time_point> keepAlives() { return copy(m_keepAlives); }
    // OpenSecureChannel answers sent (the issue first).
    std::vector<std::chrono::steady_clock::time_point> opens() { return copy(m_opens); }
    // Renewals asked for, answered or not.
    // The TimeoutHint of the last OpenSecureChannel answered.
    OpcUa_UInt32 lastOpenTimeoutHint() const { return m_server.lastOpenTimeoutHint(); }
    size_t renewalRequests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_renewalRequests;
    }
    size_t reads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reads;
    }
    void stallInKeepAliveAnswers(size_t bytesSent) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stallAfter = bytesSent;
    }

private:
    using TimePoints = std::vector<std::chrono::steady_clock::time_point>;
    TimePoints copy(const TimePoints& v) {
        std::lock_guard<std::mutex> guard(m_lock);
        return v;
    }

    std::vector<OpcUa_Byte> beforeRenewal() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_renewalRequests;
        if (m_renewals == Renewals::Never) return FakeServer::noAnswer();
        if (m_renewals == Renewals::Late) m_changed.wait_for(guard, lateRenewal, [this] { return m_ending; });
        return std::move(m_held);
    }

    std::vector<OpcUa_Byte> answer(const FakeRequest& r, OpcUa_UInt32& sequence) {
        using namespace uastack;
        // Chunks name the newest token: the server takes a renewed one into use at once.
        const OpcUa_UInt32 token = FakeServer::kTokenId + static_cast<OpcUa_UInt32>(opens().size()) - 1;
        auto reply = [&](const std::vector<OpcUa_Byte>& body) {
            return FakeServer::msgChunk(body, r.requestId, sequence++, 'F', FakeServer::kChannelId, token);
        };
        services::ResponseHeader header;
        header.RequestHandle = 1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stalled) return FakeServer::noAnswer();
        }
        if (isKeepAlive(r)) {
            std::vector<OpcUa_Byte> out;
            if (m_keepAliveAnswer) {
                out = m_keepAliveAnswer(header);
                if (out != FakeServer::noAnswer()) out = reply(out);
            } else {
                services::ReadResponse resp;
                resp.Results.resize(1);
                resp.Results[0].value().setScalar<OpcUaType_Int32>(0);  // ServerState Running
                out = reply(encodeMessage(resp));
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_keepAlives.push_back(std::chrono::steady_clock::now());
            if (m_stallAfter > 0 && out.size() > m_stallAfter) {
                m_stalled = true;
                out.resize(m_stallAfter);
                return out;
            }
            if (!m_hold || out == FakeServer::noAnswer()) return out;
            m_held.insert(m_held.end(), out.begin(), out.end());
            return FakeServer::noAnswer();
        }
        std::vector<OpcUa_Byte> out;
        if (r.requestTypeId == services::CreateSessionRequest::description().binaryEncodingId) {
            services::CreateSessionResponse resp;
            resp.SessionId = UaNodeId(1, 1);
            resp.AuthenticationToken = UaNodeId(2, 1);
            resp.RevisedSessionTimeout = m_sessionTimeoutMs;
            out = reply(encodeMessage(resp));
        } else if (r.requestTypeId == services::ActivateSessionRequest::description().binaryEncodingId) {
            out = reply(encodeMessage(services::ActivateSessionResponse()));
        } else if (r.requestTypeId == services::CloseSessionRequest::description().binaryEncodingId) {
            out = reply(encodeMessage(services::CloseSessionResponse()));
        } else {
            services::ReadResponse resp;
            resp.Results.resize(1);
            resp.Results[0].value().setScalar<OpcUaType_Int32>(42);
            out = reply(encodeMessage(resp));
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (r.requestTypeId == services::ReadRequest::description().binaryEncodingId) ++m_reads;
        out.insert(out.begin(), m_held.begin(), m_held.end());
        m_held.clear();
        return out;
    }

    const double m_sessionTimeoutMs;
    const Answer m_keepAliveAnswer;
    const bool m_hold;
    const Renewals m_renewals;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ending = false;         // guarded by m_lock
    TimePoints m_keepAlives;       // guarded by m_lock
    TimePoints m_opens;            // guarded by m_lock
    size_t m_reads = 0;            // guarded by m_lock
    size_t m_renewalRequests = 0;  // guarded by m_lock
    std::vector<OpcUa_Byte> m_held;  // guarded by m_lock
    size_t m_stallAfter = 0;         // guarded by m_lock; 0: keep-alives answered whole
    bool m_stalled = false;          // guarded by m_lock
    FakeServer m_server;  // last: its thread calls answer() until it is destroyed
};

// Records what the keep-alive thread reports.
class KeepAliveCallback : public NullSessionCallback {
public:
    void keepAliveFailed(OpcUa_UInt32, const UaStatus& status) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reports.push_back(status.code());
    }
    std::vector<OpcUa_StatusCode> reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::vector<OpcUa_StatusCode> m_reports;
};

}  // namespace pdtest
