#pragma once

#include <QString>

namespace velmo {

// A sign-in stores what the service answered on this device (the secure store, the
// preferences). When that fails the user is told so, not sent to check the network.
class AccountStorageFailure {
public:
    // Call inside a catch block: whether the failure being handled is one of this device's
    // storage. Such a failure is logged, naming the call.
    static bool reportCurrent(const QString& call);
};

} // namespace velmo
