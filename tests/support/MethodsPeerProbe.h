/*
 * Connect must come first: it opens the session and records the namespace index that every node id
 * built by Read and SetHistoryMode uses. Counter and Text both go through Read. SetHistoryMode
 * writes the MH.HistoryMode node. The destructor disconnects the session.
 */
#pragma once

#include <string>

#include "uastack/session/UaSession.h"

namespace pdtest {

// A session of the test's own to the peer of the method call and history update tests (methods-history.js):
// reads its counters and texts, switches how its HistoryUpdate answers.
class MethodsPeerProbe {
public:
    bool Connect(const std::string& url, uint16_t ns) {
        ns_ = ns;
        UaClientSdk::SessionConnectInfo info;
        info.sApplicationName = "pdopcclient tests";
        info.sApplicationUri = "urn:pdopcclient:tests";
        info.nConnectTimeout = 5000;
        UaClientSdk::SessionSecurityInfo security;
        return session_.connect(UaString(url), info, security, &callback_).isGood();
    }
    ~MethodsPeerProbe() {
        UaClientSdk::ServiceSettings settings;
        session_.disconnect(settings, OpcUa_True);
    }
    UaVariant Read(const std::string& name) {
        UaReadValueIds ids(1);
        ids[0].NodeId = UaNodeId(UaString(name), ns_);
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        UaClientSdk::ServiceSettings settings;
        if (session_.read(settings, 0, OpcUa_TimestampsToReturn_Neither, ids, values, diagnostics).isBad() ||
            values.size() != 1) {
            // A failed service or an unexpected value count gives an empty variant, which Counter
            // and Text then meet like any unconvertible value.
            return UaVariant();
        }
        return values[0].value();
    }
    uint32_t Counter(const std::string& name) {
        // Starts at the largest 32-bit value, not 0, so a failed read is not taken for a count of
        // zero.
        OpcUa_UInt32 v = 0xFFFFFFFFu;
        Read(name).toUInt32(v);
        return v;
    }
    std::string Text(const std::string& name) {
        UaString v;
        Read(name).toString(v);
        return v.toUtf8();
    }
    bool SetHistoryMode(uint32_t mode) {
        UaWriteValues writes(1);
        writes[0].NodeId = UaNodeId(UaString("MH.HistoryMode"), ns_);
        UaVariant value;
        value.setUInt32(mode);
        writes[0].Value.setValue(value);
        UaStatusCodeArray results;
        UaDiagnosticInfos diagnostics;
        UaClientSdk::ServiceSettings settings;
        // Both the service and the single per-node result must succeed; status code 0 is Good.
        return session_.write(settings, writes, results, diagnostics).isGood() && results.size() == 1 &&
               results[0].code == 0;
    }

private:
    class Callback : public UaClientSdk::UaSessionCallback {
    public:
        void connectionStatusChanged(OpcUa_UInt32, UaClientSdk::UaClient::ServerStatus) override {}
        bool connectError(OpcUa_UInt32, UaClientSdk::UaClient::ConnectServiceType, const UaStatus&, bool) override {
            // Returns false for every connect error, so no error is passed over.
            return false;
        }
    };
    UaClientSdk::UaSession session_;
    Callback callback_;
    // Set by Connect; 0 until then.
    uint16_t ns_ = 0;
};

}  // namespace pdtest
