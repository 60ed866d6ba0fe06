#pragma once
// What a subscription reports to its owner. The stack creates no subscriptions yet; the interface is here for
// owners that implement it beside UaSessionCallback.
#include <vector>

#include "uastack/services/ServiceTypes.h"

namespace UaClientSdk {

struct UaMonitoredItemNotification {
    OpcUa_UInt32 clientHandle = 0;
    UaDataValue value;
};
using UaDataNotifications = std::vector<UaMonitoredItemNotification>;

struct UaEventFieldList {
    OpcUa_UInt32 clientHandle = 0;
    std::vector<UaVariant> eventFields;
};
using UaEventFieldLists = std::vector<UaEventFieldList>;

class UaSubscriptionCallback {
public:
    virtual ~UaSubscriptionCallback() = default;

    virtual void subscriptionStatusChanged(OpcUa_UInt32 clientSubscriptionHandle, const UaStatus& status) = 0;
    virtual void dataChange(OpcUa_UInt32 clientSubscriptionHandle, const UaDataNotifications& dataNotifications,
                            const UaDiagnosticInfos& diagnosticInfos) = 0;
    virtual void newEvents(OpcUa_UInt32 clientSubscriptionHandle, UaEventFieldLists& eventFieldList) = 0;
    virtual void keepAlive(OpcUa_UInt32 /*clientSubscriptionHandle*/) {}
    virtual void notificationsMissing(OpcUa_UInt32 /*clientSubscriptionHandle*/,
                                      OpcUa_UInt32 /*previousSequenceNumber*/, OpcUa_UInt32 /*newSequenceNumber*/) {}
};

}  // namespace UaClientSdk
