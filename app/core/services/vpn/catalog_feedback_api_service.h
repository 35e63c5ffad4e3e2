#pragma once

#include "core/models/dns_config.h"
#include "core/models/vpn_server.h"
#include "core/network/http_client.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AccountTokenSource;

// Tells the service that a catalog server failed for this client, and remembers for the rest
// of the run which servers failed, so that lists hide them and the random pick skips them.
class CatalogFeedbackApiService {
public:
    using ResolveDeviceId = std::function<QCoro::Task<QString>()>;
    using ServerRemovedNotifier =
        std::function<void(const QString& serverId, const std::optional<QString>& serverLabel)>;

    // The process's account service, device identifier and clock when left out.
    explicit CatalogFeedbackApiService(AccountTokenSource* account = nullptr,
                                       ResolveDeviceId deviceId = {},
                                       std::shared_ptr<HttpClient> client = nullptr,
                                       const Clock& clock = Clock::system());

    static CatalogFeedbackApiService& instance();

    // True when the service accepted the report; never throws. The same report is sent at
    // most once per 30 s after it succeeded.
    QCoro::Task<bool> reportFailure(QString reason, std::optional<QString> serverId = std::nullopt,
                                    std::optional<QString> stableKey = std::nullopt);
    // Reports a connect failure without waiting, when the error names a reason.
    void reportFailureFireAndForget(std::exception_ptr error,
                                    std::optional<QString> serverId = std::nullopt,
                                    std::optional<QString> stableKey = std::nullopt);

    static std::optional<QString> reasonFromError(std::exception_ptr error);
    // True when the id was newly remembered.
    static bool rememberSessionFailure(const QString& serverId, bool presentDialog = true);
    static bool isSessionFailed(const QString& serverId);
    static std::optional<QString> catalogStableKey(const QString& alias, const QString& hostname,
                                                   const QString& ipAddress);
    static std::optional<QString> catalogStableKeyForServer(const VpnServer& server);

    // Installed once at start with the home screen's notice presenter.
    static ServerRemovedNotifier serverRemovedNotifier;
    // Set just before the notifier runs; the presenter clears it when it shows the notice.
    static bool serverRemovedNoticePending;
    // The server manager's local demotion; replaced in tests.
    static std::function<void(const QString& serverId)> localDemotion;

private:
    static QSet<QString>& sessionFailedIds();

    AccountTokenSource& m_account;
    ResolveDeviceId m_deviceId;
    std::shared_ptr<HttpClient> m_client;
    const Clock& m_clock;
    std::optional<qint64> m_lastSuccessMs;
    std::optional<QString> m_lastSuccessKey;
    // Reports started without waiting may outlive a service made for one task.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The user's choice to resolve DNS through AdGuard DNS inside the tunnel.
class AdguardDnsSettings {
public:
    static inline const QString enabledKey = QStringLiteral("adguard_dns_enabled");
    // The setting's earlier key, moved to the new one and removed.
    static inline const QString legacyKey = QStringLiteral("adguard_dns_test_enabled");

    // Preference failures reach the caller.
    static QCoro::Task<bool> isEnabled();
    static void setEnabled(bool enabled);
    static QCoro::Task<std::optional<DnsConfig>> activeVpnDnsOverride();
    // AdGuard DNS's public resolvers, reached through the tunnel.
    static DnsConfig dnsConfig()
    {
        return {{QStringLiteral("94.140.14.14"), QStringLiteral("94.140.15.15")}};
    }
};

} // namespace velmo
