/*
 * Runs the referrals settings screen: the signed-out, loading, error and list states, creating,
 * archiving and restoring codes, sharing the link, and opening payouts. The service calls arrive
 * as a bundle of three asynchronous functions. Each task sets a busy flag and renders, awaits its
 * call, and stops if the screen has been destroyed; otherwise it updates the state and renders
 * again. render() shows at most one of the four state boxes and rebuilds the whole scroll content
 * from the current overview. The creation row is built once and moved into each new content, so
 * text typed into it survives. The constructor registers auth and resume listeners, and the
 * destructor removes them.
 */
#include "ui/screens/referrals/referrals_settings_screen.h"

#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/referrals/referrals_program_widgets.h"
#include "ui/settings_kit/icon_busy_button.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/http/roridad_avu_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/account/referrals_api_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/dialog_share_service.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace velmo {

using settings_kit::column;
using settings_kit::icon;

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// The same monospace family is used for the code input and for the codes in each row, so a typed
// code looks like a saved one.
const QString kMonospace = SettingsStatRow::monospaceFamily;

// An empty family leaves the style's default font.
KitText* text(const QString& content, const TextStyle& style, const QString& family = {})
{
    auto* label = new KitText;
    label->setText(content);
    label->setStyle(style, family);
    return label;
}

// The yellow add button of the creation row, and the spinner of a row being toggled.
using BusySquare = settings_kit::IconBusyButton;

// The small green dot of an activity row.
class Dot : public QWidget {
public:
    // The dot has a fixed 8×8 size, and its colour is fixed at construction.
    explicit Dot(QColor colour, QWidget* parent = nullptr) : QWidget(parent), m_colour(colour)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// The default padding is 14 px horizontally and 12 px vertically; the creation panel passes a
// tighter padding.
QWidget* panel(QWidget* child, QMargins padding = QMargins(14, 12, 14, 12))
{
    return new SettingsPanel({child, padding});
}

} // namespace

// Each lambda holds its own copy of the shared pointer, so the service stays alive as long as any
// copy of these requests. A call in progress also holds it, because load keeps a local copy of the
// function.
ReferralsRequests ReferralsRequests::through(std::shared_ptr<ReferralsApiService> service)
{
    ReferralsRequests requests;
    requests.load = [service] { return service->getReferrals(); };
    requests.create = [service](QString code) {
        return service->createReferralCode(std::move(code));
    };
    requests.toggle = [service](qint64 id, bool isActive) {
        return service->toggleReferralCode(id, isActive);
    };
    return requests;
}

// Each call creates a new service over the account's auth service and a new HTTP client, so
// screens built this way share no client.
ReferralsRequests ReferralsRequests::ofAccount()
{
    return through(std::make_shared<ReferralsApiService>(
        RoridadAvuClient(AccountAuthService::instance(), HttpClient::create())));
}

// An injected auth store, lifecycle or clock is used when given; otherwise the process-wide one is
// used. The listeners are registered and the first load starts only after every widget exists,
// because render touches all of them.
ReferralsSettingsScreen::ReferralsSettingsScreen(LocalizationHost& localization,
                                                 ReferralsRequests requests, Parts parts,
                                                 QWidget* parent)
    : QWidget(parent), m_requests(std::move(requests)), m_localization(localization),
      m_authState(parts.authState ? *parts.authState : AuthStateStore::instance()),
      m_lifecycle(parts.lifecycle ? *parts.lifecycle : AppLifecycle::instance()),
      m_share(parts.share), m_timings(parts.timings),
      m_creationLock(parts.clock ? *parts.clock : Clock::system())
{
    setObjectName(QStringLiteral("referralsSettingsScreen"));

    m_signedOutBox = new QWidget;
    m_signedOutBanner = new SettingsInfoBanner({});
    m_signedOutBanner->setObjectName(QStringLiteral("referralsSignedOutBanner"));
    column(m_signedOutBox, 0, QMargins(16, 16, 16, 16))->addWidget(m_signedOutBanner);
    static_cast<QVBoxLayout*>(m_signedOutBox->layout())->addStretch(1);

    m_spinnerBox = new QWidget;
    m_spinnerBox->setObjectName(QStringLiteral("referralsSpinner"));
    // The spinner is set with no label, no action and the busy flag, and stays that way. The
    // stretches above and below centre it vertically.
    auto* spinner = new BusySquare({}, 40, false);
    spinner->set({}, {}, true);
    auto* spinnerLayout = column(m_spinnerBox, 0);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);

    m_errorBox = new QWidget;
    m_errorBanner = new SettingsInfoBanner({});
    m_errorBanner->setObjectName(QStringLiteral("referralsLoadError"));
    m_retry = new SettingsOutlinedButton({});
    m_retry->setObjectName(QStringLiteral("referralsRetry"));
    auto* errorLayout = column(m_errorBox, 12, QMargins(16, 16, 16, 16));
    errorLayout->addWidget(m_errorBanner);
    errorLayout->addWidget(m_retry);
    errorLayout->addStretch(1);

    // The creation row outlives every render, so what is typed stays.
    m_creationRow = new QWidget(this);
    // Parented to the screen and hidden until buildCodesSection places it in a panel. Because its
    // parent is the screen, deleting old content never deletes it.
    m_creationRow->hide();
    m_codeInput = new QLineEdit;
    m_codeInput->setObjectName(QStringLiteral("referralsCodeInput"));
    QFont mono(kMonospace);
    mono.setPixelSize(15);
    m_codeInput->setFont(mono);
    m_codeInput->setInputMethodHints(Qt::ImhPreferUppercase);
    m_codeInput->setMinimumHeight(40);
    auto* add = new BusySquare(icon("add.svg"), 44, true, PremiumUiTokens::radiusButton);
    add->setObjectName(QStringLiteral("referralsCreateCode"));
    m_createButton = add;
    auto* creation = new QHBoxLayout(m_creationRow);
    creation->setContentsMargins(0, 0, 0, 0);
    creation->setSpacing(10);
    creation->addWidget(m_codeInput, 1);
    creation->addWidget(m_createButton, 0);

    auto* body = new QWidget;
    auto* bodyLayout = column(body, 0);
    m_scroll = clearScrollArea(new QWidget);
    m_scroll->setObjectName(QStringLiteral("referralsList"));
    // Both the list viewport and the error box are watched for wheel events, so pull-to-reload
    // works both on the list and after a failed load.
    m_scroll->viewport()->installEventFilter(this);
    m_errorBox->installEventFilter(this);
    // All four states have equal stretch in one column. Signed-out, loading, error and content
    // exclude each other, so render shows at most one.
    for (QWidget* state :
         {m_signedOutBox, m_spinnerBox, m_errorBox, static_cast<QWidget*>(m_scroll)})
        bodyLayout->addWidget(state, 1);

    m_scaffold = new PremiumSettingsScaffold({.body = body, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);

    // A sign-in change only re-renders, while a return to the foreground reloads with the spinner.
    m_authListener = m_authState.addListener([this] { render(); });
    m_resumeListener = m_lifecycle.addResumedListener([this] { reload(); });
    bindLocalization(*this, localization);
    startDetached(AnalyticsService::logEvent(QStringLiteral("referrals_open"), {}),
                  QStringLiteral("referrals analytics"));
    reload();
}

ReferralsSettingsScreen::~ReferralsSettingsScreen()
{
    // Removing both listeners keeps their callbacks from reaching a destroyed screen.
    m_authState.removeListener(m_authListener);
    m_lifecycle.removeResumedListener(m_resumeListener);
}

bool ReferralsSettingsScreen::isRateLimited() const
{
    // The lock counts only while it reports more than zero remaining time; a lock with nothing to
    // report does not block creation.
    const auto left = m_creationLock.remaining();
    return left && left->count() > 0;
}

bool ReferralsSettingsScreen::showsProgramHero() const
{
    return m_authState.isAccountSignedIn() && !m_loading && !m_loadError && m_overview &&
           ReferralsProgramHero::shouldShow(m_overview->program);
}

bool ReferralsSettingsScreen::canCreateMore() const
{
    // The top-level flag wins, then the codes summary's flag. Before any overview, or when neither
    // flag exists, creation is allowed.
    if (!m_overview)
        return true;
    if (m_overview->canCreateMore)
        return *m_overview->canCreateMore;
    if (m_overview->codes)
        return m_overview->codes->canCreateMore;
    return true;
}

void ReferralsSettingsScreen::reload()
{
    // This is a non-silent load, so the spinner replaces the list until the answer arrives.
    startDetached(load(false), QStringLiteral("referrals load"));
}

QString ReferralsSettingsScreen::failureText(std::exception_ptr error,
                                             const QString& fallback) const
{
    try {
        // The exception is rethrown to sort it. The service's 64-bit limit and retry-after values
        // are clamped into int before formatting, so 5000000000 becomes INT_MAX. Any other
        // exception gives the fallback text.
        std::rethrow_exception(error);
    } catch (const ReferralsApiException& refused) {
        const auto narrow = [](std::optional<qint64> value) -> std::optional<int> {
            if (!value)
                return std::nullopt;
            return int(std::clamp<qint64>(*value, INT_MIN, INT_MAX));
        };
        return UserFacingErrors::referrals(l10n(), narrow(refused.limit()), refused.errorCode(),
                                           fallback, refused.message(),
                                           narrow(refused.retryAfterSeconds()));
    } catch (...) {
        return fallback;
    }
}

// A silent load keeps the current view on screen; a normal one clears the error and shows the
// spinner first. The guarded pointer detects a screen destroyed during the await, and the task
// then returns without touching any member.
QCoro::Task<void> ReferralsSettingsScreen::load(bool silent)
{
    QPointer<ReferralsSettingsScreen> self(this);
    if (!silent) {
        m_loading = true;
        m_loadError.reset();
        render();
    }
    // The request is copied into the coroutine frame, so the function, and the service it holds,
    // outlive the await even if the screen dies.
    const auto request = m_requests.load;
    std::optional<ReferralsOverview> answer;
    std::exception_ptr failure;
    try {
        answer = co_await request();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loading = false;
    if (answer) {
        m_overview = std::move(answer);
    } else {
        // On failure the stale overview is dropped, so the error box shows instead of old content.
        m_overview.reset();
        m_loadError = failureText(failure, l10n().referralsLoadFailed());
    }
    render();
}

void ReferralsSettingsScreen::createCode()
{
    // Returns silently while a creation is running, during a rate limit or at the cap. render also
    // disables the input in these cases.
    if (m_creating || isRateLimited() || !canCreateMore())
        return;
    // Surrounding spaces are trimmed, so "  SPRING " is sent as "SPRING"; a code that is all
    // spaces shows the required-field snack instead.
    const QString code = m_codeInput->text().trimmed();
    if (code.isEmpty()) {
        showSnack(l10n().requiredField());
        return;
    }
    startDetached(create(code), QStringLiteral("referral code creation"));
}

QCoro::Task<void> ReferralsSettingsScreen::create(QString code)
{
    QPointer<ReferralsSettingsScreen> self(this);
    // Setting the flag before the first render shows the add button's busy state for the whole
    // request.
    m_creating = true;
    render();
    const auto request = m_requests.create;
    std::exception_ptr failure;
    try {
        co_await request(code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_creating = false;
    // On success the input is cleared and a silent reload follows, so the new code and updated
    // counts appear without a spinner.
    if (!failure) {
        m_codeInput->clear();
        startDetached(AnalyticsService::logEvent(QStringLiteral("referral_code_create"), {}),
                      QStringLiteral("referrals analytics"));
        showSnack(l10n().referralsCreateCodeSuccess());
        render();
        co_await load(true);
        co_return;
    }
    bool limitReached = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ReferralsApiException& refused) {
        const QString errorCode = refused.errorCode().value_or(QString()).toLower();
        // The error code is lower-cased before comparison. Either that code or an HTTP 429 status
        // starts the lock, but only if the service sent a positive wait.
        if (errorCode == QLatin1String("rate_limited") || refused.statusCode() == 429)
            applyRateLimit(refused.retryAfterSeconds());
        limitReached = errorCode == QLatin1String("referral_code_limit_reached");
    } catch (...) {
    }
    showSnack(failureText(failure, l10n().referralsCreateCodeFailed()));
    render();
    // Once the service reports the cap, a silent reload fetches the new counts so the cap banner
    // can replace the creation row.
    if (limitReached)
        co_await load(true);
}

void ReferralsSettingsScreen::applyRateLimit(std::optional<qint64> retryAfterSeconds)
{
    // A missing wait, or one of zero or less, starts no lock. Otherwise the wait is clamped
    // between 1 s and the longest lock, so with a longest of 300 s, a reported 900 locks for 300.
    if (!retryAfterSeconds || *retryAfterSeconds <= 0)
        return;
    const qint64 seconds =
        std::clamp<qint64>(*retryAfterSeconds, 1, m_timings.longestCreationLock.count());
    // The lock's callback checks the lock again instead of assuming it has expired.
    m_creationLock.start(std::chrono::seconds(seconds), [this] { followCreationLock(); });
    render();
}

void ReferralsSettingsScreen::followCreationLock()
{
    // Called before the lock's end, it waits on for what is left.
    if (isRateLimited())
        m_creationLock.start(*m_creationLock.remaining(), [this] { followCreationLock(); });
    else
        m_creationLock.stop();
    // Rendering here re-enables the input and the add button once the lock is over.
    render();
}

void ReferralsSettingsScreen::toggleCode(qint64 id, bool wantActive)
{
    // Only one code can be toggled at a time; presses on other rows are ignored until the current
    // toggle finishes.
    if (m_togglingCodeId)
        return;
    startDetached(toggle(id, wantActive), QStringLiteral("referral code toggle"));
}

QCoro::Task<void> ReferralsSettingsScreen::toggle(qint64 id, bool wantActive)
{
    QPointer<ReferralsSettingsScreen> self(this);
    // The id marks which row shows a spinner in place of its action button while the request runs.
    m_togglingCodeId = id;
    render();
    const auto request = m_requests.toggle;
    std::optional<ReferralCodeItem> updated;
    std::exception_ptr failure;
    try {
        updated = co_await request(id, wantActive);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // The returned item is applied to the overview at once, so the row moves between the
        // active and archived groups before the reload finishes.
        if (updated && m_overview) {
            m_overview = m_overview->withUpdatedCodeItem(*updated);
            render();
        }
        co_await load(true);
        // The silent load awaited above can outlast the screen, so the guarded pointer is checked
        // again before using members.
        if (!self)
            co_return;
        const std::optional<ReferralCodeItem> now =
            m_overview ? m_overview->codeItemById(id) : std::nullopt;
        // Success is judged by the reloaded state, not by the call's result. The snack reports
        // success only if the code is still present with the requested state; otherwise it reports
        // a failed toggle.
        if (now && now->isActive == wantActive) {
            startDetached(AnalyticsService::logEvent(QStringLiteral("referral_code_toggle"),
                                                     {{QStringLiteral("active"), wantActive}}),
                          QStringLiteral("referrals analytics"));
            showSnack(wantActive ? l10n().referralsRestoreCodeSuccess()
                                 : l10n().referralsArchiveCodeSuccess());
        } else {
            showSnack(l10n().referralsToggleCodeFailed());
        }
    } else {
        bool locked = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ReferralsApiException& refused) {
            // For a locked starter code, a silent reload runs before the snack, so the row's lock
            // hint and disabled archive button match the service.
            locked = refused.errorCode().value_or(QString()).toLower() ==
                     QLatin1String("referral_bootstrap_code_locked");
        } catch (...) {
        }
        if (locked) {
            co_await load(true);
            if (!self)
                co_return;
        }
        showSnack(failureText(failure, l10n().referralsToggleCodeFailed()));
    }
    // Every path that reaches the end clears the id, so the row's action button comes back and
    // other toggles are accepted again.
    m_togglingCodeId.reset();
    render();
}

void ReferralsSettingsScreen::copyValue(const QString& value, const QString& label,
                                        const std::optional<QString>& channel)
{
    // An empty value is neither copied nor announced. Only link copies pass a channel, so only
    // they are logged as a share.
    if (value.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(value);
    if (channel)
        startDetached(AnalyticsService::referralLinkShare(*channel),
                      QStringLiteral("referrals analytics"));
    showSnack(l10n().copiedLabel(label));
}

void ReferralsSettingsScreen::shareLink()
{
    if (!m_overview)
        return;
    const QString link = m_overview->shareableLink().value_or(QString());
    if (link.isEmpty())
        return;
    ShareService* share = m_share;
    // Assigning the new service destroys the one made by the previous share, and the member keeps
    // the new one alive after this call returns.
    if (!share) {
        // Made at each share, so that the dialog speaks the language now in force.
        m_ownShare = std::make_unique<DialogShareService>(DialogShareService::Texts{
            l10n().shareReferralLink(), l10n().copy(),
            l10n().copiedLabel(l10n().referralLinkLabel()), l10n().email(), l10n().close()});
        share = m_ownShare.get();
    }
    share->share(m_overview->shareMessage(), l10n().referrals());
    startDetached(AnalyticsService::referralLinkShare(QStringLiteral("share_sheet")),
                  QStringLiteral("referrals analytics"));
}

void ReferralsSettingsScreen::openPayouts()
{
    // Without a current navigator, the press does nothing.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->pushNamed(QString::fromLatin1(payoutsRouteName));
}

void ReferralsSettingsScreen::showSnack(const QString& message) const
{
    if (SnackHost* snacks = SnackHost::current())
        snacks->showText(message);
}

void ReferralsSettingsScreen::retranslate(const AppLocalizations& l10n)
{
    Q_UNUSED(l10n);
    // Every text is read from l10n() inside render, so re-rendering is enough to switch the
    // language.
    render();
}

bool ReferralsSettingsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The list can always be pulled: a wheel turned up at its top reloads it.
    if (event->type() == QEvent::Wheel &&
        (watched == m_scroll->viewport() || watched == m_errorBox)) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The touchpad's pixel delta is used when present, otherwise the wheel's angle delta. A
        // positive value means scrolling up.
        const int up =
            wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        // The error box has no scroll position, so it always counts as being at the top.
        const bool atTop = watched == m_errorBox || m_scroll->verticalScrollBar()->value() == 0;
        // Upward steps at the top add up until they reach pullDistance. With a distance of 240,
        // two 120-unit wheel notches reload, and the second notch is consumed. Any other wheel
        // event, or a wheel event during loading, resets the count.
        if (atTop && up > 0 && !m_loading) {
            m_pullAccumulated += up;
            if (m_pullAccumulated >= pullDistance) {
                m_pullAccumulated = 0;
                reload();
                return true;
            }
        } else {
            m_pullAccumulated = 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReferralsSettingsScreen::render()
{
    const AppLocalizations& texts = l10n();
    const bool signedIn = m_authState.isAccountSignedIn();
    const bool hero = showsProgramHero();
    // The bar turns yellow with on-yellow text only while the hero is shown, so the bar and the
    // hero form one yellow block.
    PremiumSettingsScaffold::Config bar = m_scaffold->config();
    bar.title = texts.referrals();
    bar.backgroundColor = hero ? std::optional(T::yellowAccent) : std::nullopt;
    bar.foregroundColor = hero ? std::optional(T::onYellowText) : std::nullopt;
    m_scaffold->apply(bar);

    // Banners and buttons are reapplied on every render so their text follows the current
    // language.
    m_signedOutBanner->apply({.message = texts.referralsSanctumRequired(),
                              .icon = UiIcon::infoOutline(),
                              .color = T::amber});
    m_errorBanner->apply({.message = m_loadError.value_or(QString()),
                          .icon = icon("error_outline.svg"),
                          .color = T::destructiveRed});
    m_retry->apply(
        {.label = texts.retry(), .icon = icon("refresh.svg"), .onPressed = [this] { reload(); }});
    m_codeInput->setPlaceholderText(texts.referralsNewCodeHint());
    // Input is closed while creating, while locked, and at the cap.
    const bool creationOpen = !m_creating && !isRateLimited() && canCreateMore();
    m_codeInput->setEnabled(creationOpen);
    // The button keeps its callback while creating, so it can show its busy state; createCode's
    // own guard then ignores the press.
    static_cast<BusySquare*>(m_createButton)
        ->set(texts.referralsCreateCode(),
              creationOpen || m_creating ? std::function<void()>([this] { createCode(); })
                                         : std::function<void()>(),
              m_creating);

    m_signedOutBox->setVisible(!signedIn);
    m_spinnerBox->setVisible(signedIn && m_loading);
    m_errorBox->setVisible(signedIn && !m_loading && m_loadError.has_value());
    const bool content = signedIn && !m_loading && !m_loadError && m_overview;
    m_scroll->setVisible(content);
    if (!content)
        return;
    // The scroll offset is saved before the swap and restored after it, so a re-render does not
    // jump to the top; the scroll bar clamps it if the new content is shorter.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The creation row is taken back before the old content is scheduled for deletion; otherwise
    // it would be deleted along with that content, losing the typed code.
    m_creationRow->setParent(this);
    m_creationRow->hide();
    // Later: a render may run inside a click of a button of the old content.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    QWidget* next = buildContent();
    next->setAutoFillBackground(false);
    m_scroll->setWidget(next);
    m_content = next;
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Requires an overview; render only calls it when one exists. A programme that has not started
// gets only the hero, the stats, the onboarding panel, a pending note and a retry button, and
// returns early.
QWidget* ReferralsSettingsScreen::buildContent()
{
    const AppLocalizations& texts = l10n();
    const ReferralsOverview& overview = *m_overview;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("referralsContent"));
    auto* outer = column(content, 0);
    if (ReferralsProgramHero::shouldShow(overview.program))
        outer->addWidget(new ReferralsProgramHero(overview.program, texts));
    auto* sections = new QWidget;
    auto* list = column(sections, 12, QMargins(16, 12, 16, 24));
    outer->addWidget(sections);
    list->addWidget(new ReferralsStatsRow(overview.stats, texts));

    if (!overview.hasStarted) {
        auto* onboarding = new QWidget;
        auto* onboardingLayout = column(onboarding, 6);
        onboardingLayout->addWidget(text(texts.referralsOnboardingTitle(), T::rowTitle()));
        onboardingLayout->addWidget(text(texts.referralsOnboardingBody(), T::rowSubtitle(this)));
        auto* onboardingPanel = panel(onboarding);
        onboardingPanel->setObjectName(QStringLiteral("referralsOnboarding"));
        list->addWidget(onboardingPanel);
        auto* pending = new SettingsInfoBanner(
            {texts.referralsSetupPendingHint(), icon("refresh.svg"), T::amber});
        pending->setObjectName(QStringLiteral("referralsSetupPending"));
        list->addWidget(pending);
        auto* retry = new SettingsOutlinedButton({.label = texts.retry(),
                                                  .icon = icon("refresh.svg"),
                                                  .onPressed = [this] { reload(); }});
        retry->setObjectName(QStringLiteral("referralsNotStartedRetry"));
        list->addWidget(retry);
        list->addStretch(1);
        return content;
    }

    // The link section appears only when the overview yields a non-empty link.
    const QString link = overview.shareableLink().value_or(QString());
    if (!link.isEmpty()) {
        list->addWidget(new ReferralsSectionHeader(texts.shareReferralLink()));
        list->addWidget(new ShareCopyRow(
            link,
            [this, link] { copyValue(link, l10n().referralLinkLabel(), QStringLiteral("copy")); },
            texts.copyReferralLink(), referral_icons::share(), texts.shareReferralLink(),
            [this] { shareLink(); }));
    }
    if (overview.hasArchivedCodesOnly()) {
        auto* hint = new SettingsInfoBanner(
            {texts.referralsNoActiveCodeHint(), UiIcon::infoOutline(), T::amber});
        hint->setObjectName(QStringLiteral("referralsNoActiveCode"));
        list->addWidget(hint);
    }
    // The payout banner appears when the payout is eligible or when its available amount is known.
    if (overview.payout.eligible || overview.payout.availableMinor)
        list->addWidget(new ReferralsPayoutBanner(
            overview.payout, overview.currency, [this] { openPayouts(); }, texts));
    // The codes section is shown only when the overview includes a codes summary.
    if (overview.codes)
        buildCodesSection(*overview.codes, list);

    if (!overview.recentActivity.isEmpty()) {
        list->addWidget(new ReferralsSectionHeader(texts.referralsRecentActivity()));
        auto* items = new QWidget;
        auto* itemsLayout = column(items, 12);
        // Only the first items up to the cap are shown, so twelve items with a cap of five show
        // the first five.
        const auto shown = std::min<qsizetype>(overview.recentActivity.size(), recentActivityShown);
        for (qsizetype index = 0; index < shown; ++index) {
            const ReferralActivityItem& item = overview.recentActivity.at(index);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("referralsActivityItem"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(10);
            rowLayout->addWidget(new Dot(T::green), 0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(2);
            lines->addWidget(text(item.label, T::rowTitle().withSize(14)));
            // The detail and time lines are each added only when present and non-empty, so a row
            // can be a label alone.
            for (const auto& extra : {item.detail, item.at})
                if (extra && !extra->isEmpty())
                    lines->addWidget(text(*extra, T::rowSubtitle(this)));
            rowLayout->addLayout(lines, 1);
            itemsLayout->addWidget(row);
        }
        list->addWidget(panel(items));
    }
    list->addStretch(1);
    return content;
}

void ReferralsSettingsScreen::buildCodesSection(const ReferralCodesSummary& codes,
                                                QVBoxLayout* into)
{
    const AppLocalizations& texts = l10n();
    // The trailing text shows usage as total against max from the summary.
    into->addWidget(new ReferralsSectionHeader(texts.referralsCreateCodeTitle(),
                                               texts.referralsCodesUsage(codes.total, codes.max)));
    // The creation panel wraps the same creation row on every render, so typed text stays; at the
    // cap, a banner naming the maximum takes its place.
    if (canCreateMore()) {
        QWidget* creation = panel(m_creationRow, QMargins(12, 10, 12, 10));
        creation->setObjectName(QStringLiteral("referralsCreationPanel"));
        m_creationRow->show();
        into->addWidget(creation);
    } else {
        auto* cap = new SettingsInfoBanner(
            {texts.referralsAtCapBanner(codes.max), UiIcon::infoOutline(), T::amber});
        cap->setObjectName(QStringLiteral("referralsAtCap"));
        into->addWidget(cap);
    }
    // An empty group adds nothing, not even its header. Dividers go between rows, never before the
    // first.
    const auto group = [&](const QString& title, const QList<ReferralCodeItem>& items,
                           bool archived, const char* name) {
        if (items.isEmpty())
            return;
        into->addWidget(new ReferralsSectionHeader(title));
        auto* rows = new QWidget;
        rows->setObjectName(QString::fromLatin1(name));
        auto* rowsLayout = column(rows, 10);
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (index > 0)
                rowsLayout->addWidget(new SettingsDivider);
            rowsLayout->addWidget(codeRow(items.at(index), archived));
        }
        into->addWidget(panel(rows));
    };
    group(texts.referralsActiveCodesTitle(), codes.activeItems(), false, "referralsActiveCodes");
    group(texts.referralsArchivedCodesTitle(), codes.archivedItems(), true,
          "referralsArchivedCodes");
}

// The row's object name carries the code id, so each row can be found by its id.
QWidget* ReferralsSettingsScreen::codeRow(const ReferralCodeItem& item, bool archivedRow)
{
    const AppLocalizations& texts = l10n();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("referralCode_") + QString::number(item.id));
    auto* rowLayout = column(row, 6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* code = text(item.code, TextStyle{T::textPrimary(this), 15, 600}, kMonospace);
    code->setMaxLines(1);
    code->setObjectName(QStringLiteral("code"));
    top->addWidget(code, 1, Qt::AlignVCenter);
    if (item.isBootstrap) {
        auto* starter = new StatusChip({texts.referralsBootstrapCodeBadge(), T::yellowAccent});
        starter->setObjectName(QStringLiteral("bootstrapBadge"));
        top->addWidget(starter, 0, Qt::AlignVCenter);
    }
    if (archivedRow) {
        auto* archived = new StatusChip({texts.referralsArchivedCodeBadge(), T::tertiaryText});
        archived->setObjectName(QStringLiteral("archivedBadge"));
        top->addWidget(archived, 0, Qt::AlignVCenter);
    }
    const QString value = item.code;
    auto* copy = new CodeActionButton(
        UiIcon::copy(), texts.referralCodeLabel(),
        [this, value] { copyValue(value, l10n().referralCodeLabel()); }, true);
    copy->setObjectName(QStringLiteral("copy"));
    top->addWidget(copy);
    const qint64 id = item.id;
    // The row being toggled shows a spinner of the same size as the action button, so the row does
    // not shift. Archived rows offer restore. Active rows offer archive, disabled when the code
    // cannot be archived.
    if (m_togglingCodeId == id) {
        auto* spinner = new BusySquare({}, CodeActionButton::side, false, 10.0);
        spinner->setObjectName(QStringLiteral("toggling"));
        spinner->set({}, {}, true);
        top->addWidget(spinner);
    } else if (archivedRow) {
        auto* restore = new CodeActionButton(
            referral_icons::unarchive(), texts.referralsRestoreCode(),
            [this, id] { toggleCode(id, true); }, true);
        restore->setObjectName(QStringLiteral("restore"));
        top->addWidget(restore);
    } else {
        auto* archive = new CodeActionButton(
            referral_icons::archive(), texts.referralsArchiveCode(),
            [this, id] { toggleCode(id, false); }, item.canArchive);
        archive->setObjectName(QStringLiteral("archive"));
        top->addWidget(archive);
    }
    rowLayout->addLayout(top);
    std::optional<QString> hint;
    QColor hintColour = T::textSecondary(this);
    if (archivedRow) {
        hint = texts.referralsArchivedCodeHint();
    } else if (!item.canArchive) {
        hintColour = T::amber;
        hint = canCreateMore()    ? texts.referralsArchiveLockedCreateHint()
               : item.isBootstrap ? texts.referralsBootstrapCodeLocked()
                                  : texts.referralsToggleCodeFailed();
    }
    if (hint) {
        auto* note = text(*hint, T::rowSubtitle(this).withColour(hintColour));
        note->setObjectName(QStringLiteral("hint"));
        rowLayout->addWidget(note);
    }
    return row;
}

} // namespace velmo
