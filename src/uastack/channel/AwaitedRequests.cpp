/*
 * Keeps a channel's awaited requests in a short vector and searches it linearly, since it holds at
 * most one request of each kind.
 */
#include "uastack/channel/AwaitedRequests.h"

#include <algorithm>

namespace uastack {

OpcUa_UInt32 AwaitedRequests::nextId() {
    // After 2^32 requests the ids wrap; 0 is no id, and an answer must never be taken for another request's.
    OpcUa_UInt32 id = m_nextId++;
    while (id == 0 || find(id) != nullptr) id = m_nextId++;
    return id;
}

const AwaitedRequest* AwaitedRequests::find(OpcUa_UInt32 id) const {
    for (const AwaitedRequest& r : m_requests)
        if (r.id == id) return &r;
    return nullptr;
}

const AwaitedRequest* AwaitedRequests::ofKind(RequestKind kind) const {
    for (const AwaitedRequest& r : m_requests)
        if (r.kind == kind) return &r;
    return nullptr;
}

// Erases every entry with this id; nothing happens when there is none.
void AwaitedRequests::remove(OpcUa_UInt32 id) {
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [id](const AwaitedRequest& r) { return r.id == id; }),
                     m_requests.end());
}

Clock::time_point AwaitedRequests::oldestSent() const {
    // Stays max() when the vector is empty.
    Clock::time_point oldest = Clock::time_point::max();
    for (const AwaitedRequest& r : m_requests) oldest = std::min(oldest, r.sentAt);
    return oldest;
}

}  // namespace uastack
