/*
 * Decides when to ask for a newer desktop release and routes what it finds. Every check runs
 * through runCheck, guarded by the checking and dialog-showing flags. The cold-start path always
 * asks, while the foreground path is throttled by a stored last-check time and skips a version the
 * user dismissed. A found release goes through present. Without a presenter or localizations it is
 * parked in m_pending and retried after short pauses. A mandatory release is stored and listeners
 * are notified. An optional one opens the dialog, whose Later writes a dismissal to preferences
 * and whose primary button opens the download URL once isOpenableDownloadUrl accepts it.
 */
#include "core/services/update/desktop_update_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/models/update_responses.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/update/desktop_update_api.h"
#include "core/services/update/update_presenter.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_url_launcher.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <stdexcept>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("app_update");

// The failures of a wrong JSON kind or of a broken rule are not the check's to swallow.
bool isProgrammingFailure(const std::exception_ptr& error)
{
    // Rethrowing is the only way to test the stored exception's type; FormatError and any
    // std::logic_error subclass count, and everything else returns false.
    try {
        std::rethrow_exception(error);
    } catch (const FormatError&) {
        return true;
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Each missing dependency gets a default: the shared API is looked up at check time, the
// preferences store on first use, the version from QCoreApplication and the pause from delayFor.
// The clock is held by reference.
DesktopUpdateService::DesktopUpdateService(Dependencies dependencies, Timings timings)
    : ChangeNotifier(QStringLiteral("DesktopUpdateService")), m_api(dependencies.api),
      m_preferences(std::move(dependencies.preferences)),
      m_urlLauncher(dependencies.urlLauncher ? std::move(dependencies.urlLauncher)
                                             : std::make_shared<DesktopUrlLauncher>()),
      m_clock(dependencies.clock ? *dependencies.clock : Clock::system()),
      m_version(dependencies.version ? std::move(dependencies.version)
                                     : DesktopUpdateDependencies::VersionSource(
                                           [] { return QCoreApplication::applicationVersion(); })),
      m_pause(dependencies.pause ? std::move(dependencies.pause)
                                 : DesktopUpdateDependencies::Pause(delayFor)),
      m_timings(timings)
{
}

DesktopUpdateService& DesktopUpdateService::instance()
{
    return ApplicationScope::single<DesktopUpdateService>(
        [] { return std::make_unique<DesktopUpdateService>(); });
}

void DesktopUpdateService::setPresenter(std::shared_ptr<UpdatePresenter> presenter)
{
    m_presenter = std::move(presenter);
}

PreferencesStore& DesktopUpdateService::preferences() const
{
    // Opened lazily so that constructing the service touches no storage; the member is mutable so
    // const helpers can do this.
    if (!m_preferences)
        m_preferences = PreferencesStore::shared();
    return *m_preferences;
}

QCoro::Task<void> DesktopUpdateService::checkForUpdateOnColdStart()
{
    // Both flags make this run at most once per process, even when it is called again while the
    // first run is still awaiting.
    if (m_coldStartDone || m_coldStartRunning)
        co_return;
    m_coldStartRunning = true;
    try {
        // An update parked before the UI could show it is presented instead of asking the service
        // again; this branch stores no last-check time.
        if (m_pending) {
            UpdateInfo pending = *m_pending;
            m_pending.reset();
            co_await present(std::move(pending));
        } else {
            co_await runCheck(true);
            // Stamped only after the cold-start check completes, while the foreground path stamps
            // before asking.
            preferences().setInt(kLastCheckKey, m_clock.nowMs());
        }
    } catch (...) {
        // A failed cold start still counts as done, so later foreground checks are not held back.
        m_coldStartRunning = false;
        m_coldStartDone = true;
        throw;
    }
    m_coldStartRunning = false;
    m_coldStartDone = true;
}

QCoro::Task<void> DesktopUpdateService::checkForUpdate(bool coldStart)
{
    // Passing coldStart as true bypasses both the interval and any dismissal.
    return runCheck(coldStart);
}

void DesktopUpdateService::onForeground()
{
    // Foreground returns before the cold-start check finishes are ignored, not queued.
    if (m_coldStartDone)
        startDetached(checkForUpdate(), QStringLiteral("DesktopUpdateService.checkForUpdate"));
}

QCoro::Task<void> DesktopUpdateService::runCheck(bool coldStart)
{
    // A check in flight or an open dialog makes further calls return at once rather than queue.
    if (m_checking || m_dialogShowing)
        co_return;
    if (!coldStart && !checkIntervalAllows())
        co_return;
    m_checking = true;
    try {
        // The time is stored before the request, so a failed check also waits out the full
        // interval.
        if (!coldStart)
            preferences().setInt(kLastCheckKey, m_clock.nowMs());
        const QString current = m_version();
        // Without an injected API the process instance is looked up on every check.
        auto* api = m_api ? m_api : &DesktopUpdateApi::instance();
        const std::optional<UpdateCheckResponse> answer = co_await api->fetchUpdateCheck(current);
        // A response counts as newer only if it says so and its latestVersion, when given,
        // compares above the running one; an empty latestVersion relies on the flag alone.
        // Example: flag true, latest 2.3.0, current 2.3.0 compare as equal, so there is no update.
        const bool newer = answer && answer->updateAvailable &&
                           (answer->latestVersion.isEmpty() ||
                            compareVersions(answer->latestVersion, current) > 0);
        if (!newer) {
            // A check that finds nothing newer clears a mandatory block left by an earlier check.
            setMandatory(std::nullopt);
        } else {
            UpdateInfo update = answer->toUpdateInfo(m_clock.now());
            if (update.downloadUrl.isEmpty())
                update.downloadUrl = DesktopUpdateApi::webDownloadsPage();
            co_await AnalyticsService::appUpdateAvailable(update.isMandatory,
                                                          update.isMandatory ? 5 : 1);
            // Cold start and mandatory releases ignore a stored Later; a foreground check respects
            // it only for the same version.
            if (coldStart || update.isMandatory || !dismissalInForce(update.version))
                co_await present(std::move(update));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Only type and rule failures escape; any other error, from storage or analytics for
        // example, is logged and the check simply ends.
        if (isProgrammingFailure(error)) {
            m_checking = false;
            throw;
        }
        AppLogger::info(QStringLiteral("Desktop update check skipped: ") + describeException(error),
                        kCategory);
    }
    m_checking = false;
}

QCoro::Task<void> DesktopUpdateService::present(UpdateInfo update)
{
    // Localizations also signal that a page exists; without them the update can be neither worded
    // nor shown.
    const AppLocalizations* l10n = m_presenter ? m_presenter->currentLocalizations() : nullptr;
    if (!l10n) {
        // A later pending update replaces an earlier one; m_retrying keeps a single retry loop
        // running for both.
        m_pending = std::move(update);
        if (!m_retrying)
            startDetached(retryPending(), QStringLiteral("DesktopUpdateService.retryPending"));
        co_return;
    }
    // Empty texts and an empty URL are filled in before either the mandatory path or the dialog
    // path uses them.
    if (update.title.isEmpty())
        update.title = l10n->updateAvailable();
    if (update.description.isEmpty())
        update.description = l10n->desktopUpdateDescription();
    if (update.downloadUrl.isEmpty())
        update.downloadUrl = DesktopUpdateApi::webDownloadsPage();
    // A mandatory release gets no dialog here; it is published to listeners, which read it as the
    // blocking state.
    if (update.isMandatory) {
        setMandatory(std::move(update));
        co_await AnalyticsService::appUpdateDialogShown(true);
        co_return;
    }
    // An optional release found while a dialog is open is dropped, not queued.
    if (m_dialogShowing)
        co_return;
    co_await showDialog(std::move(update), *l10n);
}

QCoro::Task<void> DesktopUpdateService::retryPending()
{
    m_retrying = true;
    try {
        // Default timings give 8 pauses of 400 ms, about 3.2 s, after which a parked update stays
        // in m_pending.
        for (int attempt = 0; attempt < m_timings.presentTries; ++attempt) {
            co_await m_pause(m_timings.presentRetryPause);
            // Stops when the pending update was taken by the cold-start path or a dialog opened in
            // the meantime.
            if (!m_pending || m_dialogShowing)
                break;
            if (m_presenter && m_presenter->currentLocalizations()) {
                UpdateInfo pending = *m_pending;
                m_pending.reset();
                // Cleared before present so that, if localizations vanish again, present can start
                // a fresh retry loop.
                m_retrying = false;
                co_await present(std::move(pending));
                co_return;
            }
        }
    } catch (...) {
        m_retrying = false;
        throw;
    }
    m_retrying = false;
}

QCoro::Task<void> DesktopUpdateService::showDialog(UpdateInfo update, const AppLocalizations& l10n)
{
    // Set for the dialog's whole lifetime; runCheck and present return early while it is true.
    m_dialogShowing = true;
    try {
        co_await AnalyticsService::appUpdateDialogShown(false);
        const QString version = update.version;
        // Both callbacks capture this, so the presenter must not invoke them after the service is
        // destroyed.
        UpdateDialogRequest request{
            update, l10n.downloadUpdate(),
            [this, version] {
                recordDismissal(version);
                startDetached(AnalyticsService::logEvent(QStringLiteral("app_update_later")),
                              QStringLiteral("DesktopUpdateService.later"));
            },
            [this, update]() { return openDownloadUrl(update); }};
        // Completes only once the dialog has closed, so m_dialogShowing covers the whole time it
        // is on screen.
        co_await m_presenter->showUpdateDialog(std::move(request));
    } catch (...) {
        m_dialogShowing = false;
        throw;
    }
    m_dialogShowing = false;
}

void DesktopUpdateService::setMandatory(std::optional<UpdateInfo> update)
{
    // Clearing an already empty mandatory state notifies nobody; setting one always notifies, even
    // for the same release.
    if (!update && !m_mandatory)
        return;
    m_mandatory = std::move(update);
    notifyListeners();
}

bool DesktopUpdateService::checkIntervalAllows() const
{
    try {
        const std::optional<qint64> last = preferences().getInt(kLastCheckKey);
        // A missing timestamp or any storage failure allows the check. Example: last at 1 000 ms
        // and now at 21 600 999 ms gives 21 599 999, below 21 600 000 ms (6 h), so no check runs.
        return !last || m_clock.nowMs() - *last >= m_timings.checkInterval.count();
    } catch (...) {
        return true;
    }
}

bool DesktopUpdateService::dismissalInForce(const QString& version) const
{
    try {
        const std::optional<qint64> until = preferences().getInt(kDismissedUntilKey);
        // Both the stored version and the deadline must match; a storage failure treats the Later
        // as not in force.
        return until && preferences().getString(kDismissedVersionKey) == version &&
               m_clock.nowMs() < *until;
    } catch (...) {
        return false;
    }
}

void DesktopUpdateService::recordDismissal(const QString& version)
{
    try {
        // By default the dismissal lasts until now plus 86 400 000 ms; a failure here is only
        // traced, so the dialog still closes.
        preferences().setInt(kDismissedUntilKey, m_clock.nowMs() + m_timings.dismissal.count());
        preferences().setString(kDismissedVersionKey, version);
    } catch (...) {
        debugTrace(QStringLiteral("Update dismissal not stored: ") +
                       describeException(std::current_exception()),
                   QStringLiteral("DesktopUpdateService"));
    }
}

bool DesktopUpdateService::isOpenableDownloadUrl(const QUrl& url)
{
    // User information before the host can dress another site in the service's name.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // Any https URL with a host and no user information is accepted, whatever its host.
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only for the web site's own origin on this machine: the demo's stand-in.
    const QUrl origin(ServiceEndpoints::webOrigin());
    // Loopback means the name localhost or an IP literal that QHostAddress recognises as loopback;
    // other host names parse as null addresses and fail.
    const bool loopback =
        url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    return loopback && url.scheme() == QLatin1String("http") && url.scheme() == origin.scheme() &&
           url.host() == origin.host() && url.port(-1) == origin.port(-1);
}

QCoro::Task<void> DesktopUpdateService::openDownloadUrl(UpdateInfo update)
{
    const QString text =
        update.downloadUrl.isEmpty() ? DesktopUpdateApi::webDownloadsPage() : update.downloadUrl;
    // Strict parsing makes malformed text an invalid URL, which the next check rejects.
    const QUrl url(text, QUrl::StrictMode);
    if (!isOpenableDownloadUrl(url))
        throw AppExceptionImpl(QStringLiteral("Invalid download URL: ") + text, std::nullopt);
    // Checked before analytics, so a URL that nothing can open is not recorded as a started
    // update.
    if (!m_urlLauncher->canLaunch(url))
        throw AppExceptionImpl(QStringLiteral("Could not open download URL"), std::nullopt);
    co_await AnalyticsService::appUpdateStarted();
    // A launch that returns false after canLaunch still fails, even though the start event was
    // already logged.
    if (!m_urlLauncher->launch(url, UrlLaunchMode::externalApplication))
        throw AppExceptionImpl(QStringLiteral("Could not open download URL"), std::nullopt);
}

} // namespace velmo
