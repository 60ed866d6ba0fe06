// Controller servers and items made as the configuration loader makes them, released with the rig.
#pragma once

#include <string>
#include <vector>

#include "core/CPdOpcClientConfig.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"

namespace pdtest {

class ExchangeRig {
public:
    ExchangeRig() = default;
    ~ExchangeRig() {
        for (CPdOpcItemRix* item : m_items) item->Release();
        for (CPdOpcServerRix* server : m_servers) server->Release();
    }
    ExchangeRig(const ExchangeRig&) = delete;
    ExchangeRig& operator=(const ExchangeRig&) = delete;

    // `netId` and `port` as the configuration file gives them.
    CPdOpcServerRix* Server(const std::string& id, const std::string& netId, const std::string& port) {
        auto* server = new CPdOpcServerRix(id);
        server->AddRef();
        server->SetNetId(netId);
        server->SetPort(port);
        m_servers.push_back(server);
        return server;
    }
    CPdOpcItemRix* Item(CPdOpcServerRix* server, const std::string& id, const std::string& symbol,
                        const std::string& type) {
        auto* item = new CPdOpcItemRix;
        item->AddRef();
        item->SetName(id.c_str());
        item->SetSymbolName(symbol);
        item->SetType(type);
        server->AddItem(item);
        m_items.push_back(item);
        return item;
    }
    // Hands every server to the configuration and indexes their items.
    void FileInto(CPdOpcClientConfig& config) {
        for (CPdOpcServerRix* server : m_servers) config.AddServer(server);
        config.BuildItemIndex();
    }

private:
    std::vector<CPdOpcServerRix*> m_servers;
    std::vector<CPdOpcItemRix*> m_items;
};

}  // namespace pdtest
