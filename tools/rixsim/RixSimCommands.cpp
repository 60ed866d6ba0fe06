/*
 * Parses and runs one text command line against the simulator's controllers and returns its answer
 * text. The first word picks the command. All commands but quit and dump then need a controller
 * address, which Find resolves by parsing it and comparing it byte for byte with each controller's
 * address. Get, set and handle also need a symbol name, and commands that take free text read the
 * rest of the line with Rest.
 */
#include "rixsim/RixSimCommands.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sstream>

#include "platform/rix/RixWire.h"

RixSimController* RixSimulator::Find(const std::string& addrText) {
    PdRixAddr addr{};
    if (!RixParseAddr(addrText, true, addr)) return nullptr;
    for (auto& c : controllers) {
        // Returns the first controller whose address matches; nullptr when the text does not parse
        // or no controller has it.
        if (std::memcmp(&c->Addr(), &addr, sizeof addr) == 0) return c.get();
    }
    return nullptr;
}

namespace {

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    // Only leading spaces are dropped; trailing spaces stay part of the text.
    size_t b = rest.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : rest.substr(b);
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

}  // namespace

std::string RixSimRunCommand(RixSimulator& simulator, const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string command, addr;
    in >> command;
    if (command.empty()) return "error empty command";
    if (command == "quit") {
        quit = true;
        return "bye";
    }
    if (command == "dump") {
        in >> addr;
        std::string out;
        for (auto& c : simulator.controllers) {
            std::string text = RixAddrText(c->Addr());
            // Find is asked again for each controller; an address that matches none dumps nothing,
            // leaving only "end".
            if (!addr.empty() && c.get() != simulator.Find(addr)) continue;
            for (const std::string& s : c->Dump()) out += text + " " + s + "\n";
        }
        return out + "end";
    }
    in >> addr;
    RixSimController* c = simulator.Find(addr);
    if (c == nullptr) return "error no controller " + addr;
    std::string name;
    if (command == "get" || command == "set" || command == "handle") {
        in >> name;
        if (name.empty()) return "error " + command + " needs a symbol name";
    }
    if (command == "get") {
        std::string text;
        return c->GetValue(name, text) ? "value " + text : "error no symbol " + name;
    }
    if (command == "set") return c->SetValue(name, Rest(in)) ? "ok" : "error cannot set " + name;
    if (command == "handle") {
        uint32_t handle = 0;
        return c->GetHandle(name, handle) ? "handle " + Hex(handle) : "error no symbol " + name;
    }
    if (command == "requests") {
        std::string out;
        for (const RixSimRecord& r : c->Requests())
            out += Hex(r.indexGroup) + " " + std::to_string(r.indexOffset) + " " + std::to_string(r.readLength) +
                   " " + std::to_string(r.writeLength) + "\n";
        return out + "end";
    }
    // The comma operator runs the switch and then answers "ok".
    if (command == "clear") return c->ClearRequests(), "ok";
    if (command == "refuse") return c->Refuse(), "ok";
    if (command == "accept") return c->Accept() ? "ok" : "error cannot listen again: " + c->ListenProblem();
    if (command == "drop") return c->DropConnections(), "ok";
    if (command == "delay") {
        std::string ms = Rest(in);
        char* end = nullptr;
        long value = std::strtol(ms.c_str(), &end, 10);
        // strtol must consume the whole text: "250" waits 250 ms, while "25x", a trailing space or
        // "-1" are refused.
        if (ms.empty() || *end != '\0' || value < 0) return "error delay needs milliseconds";
        c->SetAnswerDelay(std::chrono::milliseconds(value));
        return "ok";
    }
    if (command == "restart") {
        std::string how = Rest(in);
        // No argument restarts with handles kept; "renumber" also rotates them.
        if (!how.empty() && how != "renumber") return "error restart takes only renumber";
        return c->Restart(how == "renumber") ? "ok" : "error cannot listen again: " + c->ListenProblem();
    }
    return "error unknown command " + command;
}
