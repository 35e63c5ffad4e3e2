#pragma once

#include "core/models/vpn_status.h"

#include <QString>

#include <optional>

namespace velmo {

// One event of the tunnel's status stream: a traffic record, nothing (the stream's opening
// value before the engine exists), or a failure text the user sees.
struct VpnStatusEvent {
    std::optional<VpnStatus> status;
    std::optional<QString> error;

    static VpnStatusEvent failure(QString text) { return {std::nullopt, std::move(text)}; }
};

} // namespace velmo
