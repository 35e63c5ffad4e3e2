#include "ui/screens/vpn_status/vpn_status_display_utils.h"

#include "l10n/app_localizations.h"
#include "ui/theme/premium_ui_tokens.h"

namespace velmo {

namespace {

constexpr qint64 kKilo = 1024;
constexpr qint64 kMega = 1048576;
constexpr qint64 kGiga = 1073741824;

QString withUnit(qint64 bytes, qint64 unit, const char* name)
{
    return QString::number(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 1) +
           QLatin1Char(' ') + QLatin1String(name);
}

} // namespace

QString VpnStatusDisplayUtils::formatBytes(const QString& bytes)
{
    bool ok = false;
    const qint64 n = bytes.toLongLong(&ok);
    if (!ok)
        return bytes;
    if (n < kKilo)
        return QString::number(n) + QStringLiteral(" B");
    if (n < kMega)
        return withUnit(n, kKilo, "KB");
    if (n < kGiga)
        return withUnit(n, kMega, "MB");
    return withUnit(n, kGiga, "GB");
}

QString VpnStatusDisplayUtils::getStateDisplayText(VpnConnectionState state,
                                                   const AppLocalizations& l10n)
{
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
    if (state == VpnConnectionState::connected || state == VpnConnectionState::paused)
        return PremiumUiTokens::green;
    if (isConnectingState(state))
        return PremiumUiTokens::amber;
    if (state == VpnConnectionState::error)
        return PremiumUiTokens::destructiveRed;
    return QColor(0xFF64748Bu);
}

bool VpnStatusDisplayUtils::isConnectingState(VpnConnectionState state)
{
    return isConnectingConnectionState(state) || state == VpnConnectionState::paused;
}

} // namespace velmo
