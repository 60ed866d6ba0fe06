// The exceptions that the COM support wrappers throw: CAtlException from the CComVariant/CComBSTR family
// (a failed VARIANT copy, a BSTR without memory), _com_error from _com_issue_error. Both carry an HRESULT.
#pragma once

#include "platform/wintypes.h"

class CAtlException {
public:
    explicit CAtlException(HRESULT hr = E_FAIL) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] void AtlThrow(HRESULT hr);
// Throws the calling thread's last error as an HRESULT (E_FAIL when there is none).
[[noreturn]] void AtlThrowLastWin32();

class _com_error {
public:
    explicit _com_error(HRESULT hr) noexcept : m_hr(hr) {}
    HRESULT Error() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
