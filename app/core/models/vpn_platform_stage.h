#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The stage vocabulary: lower-case texts naming the step the platform or the application
// reports. The state controller turns any other text into "error".
struct VpnStage {
    static inline const QString disconnected = QStringLiteral("disconnected");
    static inline const QString connecting = QStringLiteral("connecting");
    static inline const QString connected = QStringLiteral("connected");
    static inline const QString disconnecting = QStringLiteral("disconnecting");
    static inline const QString prepare = QStringLiteral("prepare");
    static inline const QString authenticating = QStringLiteral("authenticating");
    static inline const QString waitConnection = QStringLiteral("wait_connection");
    static inline const QString error = QStringLiteral("error");
    static inline const QString reconnect = QStringLiteral("reconnect");
    static inline const QString noConnection = QStringLiteral("no_connection");
    static inline const QString denied = QStringLiteral("denied");
    static inline const QString paused = QStringLiteral("paused");

    static const QStringList& all();
};

// A raw stage text of the platform, parsed: "error: <reason>" carries its reason.
class VpnPlatformStage {
public:
    VpnPlatformStage(QString stage, std::optional<QString> reason = std::nullopt);

    const QString& stage() const { return m_stage; }
    const std::optional<QString>& reason() const { return m_reason; }
    // The text the runtime stores as its error for this stage's reason; none without one.
    std::optional<QString> errorDetail() const;

    static VpnPlatformStage parse(const QString& raw);
    // The tunnel is up or on its way up.
    static bool isSessionAlive(const QString& raw);
    // The engine is re-establishing the tunnel by itself.
    static bool isSoftReconnectStage(const QString& raw);
    // An error text that no retry will cure.
    static bool looksLikeHardTerminalFailureMessage(const std::optional<QString>& message);
    static bool isHardTerminalFailure(const std::optional<QString>& reason);

    friend bool operator==(const VpnPlatformStage&, const VpnPlatformStage&) = default;

private:
    QString m_stage;
    std::optional<QString> m_reason;
};

} // namespace velmo
