/*
 * Throw helpers: AtlThrow raises CAtlException, AtlThrowLastWin32 turns the thread's last error
 * into one, and _com_issue_error raises _com_error.
 */
#include "platform/atl/Exceptions.h"

#include "platform/kernel/handles.h"

void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

void AtlThrowLastWin32() {
    DWORD error = GetLastError();
    AtlThrow(error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error));
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
