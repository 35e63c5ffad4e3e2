#pragma once

#include "core/models/update_info.h"
#include "core/state/change_notifier.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppLocalizations;
class Clock;
class DesktopUpdateApi;
class PreferencesStore;
class UpdatePresenter;
class UrlLauncher;

struct DesktopUpdateTimings {
    // Foreground returns ask the service at most this often.
    std::chrono::milliseconds checkInterval = std::chrono::hours(6);
    // Later hides an optional update of the same version this long.
    std::chrono::milliseconds dismissal = std::chrono::hours(24);
    // An update found before a page exists is retried after this pause, this many times.
    std::chrono::milliseconds presentRetryPause = std::chrono::milliseconds(400);
    int presentTries = 8;
};

// What the update service works with; the process's instances when left out, the
// preferences store opened when first needed.
struct DesktopUpdateDependencies {
    using VersionSource = std::function<QString()>;
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    DesktopUpdateApi* api = nullptr;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<UrlLauncher> urlLauncher;
    const Clock* clock = nullptr;
    VersionSource version;
    Pause pause;
};

// When to ask the service for a newer desktop release, and what to do with one: an optional
// release is offered in the update dialog (with a 24 h Later), a mandatory one becomes the
// blocking state the update gates read. Nothing is downloaded here: the download page opens
// in the browser.
class DesktopUpdateService : public ChangeNotifier {
public:
    using Timings = DesktopUpdateTimings;

    using Dependencies = DesktopUpdateDependencies;

    static inline const QString kLastCheckKey = QStringLiteral("desktop_update_last_check_ms");
    static inline const QString kDismissedUntilKey =
        QStringLiteral("desktop_update_dismissed_until_ms");
    static inline const QString kDismissedVersionKey =
        QStringLiteral("desktop_update_dismissed_version");

    explicit DesktopUpdateService(Dependencies dependencies = {}, Timings timings = {});
    static DesktopUpdateService& instance();

    // The UI sets it once its root exists; without one every update waits as pending.
    void setPresenter(std::shared_ptr<UpdatePresenter> presenter);

    bool isChecking() const { return m_checking; }
    bool isDialogShowing() const { return m_dialogShowing; }
    bool isColdStartDone() const { return m_coldStartDone; }
    const std::optional<UpdateInfo>& pendingUpdate() const { return m_pending; }
    const std::optional<UpdateInfo>& mandatoryUpdate() const { return m_mandatory; }

    // Once per process, after the first frame: always asks, dismissals aside.
    QCoro::Task<void> checkForUpdateOnColdStart();
    // On returning to the foreground: at most every 6 h, honouring a dismissal.
    QCoro::Task<void> checkForUpdate(bool coldStart = false);
    // The application became active again (also back from the tray): a check with the
    // defaults, once the cold-start check is done. Not awaited; failures are reported.
    void onForeground();
    // Fails with AppException "Invalid download URL: <url>" for a URL that is not https or on
    // the web site's own origin, "Could not open download URL" when nothing takes it.
    QCoro::Task<void> openDownloadUrl(UpdateInfo update);

    // Only https URLs and URLs on the web site's own origin reach the browser: the addresses
    // come from the service and must not start arbitrary handlers of the desktop.
    static bool isOpenableDownloadUrl(const QUrl& url);

private:
    QCoro::Task<void> runCheck(bool coldStart);
    QCoro::Task<void> present(UpdateInfo update);
    QCoro::Task<void> retryPending();
    QCoro::Task<void> showDialog(UpdateInfo update, const AppLocalizations& l10n);
    void setMandatory(std::optional<UpdateInfo> update);
    bool checkIntervalAllows() const;
    bool dismissalInForce(const QString& version) const;
    void recordDismissal(const QString& version);
    PreferencesStore& preferences() const;

    DesktopUpdateApi* m_api;
    mutable std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<UrlLauncher> m_urlLauncher;
    const Clock& m_clock;
    DesktopUpdateDependencies::VersionSource m_version;
    DesktopUpdateDependencies::Pause m_pause;
    Timings m_timings;
    std::shared_ptr<UpdatePresenter> m_presenter;

    bool m_checking = false;
    bool m_dialogShowing = false;
    bool m_coldStartRunning = false;
    bool m_coldStartDone = false;
    bool m_retrying = false;
    std::optional<UpdateInfo> m_pending;
    std::optional<UpdateInfo> m_mandatory;
};

} // namespace velmo
