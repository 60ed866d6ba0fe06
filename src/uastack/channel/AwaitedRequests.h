#pragma once
// The requests of one secure channel whose answers are still awaited: at most one call, one request posted
// without waiting (the keep-alive's) and one token request. Each is known by its request id, and no id is given
// twice while it is awaited, nor is 0 ever given.
#include <vector>

#include "uastack/codec/StructCodec.h"
#include "uastack/transport/Deadline.h"
#include "uastack/types/UaPrimitives.h"

namespace uastack {

enum class RequestKind {
    Call,    // its sender waits for the answer
    Posted,  // sent without waiting; its answer is collected later, or skipped
    Token    // OpenSecureChannel (issue or renewal); its answer is taken by whichever receive meets it
};

struct AwaitedRequest {
    OpcUa_UInt32 id = 0;
    RequestKind kind = RequestKind::Call;
    const codec::StructDescription* answerType = nullptr;
    Clock::time_point sentAt;
};

class AwaitedRequests {
public:
    // The id for the next request: never 0, never one still awaited.
    OpcUa_UInt32 nextId();
    // Tests use this to come near the wrap of the ids.
    void setNextId(OpcUa_UInt32 id) { m_nextId = id; }

    // Notes a request that went out (its owner gives up one of the same kind first: one of each at a time).
    void add(const AwaitedRequest& request) { m_requests.push_back(request); }
    // The awaited request of this id, or null: answers to requests given up find none.
    const AwaitedRequest* find(OpcUa_UInt32 id) const;
    // The awaited request of this kind, or null.
    const AwaitedRequest* ofKind(RequestKind kind) const;
    bool awaits(RequestKind kind) const { return ofKind(kind) != nullptr; }
    // Forgets the request (answered or given up); nothing when it is not awaited.
    void remove(OpcUa_UInt32 id);
    void clear() { m_requests.clear(); }
    // When the oldest awaited request went out; max() when none is awaited.
    Clock::time_point oldestSent() const;

private:
    std::vector<AwaitedRequest> m_requests;  // one of each kind at the most
    OpcUa_UInt32 m_nextId = 1;
};

}  // namespace uastack
