/*
 * Makes, configures, connects and files a new session object, logging each outcome. A place in the
 * connection map is taken first, so nothing is made when the map is full. The object is reference
 * counted, and every path out drops the one reference taken here.
 */
#include "plccommands/NewConnection.h"

#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/SessionBound.h"

HRESULT OpenConnection(const std::function<HRESULT(CPdOpcServerUa&)>& configure, DWORD* handle) {
    *handle = 0;
    SessionPlace place;
    if (!place.Taken()) {
        g_Logger.Log(1, "** CmdLog: FAILED connect (initex)");
        return E_UNEXPECTED;
    }
    // The nothrow form lets an allocation failure be answered as E_OUTOFMEMORY.
    CPdOpcServerUa* session = new (std::nothrow) CPdOpcServerUa();
    if (session == nullptr) {
        g_Logger.Log(1, "** CmdLog: FAILED connect (initex)");
        return E_OUTOFMEMORY;
    }
    session->AddRef();
    HRESULT hr = configure(*session);
    if (FAILED(hr)) {
        g_Logger.Log(1, "** CmdLog: FAILED connect (initex)");
        session->Release();
        return hr;
    }
    hr = session->Connect();
    if (FAILED(hr)) {
        g_Logger.Log(1, "** CmdLog: FAILED connect");
        session->Release();
        return hr;
    }
    *handle = place.File(session);
    // The connection map holds its own reference; when the stop sealed it, this one is the last and the
    // session closes.
    session->Release();
    // A handle of 0 means the map did not take the session; the Release above has then closed it.
    if (*handle == 0) {
        g_Logger.Log(1, "** CmdLog: FAILED connect");
        return PDOPC_E_CONNECT_FAILED;
    }
    g_Logger.Log(1, "** CmdLog: SUCCESS connect hdl %x ", *handle);
    return S_OK;
}
