// SAFEARRAY: a descriptor (with the element type kept in front of it) and one zeroed data block. Elements
// that own resources (BSTR, VARIANT, interfaces) are released with the array and copied deeply.
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/alloc_hook.h"
#include "platform/oleaut/oleaut.h"
#include "platform/oleaut/vartype_info.h"

namespace {

// Hidden in front of each descriptor; 16 bytes keep the descriptor's alignment.
struct alignas(16) ArrayPrefix {
    // Element type given at creation, read back by SafeArrayGetVartype and SafeArrayCopy.
    VARTYPE vt;
};

// Valid only for descriptors from AllocateDescriptor, which places the prefix directly before
// them.
ArrayPrefix* PrefixOf(SAFEARRAY* psa) { return reinterpret_cast<ArrayPrefix*>(psa) - 1; }

// The flags choose how elements are released and copied; every other type is plain bytes copied
// with memcpy.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
        return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
        return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT:
        return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// Number of elements over all dimensions; false when it does not fit in memory.
bool ElementCount(const SAFEARRAY* psa, size_t* count) {
    // Product of all cElements, e.g. 3 by 4 gives 12; a zero dimension gives 0. The byte check
    // keeps count * cbElements from overflowing in callers.
    size_t n = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        size_t c = psa->rgsabound[i].cElements;
        if (c != 0 && n > SIZE_MAX / c) return false;
        n *= c;
    }
    if (psa->cbElements != 0 && n > SIZE_MAX / psa->cbElements) return false;
    *count = n;
    return true;
}

SAFEARRAY* AllocateDescriptor(VARTYPE vt, UINT cDims) {
    if (PdOleautAllocationFails()) return nullptr;
    // One calloc holds prefix, header and cDims bounds, so cLocks, pvData and the bounds all start
    // at zero. A true PdOleautAllocationFails() returns null before any allocation.
    size_t bytes = sizeof(ArrayPrefix) + offsetof(SAFEARRAY, rgsabound) + size_t(cDims) * sizeof(SAFEARRAYBOUND);
    auto* prefix = static_cast<ArrayPrefix*>(std::calloc(1, bytes));
    if (prefix == nullptr) return nullptr;
    prefix->vt = vt;
    // The descriptor starts right after the prefix; PrefixOf and FreeDescriptor step back by one
    // prefix.
    auto* psa = reinterpret_cast<SAFEARRAY*>(prefix + 1);
    psa->cDims = USHORT(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = PdArrayElementSize(vt);
    return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(PrefixOf(psa)); }

// A zeroed block for every element; never null, so that an empty array still has an address.
bool AllocateData(SAFEARRAY* psa) {
    size_t count = 0;
    if (!ElementCount(psa, &count) || PdOleautAllocationFails()) return false;
    size_t bytes = count * psa->cbElements;
    // An empty array gets one byte.
    psa->pvData = std::calloc(bytes == 0 ? 1 : bytes, 1);
    return psa->pvData != nullptr;
}

void ReleaseElements(SAFEARRAY* psa) {
    size_t count = 0;
    if (psa->pvData == nullptr || !ElementCount(psa, &count)) return;
    if (psa->fFeatures & FADF_BSTR) {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) SysFreeString(items[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* items = static_cast<IUnknown**>(psa->pvData);
        for (size_t i = 0; i < count; ++i)
            if (items[i] != nullptr) items[i]->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) VariantClear(&items[i]);
    }
    // Zeroing leaves no stale pointers, so a repeated release finds only null BSTRs and
    // interfaces.
    std::memset(psa->pvData, 0, count * psa->cbElements);
}

// Copies the elements of `from` into the zeroed block of `to` (same shape); E_OUTOFMEMORY when a BSTR or
// VARIANT cannot be copied (the elements copied so far stay in `to` for the caller to release).
HRESULT CopyElements(SAFEARRAY* from, SAFEARRAY* to) {
    size_t count = 0;
    ElementCount(from, &count);
    if (from->fFeatures & FADF_BSTR) {
        auto* src = static_cast<BSTR*>(from->pvData);
        auto* dst = static_cast<BSTR*>(to->pvData);
        for (size_t i = 0; i < count; ++i) {
            // A null BSTR stays null, because `to` is zeroed.
            if (src[i] == nullptr) continue;
            dst[i] = SysAllocStringLen(src[i], SysStringLen(src[i]));
            if (dst[i] == nullptr) return E_OUTOFMEMORY;
        }
    } else if (from->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* src = static_cast<IUnknown**>(from->pvData);
        auto* dst = static_cast<IUnknown**>(to->pvData);
        for (size_t i = 0; i < count; ++i) {
            dst[i] = src[i];
            // Each copy holds its own reference.
            if (dst[i] != nullptr) dst[i]->AddRef();
        }
    } else if (from->fFeatures & FADF_VARIANT) {
        auto* src = static_cast<VARIANT*>(from->pvData);
        auto* dst = static_cast<VARIANT*>(to->pvData);
        for (size_t i = 0; i < count; ++i) {
            // Stops at the first failure; SafeArrayCopy then destroys `to`, which releases the
            // variants copied so far.
            HRESULT hr = VariantCopy(&dst[i], &src[i]);
            if (FAILED(hr)) return hr;
        }
    } else if (count != 0) {
        std::memcpy(to->pvData, from->pvData, count * from->cbElements);
    }
    return S_OK;
}

// Offset in elements of the element at rgIndices (in SafeArrayCreate's order, the first varying fastest).
HRESULT CellOffset(SAFEARRAY* psa, const LONG* rgIndices, size_t* offset) {
    size_t cell = 0;
    size_t stride = 1;
    for (USHORT dim = 0; dim < psa->cDims; ++dim) {
        // Bounds are stored reversed, so the first index pairs with the last stored bound.
        // Example: created with 2 then 3 elements, both with lower bound 0, indices {1, 2} give 1
        // + 2 * 2 = 5.
        const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - dim];
        // 64 bits, so subtracting a negative lower bound cannot overflow.
        int64_t index = int64_t(rgIndices[dim]) - bound.lLbound;
        if (index < 0 || index >= int64_t(bound.cElements)) return DISP_E_BADINDEX;
        cell += size_t(index) * stride;
        stride *= bound.cElements;
    }
    *offset = cell;
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    // cDims must fit the USHORT field, and types with element size 0 are refused.
    if (cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr || PdArrayElementSize(vt) == 0) return nullptr;
    SAFEARRAY* psa = AllocateDescriptor(vt, cDims);
    if (psa == nullptr) return nullptr;
    // Stores the last dimension first.
    for (UINT i = 0; i < cDims; ++i) psa->rgsabound[i] = rgsabound[cDims - 1 - i];
    if (!AllocateData(psa)) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound = {cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    // A locked array is left untouched.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ReleaseElements(psa);
    std::free(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    SAFEARRAY* copy = AllocateDescriptor(PrefixOf(psa)->vt, psa->cDims);
    if (copy == nullptr) return E_OUTOFMEMORY;
    // Takes the source's features and element size over the values derived from the type.
    copy->fFeatures = psa->fFeatures;
    copy->cbElements = psa->cbElements;
    // Bounds are already in stored order, so they are copied without reversing.
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    if (!AllocateData(copy)) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = CopyElements(psa, copy);
    if (FAILED(hr)) {
        // The copy has cLocks 0 from calloc, so destroying it releases the elements copied before
        // the failure.
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    // The count stops at 0xFFFF.
    if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Each success must be paired with SafeArrayUnaccessData; until then SafeArrayDestroy returns
// DISP_E_ARRAYISLOCKED.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = LONG(int64_t(bound.lLbound) + int64_t(bound.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
    *pvt = PrefixOf(psa)->vt;
    return S_OK;
}

// Takes no lock; the pointer is valid only while the array lives.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
    size_t cell = 0;
    HRESULT hr = CellOffset(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    *ppvData = static_cast<BYTE*>(psa->pvData) + cell * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    // A null pv clears the element and is allowed only for BSTR and interface arrays. A null psa
    // with a non-null pv reaches SafeArrayPtrOfIndex, which returns E_INVALIDARG.
    if (pv == nullptr && !(psa != nullptr && (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))))
        return E_INVALIDARG;
    void* cell = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    // The lock is held while old elements are freed or Released, so a SafeArrayDestroy reached
    // from such a Release returns DISP_E_ARRAYISLOCKED.
    hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR text = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (text != nullptr) copy = SysAllocStringLen(text, SysStringLen(text));
        // The copy is made before the old text is freed, so after E_OUTOFMEMORY the element keeps
        // its old value.
        if (text != nullptr && copy == nullptr) {
            hr = E_OUTOFMEMORY;
        } else {
            SysFreeString(*static_cast<BSTR*>(cell));
            *static_cast<BSTR*>(cell) = copy;
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* object = static_cast<IUnknown*>(pv);
        // AddRef comes before the old pointer's Release, so storing the object already in the cell
        // keeps it alive.
        if (object != nullptr) object->AddRef();
        IUnknown* old = *static_cast<IUnknown**>(cell);
        *static_cast<IUnknown**>(cell) = object;
        if (old != nullptr) old->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
    } else {
        // Other types copy cbElements bytes from pv.
        std::memcpy(cell, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (pv == nullptr) return E_INVALIDARG;
    void* cell = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    // The caller owns the result: it frees the BSTR, Releases the interface or clears the VARIANT.
    if (psa->fFeatures & FADF_BSTR) {
        BSTR text = *static_cast<BSTR*>(cell);
        BSTR copy = text == nullptr ? nullptr : SysAllocStringLen(text, SysStringLen(text));
        if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* object = *static_cast<IUnknown**>(cell);
        if (object != nullptr) object->AddRef();
        *static_cast<IUnknown**>(pv) = object;
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* out = static_cast<VARIANT*>(pv);
        // The destination starts as an empty VARIANT, whatever the caller's memory held.
        VariantInit(out);
        hr = VariantCopy(out, static_cast<VARIANT*>(cell));
    } else {
        std::memcpy(pv, cell, psa->cbElements);
    }
    return hr;
}
