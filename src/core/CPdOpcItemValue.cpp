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
