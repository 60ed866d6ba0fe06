// A variable of a controller. For now only its kind; symbol name, type and handle come with the configured
// data exchange.
#pragma once

#include "core/CPdOpcItem.h"

class CPdOpcItemRix : public CPdOpcItem {
public:
    CPdOpcItemRix() { m_nKind = ItemKindRix; }
    ~CPdOpcItemRix() override = default;
};
