// Descriptors for the link's connections and the sessions. Each requester connection of the link and each
// connected session holds one; when they run out, connects fail, log lines are lost and the link cannot take a
// new connection. The soft limit is often far below what the hard limit allows, so it is raised at start.
#pragma once

#include <cstdint>

// What the gateway holds besides the link's connections and the sessions: standard streams, the link's
// listening socket and wake-ups, the log and trace files, certificate files while a connect reads them, and
// the connections to configured controllers.
constexpr uint64_t kOwnDescriptors = 64;

// Raises the soft limit of open descriptors to the hard one and logs once when `linkConnections` and `sessions`
// with kOwnDescriptors do not fit under it. Returns the soft limit now in force.
uint64_t RaiseOpenFileLimit(uint64_t linkConnections, uint64_t sessions);
