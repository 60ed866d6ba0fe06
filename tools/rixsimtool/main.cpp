// pdrixsim: acts as one or more controllers on the loopback link (see tools/README.md).
//
//   pdrixsim [--routes FILE] --controller NETID:PORT --symbols FILE [--tcp-port N] [--controller ...]
//
// Prints one "route NETID:PORT = 127.0.0.1:TCPPORT" line per controller (and writes them to the route table
// FILE when given), then "pdrixsim ready". Then runs the commands of RixSimCommands.h read from its input, one
// per line, until "quit" or the end of the input; after the end of the input it serves on until it is stopped
// by a signal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/rix/RixWire.h"
#include "rixsim/RixSimCommands.h"

namespace {

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pdrixsim: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: pdrixsim [--routes FILE] --controller NETID:PORT --symbols FILE [--tcp-port N] "
                 "[--controller ...]\n");
    return 2;
}

struct ControllerArgs {
    PdRixAddr addr{};
    std::string symbolsFile;
    uint16_t tcpPort = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string routesFile;
    std::vector<ControllerArgs> wanted;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) return Usage(option + " needs a value");
        std::string value = argv[i + 1];
        if (option == "--routes") {
            routesFile = value;
        } else if (option == "--controller") {
            wanted.emplace_back();
            if (!RixParseAddr(value, true, wanted.back().addr))
                return Usage("--controller needs an address like 5.12.34.56.1.1:851");
        } else if (wanted.empty()) {
            return Usage(option + " must follow a --controller");
        } else if (option == "--symbols") {
            wanted.back().symbolsFile = value;
        } else if (option == "--tcp-port") {
            char* end = nullptr;
            unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port > 65535) return Usage("--tcp-port needs a port 0..65535");
            wanted.back().tcpPort = uint16_t(port);
        } else {
            return Usage("unknown option " + option);
        }
    }
    if (wanted.empty()) return Usage("no controller given");

    RixSimulator simulator;
    std::string routes;
    for (const ControllerArgs& w : wanted) {
        RixSimSymbols symbols;
        if (!w.symbolsFile.empty()) {
            std::ifstream file(w.symbolsFile);
            std::stringstream text;
            text << file.rdbuf();
            std::string problem;
            if (!file || !symbols.Load(text.str(), problem))
                return Usage(w.symbolsFile + ": " + (problem.empty() ? "cannot be read" : problem));
        }
        auto controller = std::make_unique<RixSimController>(w.addr, std::move(symbols), w.tcpPort);
        if (!controller->Listening())
            return Usage("cannot listen for " + RixAddrText(w.addr) + " on 127.0.0.1:" + std::to_string(w.tcpPort) +
                         ": " + controller->ListenProblem());
        routes += controller->RouteLine() + "\n";
        std::printf("route %s\n", controller->RouteLine().c_str());
        simulator.controllers.push_back(std::move(controller));
    }
    if (!routesFile.empty()) {
        std::ofstream out(routesFile, std::ios::trunc);
        out << "# written by pdrixsim\n" << routes;
        if (!out) return Usage("cannot write " + routesFile);
    }
    std::printf("pdrixsim ready\n");
    std::fflush(stdout);

    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        std::printf("%s\n", RixSimRunCommand(simulator, line, quit).c_str());
        std::fflush(stdout);
    }
    while (!quit) pause();  // serves on; a signal ends the process
    return 0;
}
