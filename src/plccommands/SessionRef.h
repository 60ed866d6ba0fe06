// A command's counted reference to the session of a connection handle: the session stays alive while the
// command uses it, also when another command closes the handle meanwhile.
#pragma once

#include "core/CPdOpcClientConfig.h"
#include "opcua/CPdOpcServerUa.h"

class SessionRef {
public:
    explicit SessionRef(DWORD connection) : m_session(g_ClientConfig.FindConnectionRef(connection)) {}
    ~SessionRef() {
        if (m_session) m_session->Release();
    }
    SessionRef(const SessionRef&) = delete;
    SessionRef& operator=(const SessionRef&) = delete;

    explicit operator bool() const { return m_session != nullptr; }
    CPdOpcServerUa* operator->() const { return m_session; }
    CPdOpcServerUa* get() const { return m_session; }

private:
    CPdOpcServerUa* m_session;
};
