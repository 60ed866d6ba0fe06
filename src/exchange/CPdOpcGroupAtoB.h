// The group that reads all its Item1 items, copies each value to its Item2 item and writes all Item2 items.
#pragma once

#include <string>
#include <vector>

#include "exchange/CPdOpcGroup.h"

class CPdOpcItem;

struct ItemPair {
    std::string m_strItem1;
    std::string m_strItem2;
    CPdOpcItem* m_pSource = nullptr;       // one reference when set
    CPdOpcItem* m_pDestination = nullptr;  // one reference when set

    // Looks both names up in the owner's item-name index. 0 when both are found, else
    // PDOPC_E_ITEM_NOT_FOUND (an item found on one side is kept until the next try).
    HRESULT Resolve(CPdOpcClientConfig* owner);
    void ReleaseItems();
};

class CPdOpcGroupAtoB : public CPdOpcGroup {
public:
    CPdOpcGroupAtoB();
    ~CPdOpcGroupAtoB() override;

    // Only while the group has no thread (the loader adds pairs before the groups start).
    void AddItemPair(const std::string& item1, const std::string& item2);
    void ClearItemPairs();
    // Logs each pair's item name that is not in the owner's item-name index (such a pair never takes part
    // in a cycle); returns how many pairs name known items on both sides. Only while the group has no thread
    // (the loader calls it).
    size_t LogUnknownItems(CPdOpcClientConfig* owner);

protected:
    void OnThreadStart() override;
    void OnThreadStop() override;
    void OnCycle() override;

    std::vector<ItemPair*> m_pairs;  // owned, in the order added
};
