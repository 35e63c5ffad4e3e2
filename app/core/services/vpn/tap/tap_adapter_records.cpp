/*
 * Renders the status and result records and the adapter event kinds as readable one-line strings
 * for the trace and for display. Boolean fields always print as "true" or "false", through one
 * shared helper.
 */
#include "core/services/vpn/tap/tap_adapter_records.h"

namespace velmo {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString DriverStatus::toString() const
{
    // isFullyInstalled is printed under the label "Available", and openVpnPath and error are left
    // out.
    return QStringLiteral("DriverStatus(DCO: %1, TAP: %2, OpenVPN: %3, Available: %4)")
        .arg(flag(hasDcoAdapter), flag(hasTapAdapter), flag(hasOpenVpn), flag(isFullyInstalled));
}

QString InstallationResult::toString() const
{
    return QStringLiteral("InstallationResult(success: %1, message: %2)")
        .arg(flag(success), message);
}

QString TapRecoveryResult::toString() const
{
    // The arguments fill the placeholders in order, so action comes before message in the output
    // even though message is declared first.
    return QStringLiteral("TapRecoveryResult(success: %1, action: %2, message: %3)")
        .arg(flag(success), action, message);
}

// Each kind prints as "TapAdapterEventType." plus its enumerator name, e.g.
// TapAdapterEventType.enabled.
QString toString(TapAdapterEventType type)
{
    switch (type) {
    case TapAdapterEventType::added:
        return QStringLiteral("TapAdapterEventType.added");
    case TapAdapterEventType::removed:
        return QStringLiteral("TapAdapterEventType.removed");
    case TapAdapterEventType::modified:
        return QStringLiteral("TapAdapterEventType.modified");
    case TapAdapterEventType::enabled:
        return QStringLiteral("TapAdapterEventType.enabled");
    case TapAdapterEventType::disabled:
        return QStringLiteral("TapAdapterEventType.disabled");
    }
    // Reached only for a value outside the enumerators, and then an empty string is returned.
    return {};
}

QString TapAdapterEvent::toString() const
{
    // The time carries milliseconds in ISO form, so events within one second still sort and read
    // apart.
    return QStringLiteral("TapAdapterEvent(type: %1, adapter: %2, time: %3)")
        .arg(velmo::toString(type), adapter, time.toString(Qt::ISODateWithMs));
}

} // namespace velmo
