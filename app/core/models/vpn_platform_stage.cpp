/*
 * Interprets the stage texts the platform reports. parse turns a raw text into a known stage, or
 * into an error stage with a reason. The stage predicates run their input through parse, so they
 * share its case-folding and its "error:" handling. Separate checks sort failures into hard ones,
 * by reason code or by phrases in a free message. errorDetail turns a reason code into the text
 * stored as the error.
 */
#include "core/models/vpn_platform_stage.h"

#include <QRegularExpression>

#include <array>

namespace velmo {

namespace {

const QString kErrorPrefix = QStringLiteral("error:");
const QString kSessionExpired = QStringLiteral("session_expired");
const QString kTunnelFailure = QStringLiteral("tunnel_failure");
const QString kMissingCredentials =
    QStringLiteral("VPN authentication failed: missing credentials");

// Takes pointers so the VpnStage constants can be listed without copying; the comparison is on the
// text.
bool isOneOf(const QString& stage, std::initializer_list<const QString*> stages)
{
    for (const QString* candidate : stages) {
        if (stage == *candidate)
            return true;
    }
    return false;
}

} // namespace

const QStringList& VpnStage::all()
{
    // Lists the twelve stages that parse accepts as known; any other text is returned as it is.
    static const QStringList stages = {disconnected, connecting,     connected,      disconnecting,
                                       prepare,      authenticating, waitConnection, error,
                                       reconnect,    noConnection,   denied,         paused};
    return stages;
}

VpnPlatformStage::VpnPlatformStage(QString stage, std::optional<QString> reason)
    : m_stage(std::move(stage)), m_reason(std::move(reason))
{
}

VpnPlatformStage VpnPlatformStage::parse(const QString& raw)
{
    // Empty or blank input counts as disconnected.
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return VpnPlatformStage(VpnStage::disconnected);
    const QString lower = trimmed.toLower();
    // The test is on the lower-cased text, so "Error: Auth_Failed" gives the reason "auth_failed".
    // A bare "error:" gets tunnel_failure as its reason.
    if (lower.startsWith(kErrorPrefix)) {
        QString reason = lower.mid(kErrorPrefix.size()).trimmed();
        if (reason.isEmpty())
            reason = kTunnelFailure;
        // An expired session becomes a reconnect stage, not an error, and keeps session_expired as
        // its reason; errorDetail gives none for it.
        if (reason == kSessionExpired)
            return VpnPlatformStage(VpnStage::reconnect, reason);
        return VpnPlatformStage(VpnStage::error, reason);
    }
    // A known stage comes back lower-cased, so "Connected" gives "connected". An unknown one keeps
    // its trimmed original case.
    if (VpnStage::all().contains(lower))
        return VpnPlatformStage(lower);
    return VpnPlatformStage(trimmed);
}

bool VpnPlatformStage::isSessionAlive(const QString& raw)
{
    // Blank input would parse as disconnected and give false anyway; this only returns early.
    if (raw.trimmed().isEmpty())
        return false;
    // The list includes reconnect and paused, so "error: session_expired" counts as alive, while
    // "error: auth_failed" does not.
    return isOneOf(parse(raw).stage(),
                   {&VpnStage::connected, &VpnStage::reconnect, &VpnStage::connecting,
                    &VpnStage::waitConnection, &VpnStage::authenticating, &VpnStage::prepare,
                    &VpnStage::paused});
}

bool VpnPlatformStage::isSoftReconnectStage(const QString& raw)
{
    if (raw.trimmed().isEmpty())
        return false;
    // A subset of the alive stages: connected, prepare and paused are alive but are not soft
    // reconnects.
    return isOneOf(parse(raw).stage(), {&VpnStage::reconnect, &VpnStage::connecting,
                                        &VpnStage::waitConnection, &VpnStage::authenticating});
}

bool VpnPlatformStage::looksLikeHardTerminalFailureMessage(const std::optional<QString>& message)
{
    if (!message || message->trimmed().isEmpty())
        return false;
    static const std::array<QLatin1String, 9> phrases = {
        QLatin1String("authentication failed"),
        QLatin1String("auth_failed"),
        QLatin1String("missing credentials"),
        QLatin1String("configuration error"),
        QLatin1String("failed to get server configuration"),
        QLatin1String("profile check failed"),
        QLatin1String("native binary unresolved"),
        QLatin1String("server unreachable"),
        QLatin1String("connection timeout"),
    };
    // Substring match on the lower-cased message, so "Error: AUTH_FAILED (code 3)" matches
    // "auth_failed".
    const QString lower = message->toLower();
    for (const QLatin1String phrase : phrases) {
        if (lower.contains(phrase))
            return true;
    }
    return false;
}

bool VpnPlatformStage::isHardTerminalFailure(const std::optional<QString>& reason)
{
    if (!reason || reason->isEmpty())
        return false;
    static const QStringList hardReasons = {
        QStringLiteral("auth_failed"),         QStringLiteral("need_credentials"),
        QStringLiteral("missing_credentials"), QStringLiteral("config_parse"),
        QStringLiteral("profile_check"),       QStringLiteral("missing_binary"),
    };
    // The reason is trimmed and lower-cased here, whereas errorDetail compares the reason exactly
    // as stored.
    return hardReasons.contains(reason->trimmed().toLower());
}

std::optional<QString> VpnPlatformStage::errorDetail() const
{
    if (!m_reason || m_reason->isEmpty())
        return std::nullopt;
    const QString& reason = *m_reason;
    // Reasons produced by parse are already trimmed and lower-case. A reason passed straight to
    // the constructor must match these codes exactly.
    if (reason == QLatin1String("need_credentials") ||
        reason == QLatin1String("missing_credentials"))
        return kMissingCredentials;
    if (reason == QLatin1String("missing_binary"))
        return QStringLiteral("OpenVPN native binary unresolved");
    if (reason == QLatin1String("auth_failed"))
        return QStringLiteral("VPN authentication failed");
    if (reason == kSessionExpired)
        return std::nullopt;
    if (reason == QLatin1String("config_parse"))
        return QStringLiteral("OpenVPN configuration error");
    if (reason == QLatin1String("profile_check"))
        return QStringLiteral("OpenVPN profile check failed");
    if (reason == kTunnelFailure)
        return QStringLiteral("OpenVPN tunnel failure");
    // Unknown reasons keep only lower-case letters, digits and underscores, so "dns failed!" gives
    // "OpenVPN error: dnsfailed". A reason with none of these characters gives the generic text.
    static const QRegularExpression outsideCode(QStringLiteral("[^a-z0-9_]"));
    QString code = reason;
    code.remove(outsideCode);
    if (code.isEmpty())
        return QStringLiteral("OpenVPN reported an error");
    return QStringLiteral("OpenVPN error: ") + code;
}

} // namespace velmo
