/*
 * Reports VPN servers that failed to connect back to the service and demotes them locally for the
 * rest of the process; it also holds the AdGuard DNS preference. reportFailureFireAndForget turns
 * an exception into a short reason, records the server id through rememberSessionFailure and
 * starts reportFailure detached. reportFailure resolves the device id, builds a POST body from a
 * numeric server id, a catalog stable key or both, and suppresses repeats of the same successful
 * report within 30 s. The failed-id set, the notifier, the notice flag and the demotion hook are
 * static, shared by every instance.
 */
#include "core/services/vpn/catalog_feedback_api_service.h"

#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/stable_device_id.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_coordinator.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/whole_number.h"
#include "platform/preferences_store.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");
// After a success, a report with the same server, key and reason inside this many milliseconds is
// not sent again.
constexpr qint64 kDuplicateWindowMs = 30000;
// Time limit for each report request.
constexpr std::chrono::seconds kReportLimit{8};

// Outside the coroutine: g++ 12 cannot keep brace-built JSON in a coroutine frame.
std::optional<HttpRequest> feedbackRequest(const QString& reason, const QString& deviceId,
                                           const std::optional<QString>& serverId,
                                           const std::optional<QString>& stableKey,
                                           const std::optional<QString>& token)
{
    // ordered_json keeps the members in insertion order in the serialized body.
    nlohmann::ordered_json body;
    body["reason"] = reason.toStdString();
    if (!deviceId.isEmpty())
        body["device_id"] = deviceId.toStdString();
    const QString id = serverId.value_or(QString()).trimmed();
    // Only a whole number above 0 becomes server_id; any other id is left out of the numeric
    // field.
    if (const auto number = parseWholeNumber(id); number && *number > 0)
        body["server_id"] = *number;
    // An explicit stable key wins; failing that, a server id that contains '|' is itself sent as
    // the stable key.
    const QString key = stableKey.value_or(QString()).trimmed();
    if (!key.isEmpty())
        body["stable_key"] = key.toStdString();
    else if (id.contains(QLatin1Char('|')))
        body["stable_key"] = id.toStdString();
    // A body with neither identifier cannot name a server, so no request is built and the caller
    // returns false.
    if (!body.contains("server_id") && !body.contains("stable_key"))
        return std::nullopt;
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(QStringLiteral("/vpn/servers/feedback"));
    // A non-empty account token adds the bearer headers; otherwise the request goes out with plain
    // JSON headers.
    request.headers = token && !token->isEmpty() ? VelmoApiHeaders::bearer(*token, true)
                                                 : VelmoApiHeaders::jsonWithBody();
    request.body = QByteArray::fromStdString(body.dump());
    request.timeLimit = kReportLimit;
    return request;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    // Null or whitespace-only text counts as absent; anything else comes back trimmed.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<QString> serverLabel(const QString& id)
{
    const ServerListStore& store = ServerListStore::instance();
    std::optional<VpnServer> server = store.serverById(id);
    // Falls back to the selected server when its id matches but the list no longer holds it.
    if (!server && store.selected() && store.selected()->id == id)
        server = store.selected();
    if (!server)
        return std::nullopt;
    const QString city = server->city.value_or(QString()).trimmed();
    const QString country = server->country.trimmed();
    // With a city: "Country · City", or just the city when the country is empty. Otherwise the
    // name unless it repeats the country ignoring case, then the country, then nothing.
    if (!city.isEmpty())
        return country.isEmpty() ? city : country + QStringLiteral(" · ") + city;
    const QString name = server->name.trimmed();
    if (!name.isEmpty() && name.compare(country, Qt::CaseInsensitive) != 0)
        return name;
    if (!country.isEmpty())
        return country;
    return std::nullopt;
}

void presentNotice(const QString& id)
{
    // The flag is set before the notifier runs and is not cleared here; rememberSessionFailure
    // reads it so a repeated failure does not raise the notice again.
    CatalogFeedbackApiService::serverRemovedNoticePending = true;
    CatalogFeedbackApiService::serverRemovedNotifier(id, serverLabel(id));
}

} // namespace

// Empty until assigned; while it is empty no notice is raised.
CatalogFeedbackApiService::ServerRemovedNotifier CatalogFeedbackApiService::serverRemovedNotifier;
bool CatalogFeedbackApiService::serverRemovedNoticePending = false;
// The default demotion goes through the ServerManager instance; it can be replaced, and an empty
// one is skipped.
std::function<void(const QString&)> CatalogFeedbackApiService::localDemotion =
    [](const QString& serverId) { ServerManager::instance().applyLocalDemotion(serverId); };

CatalogFeedbackApiService::CatalogFeedbackApiService(AccountTokenSource* account,
                                                     ResolveDeviceId deviceId,
                                                     std::shared_ptr<HttpClient> client,
                                                     const Clock& clock)
    : m_account(account ? *account : AccountAuthService::instance()),
      m_deviceId(deviceId ? std::move(deviceId)
                          : ResolveDeviceId([] { return StableDeviceId::instance().resolve(); })),
      m_client(client ? std::move(client) : HttpClient::create()), m_clock(clock)
{
}

CatalogFeedbackApiService& CatalogFeedbackApiService::instance()
{
    // Created on first call and never deleted.
    static CatalogFeedbackApiService* service = new CatalogFeedbackApiService();
    return *service;
}

QSet<QString>& CatalogFeedbackApiService::sessionFailedIds()
{
    // Process-wide, shared by every instance, and never cleared in this code.
    static QSet<QString> ids;
    return ids;
}

QCoro::Task<bool> CatalogFeedbackApiService::reportFailure(QString reason,
                                                           std::optional<QString> serverId,
                                                           std::optional<QString> stableKey)
{
    // Joins server id, stable key and reason with '|'. Example: id 42, no key and reason timeout
    // give "42||timeout".
    const QString key = serverId.value_or(QString()) + QLatin1Char('|') +
                        stableKey.value_or(QString()) + QLatin1Char('|') + reason;
    // Within 30 000 ms of the last success for the same key the report is dropped and false
    // returned; only a success starts that window.
    if (m_lastSuccessKey == key && m_lastSuccessMs &&
        m_clock.monotonicMs() - *m_lastSuccessMs < kDuplicateWindowMs)
        co_return false;
    // After each await an expired handle means the instance is gone, so the coroutine returns
    // without touching members.
    const std::weak_ptr<bool> alive = m_alive;
    try {
        const QString deviceId = co_await m_deviceId();
        if (alive.expired())
            co_return false;
        std::optional<HttpRequest> request =
            feedbackRequest(reason, deviceId, serverId, stableKey, m_account.accountToken());
        if (!request)
            co_return false;
        const HttpResponse response = co_await m_client->send(std::move(*request));
        if (alive.expired())
            co_return false;
        // Any 2xx status counts as success; anything else is logged and returns false without
        // touching the duplicate window.
        if (response.statusCode >= 200 && response.statusCode <= 299) {
            m_lastSuccessMs = m_clock.monotonicMs();
            m_lastSuccessKey = key;
            co_return true;
        }
        AppLogger::warning(QStringLiteral("Catalog feedback HTTP %1").arg(response.statusCode),
                           kCategory);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Catalog feedback error: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
    co_return false;
}

void CatalogFeedbackApiService::reportFailureFireAndForget(std::exception_ptr error,
                                                           std::optional<QString> serverId,
                                                           std::optional<QString> stableKey)
{
    const std::optional<QString> reason = reasonFromError(error);
    // The identifiers are trimmed here, so the report and the failed set use the same form.
    const auto id = trimmedNonEmpty(serverId);
    const auto key = trimmedNonEmpty(stableKey);
    // Without a recognised reason or any identifier, nothing is reported or remembered.
    if (!reason || (!id && !key))
        return;
    // Only a server id, never a stable key alone, enters the session's failed set.
    if (id)
        rememberSessionFailure(*id);
    startDetached(reportFailure(*reason, id, key), QStringLiteral("catalog feedback"));
}

std::optional<QString> CatalogFeedbackApiService::reasonFromError(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SessionLeaseConnectException& leaseFailure) {
        if (SessionLeaseCoordinator::isCatalogServerUnavailable(leaseFailure.result))
            return QStringLiteral("unreachable");
    } catch (...) {
    }
    // Markers are tested in this order on the lowercased description, so a text containing both
    // "authentication failed" and "timeout" reports auth_failed.
    const QString text = describeException(error).toLower();
    const auto has = [&text](const char* marker) { return text.contains(QLatin1String(marker)); };
    if (has("auth_failed") || has("authentication failed"))
        return QStringLiteral("auth_failed");
    if (has("not_found") || has("has no config") || has("server not found") || has("unreachable"))
        return QStringLiteral("unreachable");
    if (has("timeout"))
        return QStringLiteral("timeout");
    // An unmatched error yields no reason, so the caller neither reports nor remembers it.
    return std::nullopt;
}

bool CatalogFeedbackApiService::rememberSessionFailure(const QString& serverId, bool presentDialog)
{
    const QString id = serverId.trimmed();
    if (id.isEmpty())
        return false;
    // The first failure for an id demotes it in the store and through localDemotion, raises the
    // notice when asked, and returns true.
    if (!sessionFailedIds().contains(id)) {
        sessionFailedIds().insert(id);
        ServerListStore::instance().demoteLocally(id);
        if (localDemotion)
            localDemotion(id);
        if (presentDialog && serverRemovedNotifier)
            presentNotice(id);
        return true;
    }
    // A repeated failure raises the notice again only if none is pending, and returns false
    // because nothing new was demoted.
    if (presentDialog && serverRemovedNotifier && !serverRemovedNoticePending)
        presentNotice(id);
    return false;
}

bool CatalogFeedbackApiService::isSessionFailed(const QString& serverId)
{
    const QString id = serverId.trimmed();
    return !id.isEmpty() && sessionFailedIds().contains(id);
}

std::optional<QString> CatalogFeedbackApiService::catalogStableKey(const QString& alias,
                                                                   const QString& hostname,
                                                                   const QString& ipAddress)
{
    const QString trimmedAlias = alias.trimmed();
    // An alias already in stable-key form is returned as it is; otherwise the key is the
    // lowercased host, '|' and the IP. Example: hostname " Node.Example " gives "node.example|"
    // followed by the trimmed IP.
    if (trimmedAlias.contains(QLatin1Char('|')))
        return trimmedAlias;
    const QString host = hostname.trimmed().toLower();
    const QString ip = ipAddress.trimmed();
    // Both parts are required; if either is missing there is no key.
    if (host.isEmpty() || ip.isEmpty())
        return std::nullopt;
    return host + QLatin1Char('|') + ip;
}

std::optional<QString> CatalogFeedbackApiService::catalogStableKeyForServer(const VpnServer& server)
{
    // A missing hostname or IP becomes an empty string, so no key results unless the alias already
    // carries one.
    return catalogStableKey(server.alias, server.hostname.value_or(QString()),
                            server.ipAddress.value_or(QString()));
}

QCoro::Task<bool> AdguardDnsSettings::isEnabled()
{
    const std::shared_ptr<PreferencesStore> preferences = PreferencesStore::shared();
    // A stored value under enabledKey decides when it is present, and a non-boolean one counts as
    // off; only when it is absent is the legacy key read.
    if (const auto stored = preferences->value(enabledKey))
        co_return stored->is_boolean() && stored->get<bool>();
    const bool legacy = preferences->getBool(legacyKey).value_or(false);
    // A true legacy value is moved to enabledKey and the legacy key is removed; a false one is
    // left in place and read again next time.
    if (legacy) {
        preferences->setBool(enabledKey, true);
        preferences->remove(legacyKey);
    }
    co_return legacy;
}

void AdguardDnsSettings::setEnabled(bool enabled)
{
    const std::shared_ptr<PreferencesStore> preferences = PreferencesStore::shared();
    preferences->setBool(enabledKey, enabled);
    // Writing also removes the legacy key, so no legacy value is left to migrate later.
    preferences->remove(legacyKey);
    AppLogger::info(QStringLiteral("AdGuard DNS ") +
                        (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")),
                    QStringLiteral("dns"));
}

QCoro::Task<std::optional<DnsConfig>> AdguardDnsSettings::activeVpnDnsOverride()
{
    // The DNS config is returned only while the setting is on; when it is off there is no
    // override.
    const bool enabled = co_await isEnabled();
    if (enabled)
        co_return dnsConfig();
    co_return std::nullopt;
}

} // namespace velmo
