/*
 * Maps a connection state to the label and colour the status screen shows, and decides which
 * states count as still in progress.
 */
#include "ui/screens/vpn_status/vpn_status_display_utils.h"

#include "l10n/app_localizations.h"
#include "ui/theme/premium_ui_tokens.h"

namespace velmo {

QString VpnStatusDisplayUtils::getStateDisplayText(VpnConnectionState state,
                                                   const AppLocalizations& l10n)
{
    // Each enumerator has its own text; unknown, and any value outside the enum, fall out of the
    // switch to the unknown label.
    switch (state) {
    case VpnConnectionState::disconnected:
        return l10n.disconnected();
    case VpnConnectionState::preparing:
        return l10n.preparing();
    case VpnConnectionState::waitingConnection:
        return l10n.waitingForConnection();
    case VpnConnectionState::connecting:
        return l10n.connecting();
    case VpnConnectionState::authenticating:
        return l10n.authenticating();
    case VpnConnectionState::connected:
        return l10n.connected();
    case VpnConnectionState::disconnecting:
        return l10n.disconnecting();
    case VpnConnectionState::paused:
        return l10n.paused();
    case VpnConnectionState::error:
        return l10n.error();
    case VpnConnectionState::unknown:
        break;
    }
    return l10n.unknown();
}

QColor VpnStatusDisplayUtils::statusColorForState(VpnConnectionState state)
{
    // Order matters here: paused also satisfies isConnectingState, so this first test is what
    // makes a paused tunnel green rather than amber.
    if (state == VpnConnectionState::connected || state == VpnConnectionState::paused)
        return PremiumUiTokens::green;
    if (isConnectingState(state))
        return PremiumUiTokens::amber;
    if (state == VpnConnectionState::error)
        return PremiumUiTokens::destructiveRed;
    // Disconnected, unknown and any other state not caught above share this fixed colour.
    return QColor(0xFF64748Bu);
}

bool VpnStatusDisplayUtils::isConnectingState(VpnConnectionState state)
{
    return isConnectingConnectionState(state) || state == VpnConnectionState::paused;
}

} // namespace velmo
