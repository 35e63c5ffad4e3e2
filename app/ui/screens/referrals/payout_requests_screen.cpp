/*
 * Runs the payout requests screen: it loads an overview of balance, payout account state and
 * request history through injected calls, then shows a spinner, an error with Retry, or the
 * content. Every state change ends in render, which picks the visible box and refreshes the
 * balance card, account card, form and history from m_overview and the flags m_loading,
 * m_submitting and m_connecting. Loading, submitting and account onboarding run as detached
 * coroutines that hold a QPointer to the screen and stop if it was destroyed while awaiting. After
 * a request succeeds, the new entry is prepended locally and a quiet reload follows; the app
 * resuming also triggers a quiet reload that keeps a typed amount.
 */
#include "ui/screens/referrals/payout_requests_screen.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/referrals/payout_display.h"
#include "ui/screens/referrals/payout_parts.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/pull_to_refresh.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/account/referrals_payout_api_service.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/exceptions/platform_errors.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"
#include "platform/desktop_url_launcher.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace velmo {

using settings_kit::column;
using settings_kit::icon;

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// How far the list is pulled down at its top before it reloads.
constexpr int kPullDistance = 120;
// The limit handed to the notes area together with its hint in retranslate.
constexpr qint64 kNotesLimit = 1000;

// Wraps a widget in a settings panel with 16-pixel padding on every side and gives the panel an
// object name.
SettingsPanel* panel(QWidget* child, const char* name)
{
    auto* made = new SettingsPanel({child, QMargins(16, 16, 16, 16)});
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

} // namespace

// Each of the three functions captures the shared service by value, so the service lives as long
// as any of them is kept.
PayoutRequests PayoutRequests::through(std::shared_ptr<ReferralsPayoutApiService> service)
{
    PayoutRequests requests;
    requests.load = [service] { return service->getPayouts(); };
    requests.request = [service](qint64 amountMinor, QString notes) {
        return service->requestPayout(amountMinor, std::move(notes));
    };
    requests.onboardingUrl = [service] { return service->createStripeConnectUrl(); };
    return requests;
}

// The production wiring: a payout service over AccountAuthService's instance and a freshly created
// HTTP client.
PayoutRequests PayoutRequests::ofAccount()
{
    return through(std::make_shared<ReferralsPayoutApiService>(AccountAuthService::instance(),
                                                               HttpClient::create()));
}

// Missing parts fall back to a desktop URL launcher and the app-wide lifecycle; the lifecycle is
// held by reference, so an injected one must outlive the screen, because the destructor
// unregisters from it.
PayoutRequestsScreen::PayoutRequestsScreen(LocalizationHost& localization, PayoutRequests requests,
                                           Parts parts, QWidget* parent)
    : QWidget(parent), m_requests(std::move(requests)),
      m_launcher(parts.launcher ? std::move(parts.launcher)
                                : std::make_shared<DesktopUrlLauncher>()),
      m_lifecycle(parts.lifecycle ? *parts.lifecycle : AppLifecycle::instance())
{
    setObjectName(QStringLiteral("payoutRequestsScreen"));

    // Loading: a centred spinner.
    m_spinnerBox = new QWidget;
    auto* spinnerLayout = column(m_spinnerBox, 0, QMargins(0, 120, 0, 0));
    spinnerLayout->addWidget(new AuthFieldSpinner(T::primaryText), 0, Qt::AlignHCenter);

    // A failed load: the red banner and Retry.
    m_errorBox = new QWidget;
    m_errorBanner = new SettingsInfoBanner({});
    m_errorBanner->setObjectName(QStringLiteral("payoutsLoadError"));
    m_retry = new SettingsOutlinedButton({});
    m_retry->setObjectName(QStringLiteral("payoutsRetry"));
    auto* errorLayout = column(m_errorBox, 12);
    errorLayout->addWidget(m_errorBanner);
    errorLayout->addWidget(m_retry);

    m_content = new QWidget;
    auto* content = column(m_content, 12);

    m_balance = new PayoutBalanceCard(parts.timings.meterFill);
    content->addWidget(panel(m_balance, "payoutBalancePanel"));

    // The payout account, while payouts go to one that is not connected.
    auto* account = new QWidget;
    auto* accountLayout = column(account, 12);
    auto* accountHead = new QHBoxLayout;
    accountHead->setSpacing(12);
    accountHead->addWidget(new KitIcon(payoutIcon("bank.svg"), 24, T::amber), 0, Qt::AlignTop);
    m_accountHint = payoutText("payoutAccountHint");
    accountHead->addWidget(m_accountHint, 1);
    accountLayout->addLayout(accountHead);
    m_connect = new SettingsOutlinedButton({});
    m_connect->setObjectName(QStringLiteral("payoutsConnectAccount"));
    accountLayout->addWidget(m_connect);
    m_connectSpinner = new AuthFieldSpinner(T::amber);
    accountLayout->addWidget(m_connectSpinner, 0, Qt::AlignHCenter);
    m_accountCard = panel(account, "payoutAccountCard");
    content->addWidget(m_accountCard);

    // The request form.
    m_requestTitle = payoutText("requestSectionTitle");
    content->addSpacing(4);
    content->addWidget(m_requestTitle);
    auto* form = new QWidget;
    auto* formLayout = column(form, 8);
    // The fields fade while no payout can be asked for.
    m_fields = new QWidget;
    auto* fieldsLayout = column(m_fields, 8);
    // The opacity stays at 0.5; renderForm only switches the effect on or off.
    m_fieldsFade = new QGraphicsOpacityEffect(m_fields);
    m_fieldsFade->setOpacity(0.5);
    m_fields->setGraphicsEffect(m_fieldsFade);
    m_amount = new AuthTextField({});
    m_amount->setObjectName(QStringLiteral("payoutAmountField"));
    // The validator admits only digits, dots and commas while typing; whether the text is a valid
    // amount is checked on submit by payoutAmountError.
    m_amount->input()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.,]*")), m_amount->input()));
    m_amount->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    fieldsLayout->addWidget(m_amount);
    m_notesLabel = payoutText("notesLabel");
    fieldsLayout->addSpacing(4);
    fieldsLayout->addWidget(m_notesLabel);
    m_notes = new SupportTextArea({});
    m_notes->setObjectName(QStringLiteral("payoutNotesField"));
    fieldsLayout->addWidget(m_notes);
    formLayout->addWidget(m_fields);
    m_submit = new SettingsPrimaryButton({});
    m_submit->setObjectName(QStringLiteral("payoutsSubmitRequest"));
    formLayout->addSpacing(4);
    formLayout->addWidget(m_submit);
    m_formHint = payoutText("payoutFormHint");
    formLayout->addWidget(m_formHint);
    content->addWidget(panel(form, "payoutRequestPanel"));

    // The history.
    m_historyTitle = payoutText("historySectionTitle");
    content->addSpacing(4);
    content->addWidget(m_historyTitle);
    auto* history = new QWidget;
    auto* historyLayout = column(history, 0);
    m_emptyHistory = new QWidget;
    m_emptyHistory->setObjectName(QStringLiteral("payoutsHistoryEmpty"));
    auto* emptyLayout = column(m_emptyHistory, 8, QMargins(0, 12, 0, 12));
    emptyLayout->addWidget(new KitIcon(payoutIcon("history.svg"), 32, T::tertiaryText), 0,
                           Qt::AlignHCenter);
    m_emptyHistoryText = payoutText("emptyHistoryText");
    m_emptyHistoryText->setAlign(KitText::Align::centre);
    emptyLayout->addWidget(m_emptyHistoryText);
    historyLayout->addWidget(m_emptyHistory);
    m_historyBox = new QWidget;
    column(m_historyBox, 0);
    historyLayout->addWidget(m_historyBox);
    content->addWidget(panel(history, "payoutHistoryPanel"));

    auto* list = new QWidget;
    auto* listLayout = column(list, 0, QMargins(16, 12, 16, 24));
    listLayout->addWidget(m_spinnerBox);
    listLayout->addWidget(m_errorBox);
    listLayout->addWidget(m_content);
    listLayout->addStretch(1);
    m_scroll = clearScrollArea(list);
    m_scroll->setObjectName(QStringLiteral("payoutsList"));
    // A pull is refused while a load runs; otherwise it starts a full, non-silent reload.
    new PullToRefresh(
        *m_scroll, kPullDistance, [this] { return !m_loading; }, [this] { reload(); });

    m_scaffold = new PremiumSettingsScaffold({.body = m_scroll, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);

    // The listener captures a QPointer instead of this, so a resume after destruction does
    // nothing; the resume reload is silent and keeps an amount the user has typed.
    QPointer<PayoutRequestsScreen> self(this);
    m_resumeListener = m_lifecycle.addResumedListener([self] {
        if (self)
            startDetached(self->load(true, true), QStringLiteral("payouts reload on resume"));
    });
    bindLocalization(*this, localization);
    // The first load is not silent, so the spinner shows at once.
    startDetached(load(false, false), QStringLiteral("payouts load"));
}

PayoutRequestsScreen::~PayoutRequestsScreen()
{
    // The listener id returned at construction is removed from the same lifecycle object.
    m_lifecycle.removeResumedListener(m_resumeListener);
}

// Entries that test null are skipped, so only rows that still exist are returned.
std::vector<PayoutHistoryRow*> PayoutRequestsScreen::historyRows() const
{
    std::vector<PayoutHistoryRow*> shown;
    for (const auto& row : m_rows)
        if (row)
            shown.push_back(row);
    return shown;
}

bool PayoutRequestsScreen::canRequest() const
{
    // False until an overview has loaded, and again after a failed load has cleared it.
    return m_overview && canRequestPayout(*m_overview);
}

PayoutRequestsScreen::Failure PayoutRequestsScreen::failureOf(std::exception_ptr error)
{
    // Only the payout service's own exception yields a code, message and retry delay with
    // fromService set; any other exception gives a default Failure.
    try {
        std::rethrow_exception(error);
    } catch (const ReferralsPayoutApiException& refused) {
        std::optional<int> retryAfter;
        // The retry delay is clamped to 0 through the int maximum, so a negative value becomes 0
        // and a very large one still fits an int.
        if (const auto seconds = refused.retryAfterSeconds())
            retryAfter =
                static_cast<int>(std::clamp<qint64>(*seconds, 0, std::numeric_limits<int>::max()));
        return {refused.errorCode(), refused.message(), retryAfter, true};
    } catch (...) {
        return {};
    }
}

QString PayoutRequestsScreen::failureText(const Failure& failure, const QString& fallback) const
{
    // Errors that did not come from the service show the caller's fallback; service errors are
    // mapped by UserFacingErrors, which also receives that fallback.
    if (!failure.fromService)
        return fallback;
    return UserFacingErrors::referralsPayout(l10n(), failure.code, fallback, failure.message,
                                             failure.retryAfterSeconds);
}

std::optional<QString> PayoutRequestsScreen::errorText() const
{
    // No text while there is no load error.
    if (!m_error)
        return std::nullopt;
    return failureText(*m_error, l10n().payoutsLoadFailed());
}

void PayoutRequestsScreen::showSnack(const QString& text) const
{
    // Does nothing when no snack host is current.
    if (SnackHost* snacks = SnackHost::current())
        snacks->showText(text);
}

void PayoutRequestsScreen::reload()
{
    startDetached(load(false, false), QStringLiteral("payouts load"));
}

QCoro::Task<void> PayoutRequestsScreen::load(bool silent, bool keepTypedAmount)
{
    QPointer<PayoutRequestsScreen> self(this);
    // A silent load skips the spinner and keeps the current error and content visible until the
    // result arrives.
    if (!silent) {
        m_loading = true;
        m_error.reset();
        render();
    }
    const auto request = m_requests.load;
    std::optional<PayoutsOverview> overview;
    std::exception_ptr failure;
    try {
        QCoro::Task<PayoutsOverview> loading = request();
        overview = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been destroyed while the load was awaited; touching members then would
    // use freed memory, so the coroutine stops.
    if (!self)
        co_return;
    // Cleared on both outcomes, also for a silent load that never set it.
    m_loading = false;
    // A failure drops any earlier overview, so the error box replaces the content even after a
    // silent reload.
    if (!overview) {
        m_overview.reset();
        m_error = failureOf(failure);
        render();
        co_return;
    }
    // A quiet load that succeeds after a failed one shows the content again.
    m_error.reset();
    m_overview = std::move(overview);
    // The amount is rewritten from the balance unless the caller asked to keep it and the field
    // holds more than whitespace.
    if (!keepTypedAmount || m_amount->text().trimmed().isEmpty())
        prefillAmount(*m_overview);
    render();
}

void PayoutRequestsScreen::prefillAmount(const PayoutsOverview& overview)
{
    const qint64 available = overview.balance.availableMinor;
    // An available 8000 minor units prefills "80.00"; a zero or negative balance clears the field.
    m_amount->input()->setText(available > 0 ? payoutMajorText(available) : QString());
}

void PayoutRequestsScreen::submitRequest()
{
    // Ignored while a request is in flight or while the overview forbids requesting.
    if (m_submitting || !canRequest())
        return;
    const QString amount = m_amount->text();
    // The amount is validated before anything is sent; render shows the error under the field, and
    // the request stops when there is one.
    m_amountError = payoutAmountError(amount, l10n());
    render();
    if (m_amountError)
        return;
    // An amount that passed payoutAmountError parses as a number, so the value_or(0) fallback does
    // not come into play.
    const qint64 amountMinor = payoutMajorToMinor(parsePayoutAmount(amount).value_or(0));
    // An amount above the available balance is turned away with a snack instead of a field error,
    // and m_submitting stays unset.
    if (amountMinor > m_overview->balance.availableMinor) {
        showSnack(l10n().payoutsAmountExceedsBalance());
        return;
    }
    // m_submitting takes the action off the submit button and blocks a second submit until send
    // finishes.
    m_submitting = true;
    render();
    startDetached(send(amountMinor, m_notes->text()), QStringLiteral("payout request"));
}

QCoro::Task<void> PayoutRequestsScreen::send(qint64 amountMinor, QString notes)
{
    QPointer<PayoutRequestsScreen> self(this);
    const auto request = m_requests.request;
    // Eligibility is read before the await, so analytics reports the state at the moment of
    // asking.
    const bool eligible = m_overview && m_overview->balance.eligible;
    std::optional<PayoutRequest> created;
    std::exception_ptr failure;
    try {
        QCoro::Task<PayoutRequest> sending = request(amountMinor, notes);
        created = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (created) {
        startDetached(AnalyticsService::payoutRequestSubmit(eligible),
                      QStringLiteral("payout analytics"));
        // A load that failed meanwhile left nothing to add the request to.
        if (m_overview) {
            // The new request shows at once at the top of the history, and the amount field is
            // prefilled from the balance again.
            m_overview = m_overview->withPrependedRequest(*created);
            prefillAmount(*m_overview);
        }
        m_notes->setText({});
        render();
        showSnack(l10n().payoutsRequestSuccess());
        // A quiet reload follows, and m_submitting stays set until it completes, so no second
        // request can start meanwhile; the typed amount is not kept.
        co_await load(true, false);
        if (!self)
            co_return;
    } else {
        showSnack(failureText(failureOf(failure), l10n().payoutsRequestFailed()));
    }
    // Reached after both outcomes while the screen still exists, giving the button its action
    // back.
    m_submitting = false;
    render();
}

void PayoutRequestsScreen::openPayoutAccountOnboarding()
{
    // A second tap while connecting is ignored; render also removes the button's action and shows
    // the spinner.
    if (m_connecting)
        return;
    m_connecting = true;
    render();
    startDetached(onboard(), QStringLiteral("payout account onboarding"));
}

QCoro::Task<void> PayoutRequestsScreen::onboard()
{
    QPointer<PayoutRequestsScreen> self(this);
    const auto request = m_requests.onboardingUrl;
    // The launcher is copied as a shared_ptr so it stays alive across the await even if the screen
    // goes away.
    const std::shared_ptr<UrlLauncher> launcher = m_launcher;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> fetching = request();
        const QString address = co_await std::move(fetching);
        if (!self)
            co_return;
        // Only an https page of the service's choosing is opened; anything else counts as a
        // link that cannot be read.
        const QUrl url(address, QUrl::StrictMode);
        if (!isOpenableServiceUrl(url))
            throw FormatError(QStringLiteral("The payout account link is not an https address"));
        // When the in-app browser view cannot open the page, the external application is tried
        // next.
        if (!launcher->launch(url, UrlLaunchMode::inAppBrowserView))
            launcher->launch(url, UrlLaunchMode::externalApplication);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const Failure reason = failureOf(failure);
        // Analytics receives the service's error code when the failure came from the service, and
        // "unknown" for any other failure.
        startDetached(AnalyticsService::payoutStripeConnectFailure(
                          reason.fromService ? reason.code
                                             : std::optional<QString>(QStringLiteral("unknown"))),
                      QStringLiteral("payout analytics"));
        showSnack(failureText(reason, l10n().payoutsStripeConnectFailed()));
    }
    m_connecting = false;
    render();
}

void PayoutRequestsScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.payoutsScreenTitle());
    m_accountHint->setText(l10n.payoutsConnectAccountHint());
    m_requestTitle->setText(l10n.referralsPayoutCtaReady());
    m_notesLabel->setText(l10n.payoutsNotesLabel());
    m_notes->apply({l10n.payoutsNotesHint(), 1, 3, kNotesLimit});
    m_historyTitle->setText(l10n.payoutsHistoryTitle());
    m_emptyHistoryText->setText(l10n.payoutsHistoryEmpty());
    // An error under the amount follows the language.
    if (m_amountError)
        m_amountError = payoutAmountError(m_amount->text(), l10n);
    render();
}

void PayoutRequestsScreen::render()
{
    const AppLocalizations& texts = l10n();
    // Content shows only when no load runs, no error stands and an overview exists; otherwise
    // render stops after updating the spinner, error box and Retry.
    const bool loaded = !m_loading && !m_error && m_overview;
    m_spinnerBox->setVisible(m_loading);
    m_errorBox->setVisible(!m_loading && m_error);
    m_content->setVisible(loaded);
    // The banner is refilled only when there is an error, while Retry is refreshed on every call.
    if (const auto error = errorText())
        m_errorBanner->apply({*error, icon("error_outline.svg"), T::destructiveRed, false});
    m_retry->apply({texts.retry(), icon("refresh.svg"), [this] { reload(); }, std::nullopt, false});
    if (!loaded)
        return;

    const PayoutsOverview& overview = *m_overview;
    m_balance->apply(overview.balance, texts);
    m_accountCard->setVisible(payoutAccountMissing(overview));
    m_accountHint->setStyle(TextStyle(T::textPrimary(this), 14, 500));
    // While connecting, the button gets an empty action so no second onboarding can start.
    m_connect->apply(
        {texts.payoutsConnectAccount(), payoutIcon("link.svg"),
         m_connecting ? std::function<void()>() : [this] { openPayoutAccountOnboarding(); },
         std::nullopt, false});
    m_connectSpinner->setVisible(m_connecting);
    const TextStyle caption = T::sectionCaption(this);
    m_requestTitle->setStyle(caption);
    m_historyTitle->setStyle(caption);
    renderForm(overview);
    renderHistory(overview);
}

void PayoutRequestsScreen::renderForm(const PayoutsOverview& overview)
{
    const AppLocalizations& texts = l10n();
    const bool can = canRequestPayout(overview);
    // The field's current config is read back and only label, hint and error are replaced, so its
    // other settings stay as they were.
    AuthTextField::Config amount = m_amount->config();
    amount.label = texts.payoutsAmountLabel();
    amount.hintText = overview.balance.availableText;
    amount.errorText = m_amountError;
    m_amount->apply(std::move(amount));
    m_amount->setEnabled(can);
    m_notesLabel->setStyle(TextStyle(T::textSecondary(this), 13, 500));
    m_notes->setEnabled(can);
    // The fade is on only while requests are not allowed, dimming the fields to half opacity.
    m_fieldsFade->setEnabled(!can);
    // The button has no action when requesting is not allowed or a request is in flight;
    // m_submitting is also handed over as the last value.
    m_submit->apply({texts.payoutsSubmitRequest(), icon("send.svg"),
                     can && !m_submitting ? std::function<void()>([this] { submitRequest(); })
                                          : std::function<void()>(),
                     m_submitting});
    std::optional<QString> hint;
    QColor hintColour = T::textSecondary(this);
    // A missing payout account takes precedence over a pending request; with neither, the hint is
    // hidden.
    if (payoutAccountMissing(overview)) {
        hint = texts.payoutsStripeConnectRequired();
        hintColour = T::amber;
    } else if (overview.hasPendingRequest()) {
        hint = texts.payoutsPendingRequestHint();
    }
    m_formHint->setVisible(hint.has_value());
    m_formHint->setText(hint.value_or(QString()));
    m_formHint->setStyle(TextStyle(hintColour, 13, 500));
}

void PayoutRequestsScreen::renderHistory(const PayoutsOverview& overview)
{
    const AppLocalizations& texts = l10n();
    m_emptyHistory->setVisible(overview.requests.isEmpty());
    m_emptyHistoryText->setStyle(TextStyle(T::textSecondary(this), 14, 400));
    // Rows are kept and updated in place; only extra ones are added or removed.
    const auto wanted = static_cast<std::size_t>(overview.requests.size());
    // Surplus rows are deleted from the end: with 3 rows and 1 request, rows 2 and then 1 are
    // deleted and row 0 is kept.
    while (m_rows.size() > wanted) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        // A slot whose row no longer exists is refilled; the new row is always appended at the end
        // of the history box's layout.
        if (i >= m_rows.size() || !m_rows[i]) {
            auto* row = new PayoutHistoryRow;
            m_historyBox->layout()->addWidget(row);
            if (i < m_rows.size())
                m_rows[i] = row;
            else
                m_rows.emplace_back(row);
        }
        // i > 0 asks for the divider above every row except the first.
        m_rows[i]->apply(overview.requests.at(static_cast<qsizetype>(i)), texts, i > 0);
    }
}

} // namespace velmo
