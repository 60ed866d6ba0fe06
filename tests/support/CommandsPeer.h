// The peer of the controller-program command tests: tests/peer/server.js --commands --secure --methods-history,
// one per test program, started on first use. Its command namespace ("urn:pdopc:test:commands") is at index 2;
// the methods and history of the method call and history update tests are in "urn:pdopc:test:methods".
#pragma once

#include <memory>
#include <string>

#include "support/UaPeer.h"

namespace pdtest {

constexpr unsigned short kCommandsNamespace = 2;
constexpr const char* kCommandsNamespaceUri = "urn:pdopc:test:commands";
// The user that the --secure peer knows.
constexpr const char* kPeerUser = "operator";
constexpr const char* kPeerPassword = "s3cret-Pa55";

inline UaPeer* CommandsPeer(std::string* reason = nullptr) {
    static std::unique_ptr<UaPeer> peer;
    static std::string why;
    if (!peer) {
        peer = std::make_unique<UaPeer>(std::vector<std::string>{"--commands", "--secure", "--methods-history"});
        if (!peer->start(0, 90000)) why = peer->error();  // generous: a busy machine starts node slowly
    }
    if (reason) *reason = why;
    return peer->running() ? peer.get() : nullptr;
}

}  // namespace pdtest
