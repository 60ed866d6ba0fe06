// A controller with symbols on the loopback link, for the exchange tests: answers symbol handles by name,
// sum reads, sum writes and get-handles sum requests, records every request, and can be told to fail.
#pragma once

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixControllerStandIn.h"
#include "rixclient/RixHex.h"
#include "support/TempDir.h"

namespace pdtest {

constexpr uint32_t kSymbolNotFound = 0x710;  // the controller's answer for an unknown name or handle

// The route table of the test program: one line per controller that a test made.
// Points the process at the route book and starts the client factory (other tests of the program may have
// stopped it or named another route table). Each test that reaches a controller calls it first.
void UseExchangeLink();

class RouteBook {
public:
    static RouteBook& Instance() {
        static RouteBook book;
        return book;
    }
    void Use() { setenv(kRixRoutesVariable, m_dir.File("rixroutes.ini").c_str(), 1); }
    void Set(const std::string& address, uint16_t tcpPort) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_routes[address] = tcpPort;
        std::ofstream out(m_dir.File("rixroutes.ini"));
        for (const auto& route : m_routes) out << route.first << " = 127.0.0.1:" << route.second << "\n";
    }

private:
    RouteBook() = default;
    TempDir m_dir;
    std::mutex m_lock;
    std::map<std::string, uint16_t> m_routes;
};

struct RecordedRequest {
    uint32_t indexGroup;
    uint32_t indexOffset;
    uint32_t readLength;
    std::vector<uint8_t> data;
};

class SymbolController {
public:
    // `address` is "a.b.c.d.e.f:port" as the route table has it.
    explicit SymbolController(const std::string& address, uint16_t tcpPort = 0) : m_address(address) {
        m_standIn.reset(new RixControllerStandIn([this](const RixStandInRequest& r) { return Answer(r); }, tcpPort));
        RouteBook::Instance().Set(address, m_standIn->Port());
    }

    void AddSymbol(const std::string& name, uint32_t handle, std::vector<uint8_t> value) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handles[name] = handle;
        m_values[handle] = std::move(value);
    }
    void RemoveHandle(uint32_t handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_values.erase(handle);
    }
    std::vector<uint8_t> Value(uint32_t handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_values[handle];
    }
    void SetValue(uint32_t handle, std::vector<uint8_t> value) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_values[handle] = std::move(value);
    }
    // Every request from now on is left unanswered (the gateway's call times out).
    void Silence(bool silent) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_silent = silent;
    }
    // Each request of this index group is answered with this result and no data.
    void FailGroup(uint32_t indexGroup, uint32_t result) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_failures[indexGroup] = result;
    }
    std::vector<RecordedRequest> Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    // The index groups of the requests so far, as text ("F082 F003 F080").
    std::string Sequence() {
        std::string text;
        for (const RecordedRequest& r : Requests()) {
            char group[16];
            std::snprintf(group, sizeof group, "%s%X", text.empty() ? "" : " ", unsigned(r.indexGroup));
            text += group;
        }
        return text;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.clear();
    }
    // The controller goes away (its connections close) and comes back on the same port: a restart.
    void Restart() {
        uint16_t port = m_standIn->Port();
        m_standIn->Disappear();
        m_standIn.reset();
        m_standIn.reset(new RixControllerStandIn([this](const RixStandInRequest& r) { return Answer(r); }, port));
    }
    RixControllerStandIn& StandIn() { return *m_standIn; }

private:
    RixStandInReply Answer(const RixStandInRequest& r) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back({r.indexGroup, r.indexOffset, r.readLength, r.data});
        RixStandInReply reply;
        if (m_silent) {
            reply.answer = false;
            return reply;
        }
        auto failure = m_failures.find(r.indexGroup);
        if (failure != m_failures.end()) {
            reply.result = failure->second;
            return reply;
        }
        switch (r.indexGroup) {
        case 0xF003: HandleByName(r, reply); break;
        case 0xF080: SumRead(r, reply); break;
        case 0xF081: SumWrite(r, reply); break;
        case 0xF082: SumGetHandles(r, reply); break;
        default: reply.result = 0x701; break;
        }
        return reply;
    }

    void HandleByName(const RixStandInRequest& r, RixStandInReply& reply) {
        auto it = m_handles.find(std::string(r.data.begin(), r.data.end()));
        if (it == m_handles.end()) {
            reply.result = kSymbolNotFound;
            return;
        }
        reply.data.resize(4);
        RixPutU32(reply.data.data(), it->second);
    }

    // Per entry: result, length 4, handle.
    void SumGetHandles(const RixStandInRequest& r, RixStandInReply& reply) {
        uint32_t n = r.indexOffset;
        size_t names = 16 * size_t(n);
        reply.data.assign(12 * size_t(n), 0);
        for (uint32_t i = 0; i < n && 16 * (i + 1) <= r.data.size(); ++i) {
            uint32_t length = RixGetU32(&r.data[16 * i + 12]);
            std::string name(r.data.begin() + names, r.data.begin() + names + length);
            names += length;
            auto it = m_handles.find(name);
            RixPutU32(&reply.data[12 * i], it == m_handles.end() ? kSymbolNotFound : 0);
            RixPutU32(&reply.data[12 * i + 4], 4);
            RixPutU32(&reply.data[12 * i + 8], it == m_handles.end() ? 0 : it->second);
        }
    }

    void SumRead(const RixStandInRequest& r, RixStandInReply& reply) {
        uint32_t n = r.indexOffset;
        reply.data.assign(r.readLength, 0);
        size_t slot = 4 * size_t(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t handle = RixGetU32(&r.data[12 * i + 4]);
            uint32_t length = RixGetU32(&r.data[12 * i + 8]);
            auto it = m_values.find(handle);
            if (handle == 0 || it == m_values.end()) {
                RixPutU32(&reply.data[4 * i], kSymbolNotFound);
            } else {
                std::memcpy(&reply.data[slot], it->second.data(), std::min<size_t>(length, it->second.size()));
            }
            slot += length;
        }
    }

    void SumWrite(const RixStandInRequest& r, RixStandInReply& reply) {
        uint32_t n = r.indexOffset;
        reply.data.assign(4 * size_t(n), 0);
        size_t at = 12 * size_t(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t handle = RixGetU32(&r.data[12 * i + 4]);
            uint32_t length = RixGetU32(&r.data[12 * i + 8]);
            auto it = m_values.find(handle);
            if (handle == 0 || it == m_values.end()) {
                RixPutU32(&reply.data[4 * i], kSymbolNotFound);
            } else {
                it->second.assign(r.data.begin() + at, r.data.begin() + at + length);
            }
            at += length;
        }
    }

    std::string m_address;
    std::mutex m_lock;
    std::map<std::string, uint32_t> m_handles;
    std::map<uint32_t, std::vector<uint8_t>> m_values;
    std::map<uint32_t, uint32_t> m_failures;
    std::vector<RecordedRequest> m_requests;
    bool m_silent = false;
    std::unique_ptr<RixControllerStandIn> m_standIn;
};

}  // namespace pdtest
