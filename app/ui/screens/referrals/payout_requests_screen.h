#pragma once

#include "core/models/payout_models.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QScrollArea;

namespace velmo {

class AppLifecycle;
class AuthTextField;
class PayoutBalanceCard;
class PayoutHistoryRow;
class PremiumSettingsScaffold;
class ReferralsPayoutApiService;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class SettingsPrimaryButton;
class SupportTextArea;
class UrlLauncher;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// What the payout screen asks of the service; the payouts client's calls in the app.
struct PayoutRequests {
    std::function<QCoro::Task<PayoutsOverview>()> load;
    std::function<QCoro::Task<PayoutRequest>(qint64 amountMinor, QString notes)> request;
    std::function<QCoro::Task<QString>()> onboardingUrl;

    // The calls of `service`, which they keep alive while one runs.
    static PayoutRequests through(std::shared_ptr<ReferralsPayoutApiService> service);
    // A client of its own over the signed-in account, as each payout screen has.
    static PayoutRequests ofAccount();
};

struct PayoutRequestsScreenTimings {
    // The threshold meter's fill, through the animations switch.
    std::chrono::milliseconds meterFill{250};
};

struct PayoutRequestsScreenParts {
    // The desktop's when null.
    std::shared_ptr<UrlLauncher> launcher{};
    // The process's when null.
    AppLifecycle* lifecycle = nullptr;
    PayoutRequestsScreenTimings timings{};
};

// The referral payouts: the balance against the minimum payout, connecting the payout
// account, the request form and the history. It loads when it opens and again, quietly, each
// time the application comes back to the foreground, keeping an amount the user typed.
class PayoutRequestsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "settings_payouts";

    using Parts = PayoutRequestsScreenParts;
    using Timings = PayoutRequestsScreenTimings;

    explicit PayoutRequestsScreen(LocalizationHost& localization,
                                  PayoutRequests requests = PayoutRequests::ofAccount(),
                                  Parts parts = {}, QWidget* parent = nullptr);
    ~PayoutRequestsScreen() override;

    const std::optional<PayoutsOverview>& overview() const { return m_overview; }
    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    bool connecting() const { return m_connecting; }
    std::optional<QString> errorText() const;
    // Whether a payout can be asked for with the overview shown.
    bool canRequest() const;

    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    QScrollArea* scrollArea() const { return m_scroll; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    SettingsOutlinedButton* retryButton() const { return m_retry; }
    PayoutBalanceCard* balanceCard() const { return m_balance; }
    QWidget* accountCard() const { return m_accountCard; }
    SettingsOutlinedButton* connectButton() const { return m_connect; }
    AuthTextField* amountField() const { return m_amount; }
    SupportTextArea* notesField() const { return m_notes; }
    SettingsPrimaryButton* submitButton() const { return m_submit; }
    settings_kit::KitText* formHint() const { return m_formHint; }
    QWidget* emptyHistory() const { return m_emptyHistory; }
    std::vector<PayoutHistoryRow*> historyRows() const;

    // The steps the controls run.
    void reload();
    void submitRequest();
    void openPayoutAccountOnboarding();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    struct Failure {
        std::optional<QString> code;
        std::optional<QString> message;
        std::optional<int> retryAfterSeconds;
        bool fromService = false;
    };
    static Failure failureOf(std::exception_ptr error);
    QString failureText(const Failure& failure, const QString& fallback) const;

    QCoro::Task<void> load(bool silent, bool keepTypedAmount);
    QCoro::Task<void> send(qint64 amountMinor, QString notes);
    QCoro::Task<void> onboard();
    void prefillAmount(const PayoutsOverview& overview);
    void showSnack(const QString& text) const;
    void render();
    void renderForm(const PayoutsOverview& overview);
    void renderHistory(const PayoutsOverview& overview);

    PayoutRequests m_requests;
    std::shared_ptr<UrlLauncher> m_launcher;
    AppLifecycle& m_lifecycle;
    std::uint64_t m_resumeListener = 0;
    std::optional<PayoutsOverview> m_overview;
    bool m_loading = true;
    bool m_submitting = false;
    bool m_connecting = false;
    std::optional<Failure> m_error;
    std::optional<QString> m_amountError;

    PremiumSettingsScaffold* m_scaffold;
    QScrollArea* m_scroll;
    QWidget* m_spinnerBox;
    QWidget* m_errorBox;
    SettingsInfoBanner* m_errorBanner;
    SettingsOutlinedButton* m_retry;
    QWidget* m_content;
    PayoutBalanceCard* m_balance;
    QWidget* m_accountCard;
    settings_kit::KitText* m_accountHint;
    SettingsOutlinedButton* m_connect;
    QWidget* m_connectSpinner;
    settings_kit::KitText* m_requestTitle;
    QWidget* m_fields;
    QGraphicsOpacityEffect* m_fieldsFade;
    AuthTextField* m_amount;
    settings_kit::KitText* m_notesLabel;
    SupportTextArea* m_notes;
    SettingsPrimaryButton* m_submit;
    settings_kit::KitText* m_formHint;
    settings_kit::KitText* m_historyTitle;
    QWidget* m_emptyHistory;
    settings_kit::KitText* m_emptyHistoryText;
    QWidget* m_historyBox;
    std::vector<QPointer<PayoutHistoryRow>> m_rows;
};

} // namespace velmo
