// A data-exchange group. For now only its name and its start and stop, which start-up and shutdown call;
// the thread, the cycle and the item pairs come with the configured data exchange.
#pragma once

#include <string>

#include "core/CPdOpcRefObject.h"
#include "platform/wintypes.h"

class CPdOpcGroup : public CPdOpcRefObject {
public:
    CPdOpcGroup() = default;
    ~CPdOpcGroup() override = default;

    std::string GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }

    // A group without a thread has nothing to start or stop.
    virtual HRESULT Start() { return S_OK; }
    virtual HRESULT Stop(DWORD /*timeoutMs*/) { return S_OK; }

protected:
    std::string m_strName;
};
