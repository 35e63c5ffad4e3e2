#pragma once

#include "core/models/vpn_connection_state.h"

#include <QColor>
#include <QString>

namespace velmo {

class AppLocalizations;

// The texts and colours the status screen shows for counters and connection states.
class VpnStatusDisplayUtils {
public:
    VpnStatusDisplayUtils() = delete;

    static QString getStateDisplayText(VpnConnectionState state, const AppLocalizations& l10n);
    static QColor statusColorForState(VpnConnectionState state);
    // Paused counts too: the tunnel is held, not gone.
    static bool isConnectingState(VpnConnectionState state);
};

} // namespace velmo
