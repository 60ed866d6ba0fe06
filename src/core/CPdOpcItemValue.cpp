// The item's value: kept apart from the rest of the item because it is the only part that converts values.
#include "core/CPdOpcItem.h"
#include "core/CPdOpcScopedLock.h"

HRESULT CPdOpcItem::GetValue(VARIANT* out, VARTYPE type) {
    CPdOpcScopedLock lock(&m_cs);
    if (type == VT_UNKNOWN) return VariantCopy(out, &m_vValue);

    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, &m_vValue, 0, type);
    if (SUCCEEDED(hr)) hr = VariantCopy(out, &converted);
    VariantClear(&converted);
    return hr;
}

HRESULT CPdOpcItem::SetValue(VARIANT value) {
    CPdOpcScopedLock lock(&m_cs);
    return VariantCopy(&m_vValue, &value);
}

HRESULT CPdOpcItem::SetReadValue(VARIANT value) {
    CPdOpcScopedLock lock(&m_cs);
    HRESULT hr = VariantCopy(&m_vValue, &value);
    m_bReadGood = SUCCEEDED(hr);
    return hr;
}

void CPdOpcItem::SetReadFailed() {
    CPdOpcScopedLock lock(&m_cs);
    m_bReadGood = false;
}

bool CPdOpcItem::GetReadValue(VARIANT* out) {
    CPdOpcScopedLock lock(&m_cs);
    return m_bReadGood && SUCCEEDED(VariantCopy(out, &m_vValue));
}
