/*
 * Find reads the route table file afresh on every call and returns the TCP port of the first route
 * that matches both the NetId bytes and the port.
 */
#include "platform/rix/RixRouteTable.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixSettings.h"

bool RixRouteTable::Find(const PdRixAddr& addr, uint16_t& tcpPort) {
    const std::string path = RixRoutesPath();
    std::string reading;
    std::ifstream file(path);
    const bool readable = static_cast<bool>(file);
    if (readable) {
        std::stringstream text;
        text << file.rdbuf();
        reading = text.str();
    } else {
        // When the file is unreadable, the error text stands in for the contents, so a change of
        // reason counts as a change and is logged again.
        reading = std::strerror(errno);
    }
    std::vector<std::string> problems;
    const std::vector<RixRoute> routes = readable ? RixParseRoutes(reading, problems) : std::vector<RixRoute>();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Problems are logged only when the path, readability or text differ from the last read,
        // so an unchanged faulty table is reported once.
        const bool same = read_ && path == lastPath_ && readable == lastReadable_ && reading == lastReading_;
        if (!same) {
            if (!readable) RixLog("route table %s cannot be read (%s)", path.c_str(), reading.c_str());
            for (const std::string& problem : problems) RixLog("route table %s, %s", path.c_str(), problem.c_str());
            read_ = true;
            lastPath_ = path;
            lastReadable_ = readable;
            lastReading_ = std::move(reading);
        }
    }
    for (const RixRoute& route : routes) {
        if (std::memcmp(route.addr.netId, addr.netId, 6) == 0 && route.addr.port == addr.port) {
            tcpPort = route.tcpPort;
            return true;
        }
    }
    return false;
}
