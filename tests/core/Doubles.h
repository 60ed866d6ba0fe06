// Object-model doubles that count their destruction, for the core tests.
#pragma once

#include <atomic>
#include <string>

#include "exchange/CPdOpcGroup.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "opcua/CPdOpcItemUa.h"
#include "opcua/CPdOpcServerUa.h"

namespace pdtest {

// Counts destroyed objects; a test owns one and hands it to the doubles it makes.
struct Graveyard {
    // Atomic because doubles may be destroyed on several threads at once, as in the concurrency
    // test.
    std::atomic<int> count{0};
};

// A UA session that counts its own destruction and lets tests read its reference count and set its
// suspend interval.
class TrackedSession : public CPdOpcServerUa {
public:
    explicit TrackedSession(Graveyard* graveyard) : m_graveyard(graveyard) {}
    ~TrackedSession() override { ++m_graveyard->count; }
    // Sets the base's suspend interval in milliseconds, for SuspensionTest.
    void SetTimeSuspend(DWORD ms) { m_dwTimeSuspend = ms; }
    // Reads the base's m_cRef directly, without AddRef or Release.
    ULONG Count() const { return m_cRef; }

private:
    // Not owned: the Graveyard must outlive the double.
    Graveyard* m_graveyard;
};

class TrackedServerRix : public CPdOpcServerRix {
public:
    TrackedServerRix(const std::string& id, Graveyard* graveyard) : CPdOpcServerRix(id), m_graveyard(graveyard) {}
    ~TrackedServerRix() override { ++m_graveyard->count; }

private:
    Graveyard* m_graveyard;
};

// One template for both item kinds. The name goes through the base's SetName, and this-> is needed
// to reach members of a dependent base.
template <typename Base>
class TrackedItem : public Base {
public:
    TrackedItem(const char* name, Graveyard* graveyard) : m_graveyard(graveyard) { this->SetName(name); }
    ~TrackedItem() override { ++m_graveyard->count; }
    ULONG Count() const { return this->m_cRef; }

private:
    Graveyard* m_graveyard;
};
using TrackedItemUa = TrackedItem<CPdOpcItemUa>;
using TrackedItemRix = TrackedItem<CPdOpcItemRix>;

class TrackedGroup : public CPdOpcGroup {
public:
    explicit TrackedGroup(Graveyard* graveyard) : m_graveyard(graveyard) {}
    ~TrackedGroup() override { ++m_graveyard->count; }

protected:
    // Empty cycle: the group exists only to be counted.
    void OnCycle() override {}

private:
    Graveyard* m_graveyard;
};

}  // namespace pdtest
