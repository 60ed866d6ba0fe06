// BSTR: a block holding a 32-bit byte count, the characters and a NUL; the BSTR points at the characters.
// The byte count is two per character, as on the device, whatever the width of WCHAR here.
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/alloc_hook.h"
#include "platform/oleaut/oleaut.h"

namespace {

struct BstrHeader {
    uint32_t byteLength;
};
static_assert(sizeof(BstrHeader) % alignof(OLECHAR) == 0, "characters must follow the header aligned");

// Longest text whose byte count (two per character) fits the 32-bit prefix.
const UINT kMaxLength = 0x7FFFFFFEu;

BstrHeader* HeaderOf(BSTR bstr) { return reinterpret_cast<BstrHeader*>(bstr) - 1; }

BSTR Allocate(UINT length) {
    if (length > kMaxLength || PdOleautAllocationFails()) return nullptr;
    size_t bytes = sizeof(BstrHeader) + (size_t(length) + 1) * sizeof(OLECHAR);
    auto* header = static_cast<BstrHeader*>(std::malloc(bytes));
    if (header == nullptr) return nullptr;
    header->byteLength = length * 2u;
    auto* text = reinterpret_cast<BSTR>(header + 1);
    text[length] = L'\0';
    return text;
}

UINT TextLength(const OLECHAR* psz) {
    size_t n = 0;
    while (psz[n] != L'\0') ++n;
    return n > kMaxLength ? kMaxLength + 1 : UINT(n);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    return SysAllocStringLen(psz, TextLength(psz));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    BSTR text = Allocate(ui);
    if (text == nullptr) return nullptr;
    if (strIn != nullptr)
        std::memcpy(text, strIn, size_t(ui) * sizeof(OLECHAR));
    else
        std::memset(text, 0, size_t(ui) * sizeof(OLECHAR));
    return text;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (pbstr == nullptr) return FALSE;
    return SysReAllocStringLen(pbstr, psz, psz == nullptr ? 0 : TextLength(psz));
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (pbstr == nullptr) return FALSE;
    // A new block first: psz may point into the old one.
    BSTR text = SysAllocStringLen(psz, len);
    if (text == nullptr) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = text;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) std::free(HeaderOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr == nullptr ? 0 : HeaderOf(pbstr)->byteLength / 2u; }

UINT SysStringByteLen(BSTR bstr) { return bstr == nullptr ? 0 : HeaderOf(bstr)->byteLength; }
