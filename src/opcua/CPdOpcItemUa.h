// The OPC UA item. For now only its kind; the NodeId and namespace come with the OPC UA connection.
#pragma once

#include "core/CPdOpcItem.h"

class CPdOpcItemUa : public CPdOpcItem {
public:
    CPdOpcItemUa() { m_nKind = ItemKindUa; }
    ~CPdOpcItemUa() override = default;
};
