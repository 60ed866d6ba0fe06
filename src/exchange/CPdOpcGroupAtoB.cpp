#include "exchange/CPdOpcGroupAtoB.h"

#include <atomic>

#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcItem.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "exchange/PdOpcCommLayerBase.h"
#include "platform/com/com.h"
#include "uastack/channel/AnswerBytes.h"

namespace {

// Names each cycle of every group, so that a controller that cannot be reached costs one connect attempt
// per cycle however many of its items the cycle reads and writes. 0 stands for "no cycle" and is skipped.
DWORD NextCycle() {
    static std::atomic<DWORD> counter{0};
    DWORD cycle;
    do {
        cycle = ++counter;
    } while (cycle == 0);
    return cycle;
}

}  // namespace

void ItemPair::ReleaseItems() {
    if (m_pSource) m_pSource->Release();
    if (m_pDestination) m_pDestination->Release();
    m_pSource = nullptr;
    m_pDestination = nullptr;
}

HRESULT ItemPair::Resolve(CPdOpcClientConfig* owner) {
    ReleaseItems();
    m_pSource = owner->FindItemByNameRef(m_strItem1);
    m_pDestination = owner->FindItemByNameRef(m_strItem2);
    return m_pSource && m_pDestination ? 0 : PDOPC_E_ITEM_NOT_FOUND;
}

CPdOpcGroupAtoB::CPdOpcGroupAtoB() {
    m_nType = 1;
    g_Logger.Log(4, "**CPdOpcGroupAtoB");
}

CPdOpcGroupAtoB::~CPdOpcGroupAtoB() {
    g_Logger.Log(4, "~CPdOpcGroupAtoB");
    ForgetEndedThread();  // the cycle uses the pairs: the thread ends before they go
    ClearItemPairs();
}

void CPdOpcGroupAtoB::AddItemPair(const std::string& item1, const std::string& item2) {
    ItemPair* pair = new ItemPair;
    pair->m_strItem1 = item1;
    pair->m_strItem2 = item2;
    m_pairs.push_back(pair);
}

void CPdOpcGroupAtoB::ClearItemPairs() {
    for (ItemPair* pair : m_pairs) {
        pair->ReleaseItems();
        delete pair;
    }
    m_pairs.clear();
}

size_t CPdOpcGroupAtoB::LogUnknownItems(CPdOpcClientConfig* owner) {
    const std::string group = GetName();
    size_t known = 0;
    for (const ItemPair* pair : m_pairs) {
        bool bothKnown = true;
        for (const std::string* name : {&pair->m_strItem1, &pair->m_strItem2}) {
            if (owner->FindItemByName(*name) != nullptr) continue;
            g_Logger.Log(1, "Group %s: ItemPair names unknown item \"%s\"", group.c_str(), name->c_str());
            bothKnown = false;
        }
        if (bothKnown) ++known;
    }
    return known;
}

void CPdOpcGroupAtoB::OnThreadStart() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void CPdOpcGroupAtoB::OnThreadStop() { CoUninitialize(); }

void CPdOpcGroupAtoB::OnCycle() {
    CPdOpcScopedLock lock(&m_cs);
    if (!m_pOwner) return;
    // The values that the cycle reads live on as VARIANTs in the source items, in the copy passed on and in the
    // destination items: three copies besides the decoded answer, counted against the answers' bound until
    // the cycle is over.
    uastack::AnswerBytesScope answers(3);

    std::vector<CPdOpcItem*> sources;
    std::vector<CPdOpcItem*> destinations;
    sources.reserve(m_pairs.size());
    destinations.reserve(m_pairs.size());
    for (ItemPair* pair : m_pairs) {
        if (!pair->m_pSource || !pair->m_pDestination) pair->Resolve(m_pOwner);
        if (!pair->m_pSource || !pair->m_pDestination) continue;
        sources.push_back(pair->m_pSource);
        destinations.push_back(pair->m_pDestination);
    }

    DWORD cycle = NextCycle();
    PdOpcCommLayerBase::ReadItems(sources.data(), static_cast<DWORD>(sources.size()), cycle);

    // Only a value read in this cycle is passed on: a destination whose source has none keeps its value and
    // is left out of the write.
    std::vector<CPdOpcItem*> written;
    written.reserve(destinations.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        VARIANT value;
        VariantInit(&value);
        if (sources[i]->GetReadValue(&value) && SUCCEEDED(destinations[i]->SetValue(value)))
            written.push_back(destinations[i]);
        VariantClear(&value);
    }
    PdOpcCommLayerBase::WriteItems(written.data(), static_cast<DWORD>(written.size()), cycle);
}
