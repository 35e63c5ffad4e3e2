/*
 * Declares the static reporting calls. Every call returns a QCoro task and reaches the single sink
 * installed through setSink. Most calls record a fixed event name with fixed keys. The VPN calls
 * also record phase context through syncVpnCrashContext. The two categorize functions are public
 * so that callers can reuse the same buckets.
 */
#pragma once

#include "core/services/analytics/analytics_sink.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmo {

// The one road for product events. Every operation assembles its parameters and hands them
// to the sink, which on this platform drops them; none fails to its caller.
class AnalyticsService {
public:
    // The sink in use; none puts the inert one back.
    static void setSink(std::shared_ptr<AnalyticsSink> sink);

    // The name and parameters are passed on unchanged; the typed calls below build their names and
    // keys themselves.
    static QCoro::Task<void> logEvent(QString name, AnalyticsParameters parameters = {});
    // The text goes to the sink's breadcrumb channel, not to its events.
    static QCoro::Task<void> logBreadcrumb(QString text);

    static QCoro::Task<void> adEvent(QString placement, QString result);

    // The priority is reported as an integer with no range check.
    static QCoro::Task<void> appUpdateAvailable(bool mandatory, int priority);
    static QCoro::Task<void> appUpdateDialogShown(bool mandatory);
    static QCoro::Task<void> appUpdateStarted();

    // Each optional is reported only when present, after the phase context events.
    static QCoro::Task<void> vpnConnected(std::optional<qint64> durationSec,
                                          std::optional<QString> serverCity,
                                          std::optional<QString> serverCountry,
                                          std::optional<QString> serverId,
                                          std::optional<QString> serverName);
    // errorText is reduced to a category; origin is reported on the event and as the last origin.
    static QCoro::Task<void> vpnConnectFailed(std::optional<qint64> durationSec, QString errorText,
                                              QString origin, std::optional<QString> serverId);
    // errorCategory is reported as given, without categorizing.
    static QCoro::Task<void> vpnServerSwitchCompleted(std::optional<qint64> durationSec,
                                                      std::optional<QString> errorCategory,
                                                      bool success, QString toServerId);
    // The connect and switch calls call this first. The defaults leave out the origin and
    // switch-flag events.
    static QCoro::Task<void>
    syncVpnCrashContext(QString phase, std::optional<QString> serverId,
                        std::optional<QString> lastOrigin = std::nullopt,
                        std::optional<bool> switchInProgress = std::nullopt);

    static QCoro::Task<void> velmoOnboardingStep(QString beat, int step);

    // The message only feeds the category and is never reported.
    static QCoro::Task<void> authRegisterFailure(std::optional<QString> errorCode,
                                                 std::optional<QString> errorMessage);
    static QCoro::Task<void> authLaunchChoice(QString choice);
    static QCoro::Task<void> authLogout(QString userMode);
    // The provider is always reported as "google".
    static QCoro::Task<void> authSocialSuccess(bool fromSignup, bool isNewUser);
    static QCoro::Task<void> authSocialFailure(std::optional<QString> errorCode,
                                               QString failureStep,
                                               std::optional<QString> errorMessage = std::nullopt,
                                               std::optional<int> httpStatus = std::nullopt);
    static QCoro::Task<void> authSocialCancelled();
    static QCoro::Task<void> saveConnectSuccess(QString method);
    static QCoro::Task<void> appEntryRouted(bool accountReady, QString destination, bool vpnReady,
                                            bool billingAuthReady);
    static QCoro::Task<void> analyticsConsentChanged(QString value);

    static QCoro::Task<void> serverPickerOpen(bool focusSearch);
    static QCoro::Task<void> serverPickerSelect(QString serverId);
    static QCoro::Task<void> favoriteToggled(bool added, QString serverId);

    static QCoro::Task<void> leakTestRun(QString dns, QString ipv4, QString ipv6,
                                         QString overallStatus);
    static QCoro::Task<void> leakDetected(QString leakTypes);

    // The count is reported as a bucket such as "3_5", not as the number.
    static QCoro::Task<void> supportInboxOpen(int ticketCount);
    // An empty status leaves the parameter out.
    static QCoro::Task<void> supportTicketOpen(QString ticketStatus);
    // The category is always "general".
    static QCoro::Task<void> supportTicketCreate();
    static QCoro::Task<void> supportTicketReview(int rating);

    static QCoro::Task<void> referralLinkShare(QString channel);
    static QCoro::Task<void> payoutRequestSubmit(bool eligible);
    // Without a code, the event carries no parameters.
    static QCoro::Task<void> payoutStripeConnectFailure(std::optional<QString> errorCode);
    // Reports only the link's target: its query, fragment and user information stay out.
    static QCoro::Task<void> deepLinkOpen(QString link);
    static QCoro::Task<void> promotionalPushOpen(QString campaignId,
                                                 std::optional<QString> correlationId);

    // "unknown", "auth", "tap", "timeout", "stale_config", "cancelled" or "other".
    static QString categorizeErrorMessage(const QString& errorText);
    // The code decides first, then the message; "unknown" when neither says anything.
    static QString categorizeAuthError(const std::optional<QString>& errorMessage,
                                       const std::optional<QString>& errorCode);
};

} // namespace velmo
