// Thread message queues. A thread's queue exists once the thread has asked for a message (PeekMessageW or
// GetMessageW); PostThreadMessageW to a thread without a queue fails with ERROR_INVALID_THREAD_ID.
#pragma once

#include "platform/wintypes.h"

// hWnd must be null (the gateway has no windows). A filter of min 0 and max 0, or min > max, takes every
// message; otherwise only messages within [min, max] (and WM_QUIT, which every filter takes, as on the device).
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits for a message; returns 0 for WM_QUIT, -1 on error, otherwise non-zero.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
LRESULT DispatchMessageW(const MSG* lpMsg);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
