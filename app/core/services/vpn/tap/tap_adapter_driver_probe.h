#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// Whether our tunnel device and the OpenVPN program are there. Only "VelmoVPN-TAP" counts:
// another product's tun device is of no use to our tunnel.
class TapAdapterDriverProbe {
public:
    using VerifyAdapter = std::function<QCoro::Task<TapAdapterStatus>(QString name)>;
    using FindOpenVpn = std::function<std::optional<QString>()>;

    // Never fails: an unexpected error comes back in `error` with every flag false.
    static QCoro::Task<DriverStatus> checkDriverStatus(VerifyAdapter verifyAdapter,
                                                       FindOpenVpn findOpenVpn);
};

} // namespace velmo
