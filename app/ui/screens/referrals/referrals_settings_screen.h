#pragma once

#include "core/models/referral_models.h"
#include "core/services/auth/auth_state_store.h"
#include "core/utils/long_deadline_timer.h"
#include "platform/app_lifecycle.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace velmo {

class Clock;
class PremiumSettingsScaffold;
class ReferralsApiService;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class ShareService;

// What the referrals screen asks of the service; the referrals client's calls in the app.
struct ReferralsRequests {
    std::function<QCoro::Task<ReferralsOverview>()> load;
    std::function<QCoro::Task<void>(QString code)> create;
    std::function<QCoro::Task<std::optional<ReferralCodeItem>>(qint64 id, bool isActive)> toggle;

    // The calls of `service`, which they keep alive while one runs.
    static ReferralsRequests through(std::shared_ptr<ReferralsApiService> service);
    // A client of its own over the signed-in account, as each referrals screen has.
    static ReferralsRequests ofAccount();
};

struct ReferralsScreenTimings {
    // A rate-limit hint locks code creation for at least 1 s and at most this long.
    std::chrono::seconds longestCreationLock{300};
};

struct ReferralsScreenParts {
    // The process's own when null.
    AuthStateStore* authState = nullptr;
    AppLifecycle* lifecycle = nullptr;
    // The desktop's share dialog when null.
    ShareService* share = nullptr;
    const Clock* clock = nullptr;
    ReferralsScreenTimings timings;
};

// The account's referral programme: earnings, the link to share, the referral codes (create,
// copy, archive, restore), recent activity and the way on to the payout requests.
class ReferralsSettingsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char routeName[] = "settings_referrals";
    static constexpr char payoutsRouteName[] = "settings_payouts";
    static constexpr int recentActivityShown = 5;
    // A pull this far up at the top of the list reloads.
    static constexpr int pullDistance = 64;

    using Parts = ReferralsScreenParts;

    ReferralsSettingsScreen(LocalizationHost& localization,
                            ReferralsRequests requests = ReferralsRequests::ofAccount(),
                            Parts parts = {}, QWidget* parent = nullptr);
    ~ReferralsSettingsScreen() override;

    const std::optional<ReferralsOverview>& overview() const { return m_overview; }
    bool isLoading() const { return m_loading; }
    bool isCreating() const { return m_creating; }
    std::optional<qint64> togglingCodeId() const { return m_togglingCodeId; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool isRateLimited() const;
    // Fires when the creation lock ends, so that the row is usable again.
    const LongDeadlineTimer& creationLockTimer() const { return m_creationLock; }
    bool showsProgramHero() const;
    // A further code may be created.
    bool canCreateMore() const;

    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLineEdit* codeInput() const { return m_codeInput; }
    QAbstractButton* createButton() const { return m_createButton; }

    // The steps the controls run.
    void reload();
    void createCode();
    void toggleCode(qint64 id, bool wantActive);
    void copyValue(const QString& value, const QString& label,
                   const std::optional<QString>& channel = std::nullopt);
    void shareLink();
    void openPayouts();
    // Renders again once the creation lock has passed; the lock's timer runs it.
    void followCreationLock();

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load(bool silent);
    QCoro::Task<void> create(QString code);
    QCoro::Task<void> toggle(qint64 id, bool wantActive);
    void applyRateLimit(std::optional<qint64> retryAfterSeconds);
    void showSnack(const QString& text) const;
    QString failureText(std::exception_ptr error, const QString& fallback) const;
    void render();
    QWidget* buildContent();
    void buildCodesSection(const ReferralCodesSummary& codes, QVBoxLayout* into);
    QWidget* codeRow(const ReferralCodeItem& item, bool archivedRow);

    ReferralsRequests m_requests;
    LocalizationHost& m_localization;
    AuthStateStore& m_authState;
    AppLifecycle& m_lifecycle;
    ShareService* m_share;
    std::unique_ptr<ShareService> m_ownShare;
    ReferralsScreenTimings m_timings;
    ChangeNotifier::Id m_authListener;
    AppLifecycle::ListenerId m_resumeListener;

    std::optional<ReferralsOverview> m_overview;
    bool m_loading = true;
    bool m_creating = false;
    std::optional<qint64> m_togglingCodeId;
    std::optional<QString> m_loadError;
    // The service names the lock's length: the timer takes terms of any size.
    LongDeadlineTimer m_creationLock;
    int m_pullAccumulated = 0;

    PremiumSettingsScaffold* m_scaffold;
    QWidget* m_signedOutBox;
    SettingsInfoBanner* m_signedOutBanner;
    QWidget* m_spinnerBox;
    QWidget* m_errorBox;
    SettingsInfoBanner* m_errorBanner;
    SettingsOutlinedButton* m_retry;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_content;
    // Kept across renders, so that what is typed stays.
    QWidget* m_creationRow;
    QLineEdit* m_codeInput;
    QAbstractButton* m_createButton;
};

} // namespace velmo
