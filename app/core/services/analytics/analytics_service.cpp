/*
 * Every public call builds an AnalyticsParameters map and passes it to record, which hands it
 * through deliver to the process-wide sink. deliver catches any exception and writes a debug
 * trace, so no call fails to its caller. The sink lives in a function-local static shared_ptr; it
 * starts as an InertAnalyticsSink and setSink replaces it. The VPN events first await
 * syncVpnCrashContext, so its context events and breadcrumb are recorded before the main event.
 * Error texts and ticket counts are reduced to categories and buckets before they are reported.
 */
#include "core/services/analytics/analytics_service.h"

#include "core/utils/debug_trace.h"
#include "core/utils/deep_link_sanitizer.h"
#include "core/utils/uncaught_errors.h"

#include <initializer_list>

namespace velmo {

namespace {

// Created on first use, and never null: it starts inert and setSink replaces a null argument with
// a fresh inert sink.
std::shared_ptr<AnalyticsSink>& currentSink()
{
    static std::shared_ptr<AnalyticsSink> sink = std::make_shared<InertAnalyticsSink>();
    return sink;
}

// Reporting never fails its caller, whatever the sink does.
template <typename Call>
void deliver(const QString& what, Call&& call)
{
    // The local copy keeps the sink alive for this call even if it is replaced while the call
    // runs.
    auto sink = currentSink();
    try {
        call(*sink);
    } catch (...) {
        // The trace names the event, or "breadcrumb", together with the describeException text of
        // whatever was thrown.
        debugTrace(QStringLiteral("Analytics sink failed on %1: %2")
                       .arg(what, describeException(std::current_exception())));
    }
}

void record(const QString& name, const AnalyticsParameters& parameters)
{
    deliver(name, [&](AnalyticsSink& sink) { sink.logEvent(name, parameters); });
}

void recordBreadcrumb(const QString& text)
{
    deliver(QStringLiteral("breadcrumb"), [&](AnalyticsSink& sink) { sink.logBreadcrumb(text); });
}

// An absent value leaves the key out entirely rather than storing an empty entry; the qint64
// overload below does the same.
void putIfPresent(AnalyticsParameters& parameters, const QString& key,
                  const std::optional<QString>& value)
{
    if (value)
        parameters[key] = *value;
}

void putIfPresent(AnalyticsParameters& parameters, const QString& key,
                  const std::optional<qint64>& value)
{
    if (value)
        parameters[key] = *value;
}

// A case-sensitive substring test. Callers lower-case the text first, so every word passed in must
// be lower case.
bool containsAny(QString text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

// Reports a range instead of the exact count. For example, 4 gives "3_5", 10 gives "6_10" and 11
// gives "11_plus"; zero or a negative count gives "0".
QString ticketCountBucket(int count)
{
    if (count <= 0)
        return QStringLiteral("0");
    if (count <= 2)
        return QStringLiteral("1_2");
    if (count <= 5)
        return QStringLiteral("3_5");
    if (count <= 10)
        return QStringLiteral("6_10");
    return QStringLiteral("11_plus");
}

const QString googleProvider = QStringLiteral("google");

} // namespace

void AnalyticsService::setSink(std::shared_ptr<AnalyticsSink> sink)
{
    // Keeping the sink non-null is what lets deliver dereference it without a check.
    currentSink() = sink ? std::move(sink) : std::make_shared<InertAnalyticsSink>();
}

QCoro::Task<void> AnalyticsService::logEvent(QString name, AnalyticsParameters parameters)
{
    // The event is recorded in the task body; nothing is awaited.
    record(name, parameters);
    co_return;
}

QCoro::Task<void> AnalyticsService::logBreadcrumb(QString text)
{
    recordBreadcrumb(text);
    co_return;
}

QCoro::Task<void> AnalyticsService::adEvent(QString placement, QString result)
{
    record(QStringLiteral("ad_event"),
           {{QStringLiteral("placement"), placement}, {QStringLiteral("result"), result}});
    co_return;
}

QCoro::Task<void> AnalyticsService::appUpdateAvailable(bool mandatory, int priority)
{
    // The int priority is widened to qint64, as every int parameter in this file is, before it
    // goes into the map.
    record(QStringLiteral("app_update_available"), {{QStringLiteral("priority"), qint64(priority)},
                                                    {QStringLiteral("mandatory"), mandatory}});
    co_return;
}

QCoro::Task<void> AnalyticsService::appUpdateDialogShown(bool mandatory)
{
    record(QStringLiteral("app_update_dialog_shown"), {{QStringLiteral("mandatory"), mandatory}});
    co_return;
}

QCoro::Task<void> AnalyticsService::appUpdateStarted()
{
    record(QStringLiteral("app_update_started"),
           {{QStringLiteral("mode"), QStringLiteral("desktop_download")}});
    co_return;
}

QCoro::Task<void> AnalyticsService::vpnConnected(std::optional<qint64> durationSec,
                                                 std::optional<QString> serverCity,
                                                 std::optional<QString> serverCountry,
                                                 std::optional<QString> serverId,
                                                 std::optional<QString> serverName)
{
    // Records vpn_phase "connected", and vpn_server_id when the id is non-empty, before
    // vpn_connected itself. Each server field and the duration are added only when supplied.
    co_await syncVpnCrashContext(QStringLiteral("connected"), serverId);
    AnalyticsParameters parameters;
    putIfPresent(parameters, QStringLiteral("server_id"), serverId);
    putIfPresent(parameters, QStringLiteral("server_name"), serverName);
    putIfPresent(parameters, QStringLiteral("server_country"), serverCountry);
    putIfPresent(parameters, QStringLiteral("server_city"), serverCity);
    putIfPresent(parameters, QStringLiteral("duration_sec"), durationSec);
    record(QStringLiteral("vpn_connected"), std::move(parameters));
}

QCoro::Task<void> AnalyticsService::vpnConnectFailed(std::optional<qint64> durationSec,
                                                     QString errorText, QString origin,
                                                     std::optional<QString> serverId)
{
    // Only the category of errorText is reported, never the text. The origin is also passed on as
    // lastOrigin, so vpn_last_origin is recorded as well.
    const QString errorCategory = categorizeErrorMessage(errorText);
    co_await syncVpnCrashContext(QStringLiteral("connect_failed"), serverId, origin);
    AnalyticsParameters parameters{{QStringLiteral("origin"), origin},
                                   {QStringLiteral("error_category"), errorCategory}};
    putIfPresent(parameters, QStringLiteral("server_id"), serverId);
    putIfPresent(parameters, QStringLiteral("duration_sec"), durationSec);
    record(QStringLiteral("vpn_connect_failed"), std::move(parameters));
}

QCoro::Task<void> AnalyticsService::vpnServerSwitchCompleted(std::optional<qint64> durationSec,
                                                             std::optional<QString> errorCategory,
                                                             bool success, QString toServerId)
{
    // A successful switch reports the phase "connected" and a failed one "switch_failed".
    co_await syncVpnCrashContext(
        success ? QStringLiteral("connected") : QStringLiteral("switch_failed"), toServerId);
    // to_server_id is always set, even when empty, while syncVpnCrashContext drops an empty id.
    AnalyticsParameters parameters{{QStringLiteral("to_server_id"), toServerId}};
    putIfPresent(parameters, QStringLiteral("duration_sec"), durationSec);
    putIfPresent(parameters, QStringLiteral("error_category"), errorCategory);
    record(QStringLiteral("vpn_server_switch_completed"), std::move(parameters));
}

// Records up to four separate events plus one breadcrumb. For example, phase "connected" with id
// "s1" and nothing else gives vpn_phase, the breadcrumb "vpn_phase=connected" and vpn_server_id.
// An empty origin still yields vpn_last_origin, because only its presence is checked.
QCoro::Task<void> AnalyticsService::syncVpnCrashContext(QString phase,
                                                        std::optional<QString> serverId,
                                                        std::optional<QString> lastOrigin,
                                                        std::optional<bool> switchInProgress)
{
    record(QStringLiteral("vpn_phase"), {{QStringLiteral("phase"), phase}});
    recordBreadcrumb("vpn_phase=" + phase);
    if (lastOrigin)
        record(QStringLiteral("vpn_last_origin"), {{QStringLiteral("origin"), *lastOrigin}});
    if (serverId && !serverId->isEmpty())
        record(QStringLiteral("vpn_server_id"), {{QStringLiteral("server_id"), *serverId}});
    if (switchInProgress)
        record(QStringLiteral("vpn_switch_in_progress"),
               {{QStringLiteral("switch_in_progress"), *switchInProgress}});
    co_return;
}

QCoro::Task<void> AnalyticsService::velmoOnboardingStep(QString beat, int step)
{
    record(QStringLiteral("velmo_onboarding_step"),
           {{QStringLiteral("step"), qint64(step)}, {QStringLiteral("beat"), beat}});
    co_return;
}

QCoro::Task<void> AnalyticsService::authRegisterFailure(std::optional<QString> errorCode,
                                                        std::optional<QString> errorMessage)
{
    // The raw message only feeds the category and is never reported; the code is sent as well when
    // present.
    AnalyticsParameters parameters{
        {QStringLiteral("error_category"), categorizeAuthError(errorMessage, errorCode)}};
    putIfPresent(parameters, QStringLiteral("error_code"), errorCode);
    record(QStringLiteral("auth_register_failure"), std::move(parameters));
    co_return;
}

QCoro::Task<void> AnalyticsService::authLaunchChoice(QString choice)
{
    record(QStringLiteral("auth_launch_choice"), {{QStringLiteral("choice"), choice}});
    co_return;
}

QCoro::Task<void> AnalyticsService::authLogout(QString userMode)
{
    record(QStringLiteral("auth_logout"), {{QStringLiteral("user_mode"), userMode}});
    co_return;
}

QCoro::Task<void> AnalyticsService::authSocialSuccess(bool fromSignup, bool isNewUser)
{
    AnalyticsParameters parameters{{QStringLiteral("provider"), googleProvider},
                                   {QStringLiteral("is_new_user"), isNewUser}};
    // from_signup is added only when true, so its absence stands for false.
    if (fromSignup)
        parameters[QStringLiteral("from_signup")] = true;
    record(QStringLiteral("auth_social_success"), std::move(parameters));
    co_return;
}

QCoro::Task<void> AnalyticsService::authSocialFailure(std::optional<QString> errorCode,
                                                      QString failureStep,
                                                      std::optional<QString> errorMessage,
                                                      std::optional<int> httpStatus)
{
    AnalyticsParameters parameters{
        {QStringLiteral("provider"), googleProvider},
        {QStringLiteral("error_category"), categorizeAuthError(errorMessage, errorCode)},
        {QStringLiteral("failure_step"), failureStep}};
    putIfPresent(parameters, QStringLiteral("error_code"), errorCode);
    // The status is widened to qint64 and added only when given.
    if (httpStatus)
        parameters[QStringLiteral("http_status")] = qint64(*httpStatus);
    record(QStringLiteral("auth_social_failure"), std::move(parameters));
    co_return;
}

QCoro::Task<void> AnalyticsService::authSocialCancelled()
{
    record(QStringLiteral("auth_social_cancelled"), {{QStringLiteral("provider"), googleProvider}});
    co_return;
}

QCoro::Task<void> AnalyticsService::saveConnectSuccess(QString method)
{
    record(QStringLiteral("save_connect_success"), {{QStringLiteral("method"), method}});
    co_return;
}

QCoro::Task<void> AnalyticsService::appEntryRouted(bool accountReady, QString destination,
                                                   bool vpnReady, bool billingAuthReady)
{
    // The flags are reported under different keys: vpnReady as vpn_ok, accountReady as account_ok
    // and billingAuthReady as billing_auth_ok.
    record(QStringLiteral("app_entry_routed"),
           {{QStringLiteral("destination"), destination},
            {QStringLiteral("vpn_ok"), vpnReady},
            {QStringLiteral("account_ok"), accountReady},
            {QStringLiteral("billing_auth_ok"), billingAuthReady}});
    co_return;
}

QCoro::Task<void> AnalyticsService::analyticsConsentChanged(QString value)
{
    record(QStringLiteral("analytics_consent_changed"), {{QStringLiteral("value"), value}});
    co_return;
}

QCoro::Task<void> AnalyticsService::serverPickerOpen(bool focusSearch)
{
    record(QStringLiteral("server_picker_open"), {{QStringLiteral("focus_search"), focusSearch}});
    co_return;
}

QCoro::Task<void> AnalyticsService::serverPickerSelect(QString serverId)
{
    record(QStringLiteral("server_picker_select"), {{QStringLiteral("server_id"), serverId}});
    co_return;
}

QCoro::Task<void> AnalyticsService::favoriteToggled(bool added, QString serverId)
{
    record(
        QStringLiteral("favorite_toggled"),
        {{QStringLiteral("server_id"), serverId},
         {QStringLiteral("action"), added ? QStringLiteral("added") : QStringLiteral("removed")}});
    co_return;
}

QCoro::Task<void> AnalyticsService::leakTestRun(QString dns, QString ipv4, QString ipv6,
                                                QString overallStatus)
{
    record(QStringLiteral("leak_test_run"), {{QStringLiteral("overall_status"), overallStatus},
                                             {QStringLiteral("ipv4"), ipv4},
                                             {QStringLiteral("ipv6"), ipv6},
                                             {QStringLiteral("dns"), dns}});
    co_return;
}

QCoro::Task<void> AnalyticsService::leakDetected(QString leakTypes)
{
    record(QStringLiteral("leak_detected"), {{QStringLiteral("leak_types"), leakTypes}});
    co_return;
}

QCoro::Task<void> AnalyticsService::supportInboxOpen(int ticketCount)
{
    record(QStringLiteral("support_inbox_open"),
           {{QStringLiteral("ticket_count"), ticketCountBucket(ticketCount)}});
    co_return;
}

QCoro::Task<void> AnalyticsService::supportTicketOpen(QString ticketStatus)
{
    AnalyticsParameters parameters;
    // An empty status leaves the event with no parameters at all.
    if (!ticketStatus.isEmpty())
        parameters[QStringLiteral("ticket_status")] = ticketStatus;
    record(QStringLiteral("support_ticket_open"), std::move(parameters));
    co_return;
}

QCoro::Task<void> AnalyticsService::supportTicketCreate()
{
    record(QStringLiteral("support_ticket_create"),
           {{QStringLiteral("category"), QStringLiteral("general")}});
    co_return;
}

QCoro::Task<void> AnalyticsService::supportTicketReview(int rating)
{
    record(QStringLiteral("support_ticket_review"), {{QStringLiteral("rating"), qint64(rating)}});
    co_return;
}

QCoro::Task<void> AnalyticsService::referralLinkShare(QString channel)
{
    record(QStringLiteral("referral_link_share"), {{QStringLiteral("channel"), channel}});
    co_return;
}

QCoro::Task<void> AnalyticsService::payoutRequestSubmit(bool eligible)
{
    record(QStringLiteral("payout_request_submit"), {{QStringLiteral("eligible"), eligible}});
    co_return;
}

QCoro::Task<void> AnalyticsService::payoutStripeConnectFailure(std::optional<QString> errorCode)
{
    AnalyticsParameters parameters;
    // With no code, the event is recorded with no parameters.
    putIfPresent(parameters, QStringLiteral("error_code"), errorCode);
    record(QStringLiteral("payout_stripe_connect_failure"), std::move(parameters));
    co_return;
}

QCoro::Task<void> AnalyticsService::deepLinkOpen(QString link)
{
    record(QStringLiteral("deep_link_open"),
           {{QStringLiteral("target"), DeepLinkSanitizer::analyticsTarget(link)}});
    co_return;
}

QCoro::Task<void> AnalyticsService::promotionalPushOpen(QString campaignId,
                                                        std::optional<QString> correlationId)
{
    // The campaign id is always sent; the correlation id is added only when given.
    AnalyticsParameters parameters{{QStringLiteral("campaign_id"), campaignId}};
    putIfPresent(parameters, QStringLiteral("correlation_id"), correlationId);
    record(QStringLiteral("promotional_push_open"), std::move(parameters));
    co_return;
}

// The rules are tried in a fixed order on the lower-cased text, and the first match wins. For
// example, "Authentication timed out" contains "auth" and comes out as "auth", not "timeout".
// "stale_config" is chosen when either "config" or "stale" appears.
QString AnalyticsService::categorizeErrorMessage(const QString& errorText)
{
    if (errorText.isEmpty())
        return QStringLiteral("unknown");
    const QString text = errorText.toLower();
    if (containsAny(text, {"auth", "credential"}))
        return QStringLiteral("auth");
    if (containsAny(text, {"tap", "adapter"}))
        return QStringLiteral("tap");
    if (containsAny(text, {"timeout", "timed out"}))
        return QStringLiteral("timeout");
    if (containsAny(text, {"config", "stale"}))
        return QStringLiteral("stale_config");
    if (containsAny(text, {"cancel"}))
        return QStringLiteral("cancelled");
    return QStringLiteral("other");
}

QString AnalyticsService::categorizeAuthError(const std::optional<QString>& errorMessage,
                                              const std::optional<QString>& errorCode)
{
    // The code is trimmed and lower-cased. For example, "E_SERVER_500" becomes "e_server_500",
    // matches none of the earlier rules and gives "server".
    const QString code = errorCode.value_or(QString()).trimmed().toLower();
    if (!code.isEmpty()) {
        if (containsAny(code, {"invalid", "credential"}))
            return QStringLiteral("invalid_credentials");
        if (containsAny(code, {"network", "timeout"}))
            return QStringLiteral("network");
        // Because "rate" is a substring test, any code containing it, such as "e_rate_limit",
        // lands here unless an earlier rule matched first.
        if (containsAny(code, {"rate", "429"}))
            return QStringLiteral("rate_limited");
        if (containsAny(code, {"verify", "unverified"}))
            return QStringLiteral("email_unverified");
        if (containsAny(code, {"cancel"}))
            return QStringLiteral("cancelled");
        if (containsAny(code, {"session"}))
            return QStringLiteral("session");
        if (containsAny(code, {"forbidden", "403"}))
            return QStringLiteral("forbidden");
        if (containsAny(code, {"server", "500"}))
            return QStringLiteral("server");
    }
    // Also reached when a non-blank code matches no rule. So code "E_OTHER" with no message gives
    // "unknown", not "other".
    if (!errorMessage || errorMessage->isEmpty())
        return QStringLiteral("unknown");
    const QString message = errorMessage->toLower();
    // "invalid" is tested before "session". So the message "Invalid session" is classified as
    // invalid_credentials.
    if (containsAny(message, {"password", "credential", "invalid", "incorrect"}))
        return QStringLiteral("invalid_credentials");
    if (containsAny(message, {"network", "socket", "timeout", "connection"}))
        return QStringLiteral("network");
    if (containsAny(message, {"verif"}))
        return QStringLiteral("email_unverified");
    if (containsAny(message, {"session"}))
        return QStringLiteral("session");
    // The message rules test "session" before "rate", the reverse of the code rules. For example,
    // a code "too_many_requests" matches no code rule, and the message "Too many attempts" then
    // gives "rate_limited".
    if (containsAny(message, {"rate", "too many"}))
        return QStringLiteral("rate_limited");
    if (containsAny(message, {"cancel"}))
        return QStringLiteral("cancelled");
    return QStringLiteral("other");
}

} // namespace velmo
