/*
 * Builds and runs the screen for one support ticket thread. The constructor lays out three stacked
 * states (spinner, error banner and thread content) and starts a load. Every later change goes
 * through render(), which switches between those states and sets the header close action. Once a
 * ticket is loaded, render() calls renderThread() to refresh the header, the bubbles and the
 * in-thread close button. Loading, replying, closing and the review sheet run as detached
 * coroutines; after each await they check a QPointer to the screen before touching state, and they
 * replace m_ticket with the ticket the service returns. Leaving completes m_left with the latest
 * summary, and open() waits on it.
 */
#include "ui/screens/support/support_ticket_detail_screen.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/support/support_request_outcome.h"
#include "ui/screens/support/support_review_sheet.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/screens/support/support_ticket_message_bubble.h"
#include "ui/screens/support/support_ticket_status_badge.h"
#include "ui/settings_kit/icon_busy_button.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/http/roridad_avu_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/support/support_tickets_api_service.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

using settings_kit::column;
using settings_kit::icon;

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Used for the closed-ticket banner and the in-thread close button.
const QColor kSlate{0xFF64748Bu};
// Under this width the header's badge moves below the title.
constexpr int kNarrowHeader = 220;

// A round icon button that turns a spinner while busy.
using RoundIconButton = settings_kit::IconBusyButton;

// A round well with an icon, as the thread header and empty state show.
KitIcon* iconWell(const UiIcon& glyph, int size, QColor colour)
{
    // The caller's layout takes ownership once the icon is added.
    return new KitIcon(glyph, size, colour);
}

} // namespace

SupportTicketRequests
SupportTicketRequests::through(std::shared_ptr<SupportTicketsApiService> service)
{
    // Each lambda captures the shared_ptr by value, so every copy of these requests keeps the
    // service alive. Ids and messages are moved into the service calls.
    SupportTicketRequests requests;
    requests.load = [service](QString id) { return service->getTicket(std::move(id)); };
    requests.reply = [service](QString id, QString message) {
        return service->replyToTicket(std::move(id), std::move(message));
    };
    requests.close = [service](QString id) { return service->closeTicket(std::move(id)); };
    requests.review = [service](QString id, qint64 score, QString comment,
                                std::optional<QString> path) {
        return service->submitReview(std::move(id), score, std::move(comment), std::move(path));
    };
    return requests;
}

SupportTicketRequests SupportTicketRequests::ofAccount()
{
    // Each call builds a new service over a RoridadAvuClient, made from the account auth service
    // and a newly created HTTP client.
    return through(std::make_shared<SupportTicketsApiService>(
        RoridadAvuClient(AccountAuthService::instance(), HttpClient::create())));
}

// A null parts.clock falls back to the system clock, which closedTicketFromResponse uses to stamp
// closes.
SupportTicketDetailScreen::SupportTicketDetailScreen(QString ticketId,
                                                     LocalizationHost& localization,
                                                     SupportTicketRequests requests, Parts parts,
                                                     QWidget* parent)
    : QWidget(parent), m_ticketId(std::move(ticketId)), m_requests(std::move(requests)),
      m_clock(parts.clock ? parts.clock : &Clock::system()), m_localization(localization)
{
    setObjectName(QStringLiteral("supportTicketDetailScreen"));

    // Starts idle. render() later sets its label, handler and busy state, and shows it only while
    // a loaded ticket is open.
    auto* closeAction = new RoundIconButton(icon("check_circle.svg"), 40, false);
    closeAction->setObjectName(QStringLiteral("supportCloseTicketAction"));
    m_closeAction = closeAction;

    // Loading: a centred spinner.
    m_spinnerBox = new QWidget;
    auto* spinnerLayout = column(m_spinnerBox, 0);
    auto* spinner = new RoundIconButton({}, 40, false);
    // An icon-less button that is forced busy serves as the permanent spinner.
    spinner->set({}, {}, true);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);

    // A failed load: the red banner, centred.
    m_errorBox = new QWidget;
    // Starts empty; render() fills it whenever errorText() has a value.
    m_errorBanner = new SettingsInfoBanner({});
    m_errorBanner->setObjectName(QStringLiteral("supportTicketError"));
    auto* errorLayout = column(m_errorBox, 0, QMargins(16, 0, 16, 0));
    errorLayout->addStretch(1);
    errorLayout->addWidget(m_errorBanner);
    errorLayout->addStretch(1);

    // The thread: header, messages, the in-thread close button.
    auto* threadBody = new QWidget;
    auto* thread = column(threadBody, 14, QMargins(16, 12, 16, 16));
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("supportTicketHeader"));
    m_title = new KitText;
    m_title->setOwnTextDirection(true);
    m_title->setObjectName(QStringLiteral("title"));
    m_badge = new SupportTicketStatusBadge({}, localization.l10n());
    m_number = new KitText;
    m_number->setObjectName(QStringLiteral("ticketNumber"));
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(iconWell(icon("support_agent.svg"), 28, T::subtleBorder), 0, Qt::AlignTop);
    m_titles = new QGridLayout;
    m_titles->setContentsMargins(0, 0, 0, 0);
    m_titles->setHorizontalSpacing(8);
    m_titles->setVerticalSpacing(4);
    m_titles->addWidget(m_title, 0, 0);
    m_titles->setColumnStretch(0, 1);
    headerRow->addLayout(m_titles, 1);
    // Runs while the header still has zero width, which counts as wide, so the badge starts beside
    // the title. The event filter re-places it on each header resize.
    placeBadge();
    m_header->installEventFilter(this);
    thread->addWidget(m_header);

    auto* messages = new QWidget;
    // Holds the bubbles that renderThread() appends.
    m_messages = column(messages, 14);
    thread->addWidget(messages);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("supportNoMessages"));
    m_emptyText = new KitText;
    m_emptyText->setAlign(KitText::Align::centre);
    auto* emptyLayout = column(m_empty, 8, QMargins(0, 24, 0, 24));
    emptyLayout->addWidget(iconWell(icon("chat.svg"), 36, T::tertiaryText), 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyText);
    thread->addWidget(m_empty);

    m_closeInThread = new SettingsOutlinedButton({});
    m_closeInThread->setObjectName(QStringLiteral("supportCloseTicketInThread"));
    thread->addWidget(m_closeInThread, 0, Qt::AlignHCenter);
    thread->addStretch(1);
    m_scroll = clearScrollArea(threadBody);
    m_scroll->setObjectName(QStringLiteral("supportTicketThread"));

    // The bottom area: the closed banner or the composer.
    m_closedBanner = new SettingsInfoBanner({});
    m_closedBanner->setObjectName(QStringLiteral("supportTicketClosedBanner"));
    m_composer = new QWidget;
    m_composer->setObjectName(QStringLiteral("supportReplyComposer"));
    m_reply = new SupportTextArea({});
    m_reply->setObjectName(QStringLiteral("supportReplyField"));
    // Re-renders on each edit so the send button gets a handler only while the trimmed text is
    // non-empty.
    m_reply->onChanged = [this] { render(); };
    // Submitting goes through sendReply(), so the same guards as the send button apply.
    m_reply->onSubmit = [this] { sendReply(); };
    auto* send = new RoundIconButton(icon("send.svg"), 46, true);
    send->setObjectName(QStringLiteral("supportSendReply"));
    m_send = send;
    auto* composerRow = new QHBoxLayout(m_composer);
    composerRow->setContentsMargins(0, 0, 0, 0);
    composerRow->setSpacing(10);
    composerRow->addWidget(m_reply, 1, Qt::AlignBottom);
    composerRow->addWidget(m_send, 0, Qt::AlignBottom);
    auto* bottom = new QWidget;
    auto* bottomLayout = column(bottom, 0, QMargins(16, 8, 16, 16));
    bottomLayout->addWidget(m_closedBanner);
    bottomLayout->addWidget(m_composer);

    m_content = new QWidget;
    auto* contentLayout = column(m_content, 0);
    contentLayout->addWidget(m_scroll, 1);
    contentLayout->addWidget(bottom);

    auto* body = new QWidget;
    auto* bodyLayout = column(body, 0);
    // render() shows at most one of these three, because each visibility condition excludes the
    // other two.
    bodyLayout->addWidget(m_spinnerBox, 1);
    bodyLayout->addWidget(m_errorBox, 1);
    bodyLayout->addWidget(m_content, 1);

    m_scaffold = new PremiumSettingsScaffold({.body = body,
                                              .actions = {m_closeAction},
                                              .showBack = true,
                                              .onBack = [this] { popWithResult(); }},
                                             localization);
    column(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
    // load() shows the spinner before its first await.
    startDetached(load(), QStringLiteral("support ticket load"));
}

SupportTicketDetailScreen::~SupportTicketDetailScreen()
{
    // A screen removed some other way than by going back still answers whoever waits; they
    // get a copy and never touch this screen.
    auto left = m_left;
    left.complete(summary());
}

QCoro::Task<std::optional<SupportTicketSummary>>
SupportTicketDetailScreen::open(QString ticketId, LocalizationHost& localization,
                                SupportTicketRequests requests, Parts parts)
{
    // Without a navigator nothing is pushed and the result is none.
    RootNavigator* navigator = RootNavigator::current();
    if (!navigator)
        co_return std::nullopt;
    std::optional<Completer<std::optional<SupportTicketSummary>>> left;
    navigator->push(namedPageRoute(QString::fromLatin1(route), [&] {
        auto* screen =
            new SupportTicketDetailScreen(ticketId, localization, std::move(requests), parts);
        // Filled only if the route builder has run by the time push returns; otherwise open gives
        // none.
        left = screen->left();
        return screen;
    }));
    if (!left)
        co_return std::nullopt;
    // Resumes when popWithResult or the destructor completes the completer.
    co_return co_await left->wait();
}

std::vector<SupportTicketMessageBubble*> SupportTicketDetailScreen::bubbles() const
{
    // Skips entries whose QPointer has gone null, so callers see only live bubbles.
    std::vector<SupportTicketMessageBubble*> shown;
    for (const auto& bubble : m_bubbles)
        if (bubble)
            shown.push_back(bubble);
    return shown;
}

std::optional<SupportTicketSummary> SupportTicketDetailScreen::summary() const
{
    if (!m_ticket)
        return std::nullopt;
    // Built from the current m_ticket, so it includes replies, closes and reviews applied after
    // the load.
    return SupportTicketSummary::fromDetail(*m_ticket);
}

std::optional<QString> SupportTicketDetailScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    // Uses the failure's own text and falls back to the generic load-failed message.
    return m_error->text(l10n(), l10n().supportLoadFailed());
}

void SupportTicketDetailScreen::showSnack(const QString& text) const
{
    // The snack is dropped when no SnackHost is current.
    if (SnackHost* snacks = SnackHost::current())
        snacks->showText(text);
}

QCoro::Task<void> SupportTicketDetailScreen::load()
{
    QPointer<SupportTicketDetailScreen> self(this);
    // Clears any earlier error and shows the spinner before the request runs.
    m_loading = true;
    m_error.reset();
    render();
    // A local copy of the functor, so the running call holds its own.
    const auto request = m_requests.load;
    SupportRequestOutcome outcome = co_await outcomeOf(request(m_ticketId));
    // The screen was destroyed during the await, so no member may be touched.
    if (!self)
        co_return;
    m_loading = false;
    // A failed load keeps any earlier ticket but hides it, because m_error makes render treat the
    // screen as not loaded.
    if (!outcome.ticket) {
        m_error = SupportFailure::of(outcome.failure);
        render();
        co_return;
    }
    m_ticket = std::move(outcome.ticket);
    render();
    // Scrolls after rendering so the new bubbles are part of the layout. The review prompt may
    // then appear once.
    scrollToBottom();
    maybeShowReviewPrompt(*m_ticket);
}

void SupportTicketDetailScreen::sendReply()
{
    const QString text = m_reply->text().trimmed();
    // Returns silently on empty trimmed text, a send in flight, no ticket or a closed ticket.
    // Setting m_sending before the task starts blocks double sends.
    if (text.isEmpty() || m_sending || !m_ticket || m_ticket->isClosed)
        return;
    m_sending = true;
    render();
    startDetached(reply(text), QStringLiteral("support reply"));
}

QCoro::Task<void> SupportTicketDetailScreen::reply(QString text)
{
    QPointer<SupportTicketDetailScreen> self(this);
    const auto request = m_requests.reply;
    SupportRequestOutcome outcome = co_await outcomeOf(request(m_ticketId, text));
    if (!self)
        co_return;
    m_sending = false;
    // On failure the typed text stays in the field and the error appears as a snack, with the
    // reply-failed text as the fallback.
    if (!outcome.ticket) {
        render();
        showSnack(SupportFailure::of(outcome.failure).text(l10n(), l10n().supportReplyFailed()));
        co_return;
    }
    m_ticket = std::move(outcome.ticket);
    // The field is cleared only after the service accepted the reply.
    m_reply->setText({});
    render();
    startDetached(AnalyticsService::supportTicketOpen(m_ticket->status),
                  QStringLiteral("support analytics"));
    scrollToBottom();
}

void SupportTicketDetailScreen::confirmClose()
{
    startDetached(askToClose(), QStringLiteral("support close confirmation"));
}

QCoro::Task<void> SupportTicketDetailScreen::askToClose()
{
    QPointer<SupportTicketDetailScreen> self(this);
    OverlayHost* overlays = OverlayHost::current();
    // Without an overlay host no dialog opens and nothing is closed.
    if (!overlays)
        co_return;
    const AppLocalizations& texts = l10n();
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("supportCloseTicketConfirm");
    config.title = texts.supportCloseTicketConfirmTitle();
    config.body = {tapDialogText(QStringLiteral("body"), texts.supportCloseTicketConfirmBody(), 14,
                                 T::secondaryText)};
    config.buttons = {{QStringLiteral("cancel"), texts.cancel(), false},
                      {QStringLiteral("close"), texts.supportCloseTicket(), true}};
    auto* dialog = new TapAdapterDialogView(std::move(config));
    QPointer<OverlayHost> host(overlays);
    QPointer<TapAdapterDialogView> shown(dialog);
    // Closes through the host with true only for the close button. Both captures are QPointers, so
    // a press after the host or the dialog is gone does nothing.
    dialog->onButton = [host, shown](const QString& button) {
        if (host && shown)
            host->close(shown, button == QLatin1String("close"));
    };
    OverlayOptions options;
    options.route = QStringLiteral("support_close_ticket");
    const QVariant answer = co_await overlays->open(dialog, options);
    // Dismissing the dialog counts as no.
    if (!self || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    co_await closeTicket();
}

QCoro::Task<void> SupportTicketDetailScreen::closeTicket()
{
    // Re-entry guard: a second confirmation while a close is in flight does nothing.
    if (m_closing)
        co_return;
    QPointer<SupportTicketDetailScreen> self(this);
    m_closing = true;
    render();
    const auto request = m_requests.close;
    SupportRequestOutcome outcome = co_await outcomeOf(request(m_ticketId));
    if (!self)
        co_return;
    m_closing = false;
    if (!outcome.ticket) {
        render();
        showSnack(
            SupportFailure::of(outcome.failure).text(l10n(), l10n().supportCloseTicketFailed()));
        co_return;
    }
    // The close answer may leave fields out; closedTicketFromResponse fills them from the loaded
    // ticket.
    m_ticket = closedTicketFromResponse(std::move(*outcome.ticket));
    render();
    startDetached(AnalyticsService::logEvent(QStringLiteral("support_ticket_close")),
                  QStringLiteral("support analytics"));
    scrollToBottom();
    // A close can make the ticket eligible for the review sheet.
    maybeShowReviewPrompt(*m_ticket);
}

// Fills gaps in the close answer from the loaded ticket. An empty number falls back to the loaded
// number, then to the screen's ticket id; an empty subject or message list takes the loaded one.
// Status and isClosed are forced to closed, and a missing closedAt gets m_clock's time in UTC.
// Example: an answer with no number and no messages, over a loaded ticket "T-7" with 3 messages,
// keeps "T-7" and the 3 messages.
SupportTicketDetail
SupportTicketDetailScreen::closedTicketFromResponse(SupportTicketDetail answer) const
{
    SupportTicketDetail closed = answer;
    const SupportTicketDetail loaded = m_ticket.value_or(SupportTicketDetail{});
    if (closed.ticketNumber.isEmpty())
        closed.ticketNumber = loaded.ticketNumber.isEmpty() ? m_ticketId : loaded.ticketNumber;
    if (closed.subject.isEmpty())
        closed.subject = loaded.subject;
    if (closed.messages.isEmpty())
        closed.messages = loaded.messages;
    closed.status = QStringLiteral("closed");
    closed.isClosed = true;
    if (!closed.closedAt)
        closed.closedAt = m_clock->now().toUTC();
    return closed;
}

void SupportTicketDetailScreen::maybeShowReviewPrompt(const SupportTicketDetail& ticket)
{
    const SupportTicketReviewPrompt& prompt = ticket.reviewPrompt;
    // Shows the sheet at most once per screen. The flag is set before the sheet is deferred, so
    // calls from both load and close cannot stack two sheets.
    if (!prompt.eligible || prompt.submitted || m_reviewPromptShown)
        return;
    m_reviewPromptShown = true;
    // Deferred until after the next frame. The ticket is captured by value, so later changes to
    // m_ticket do not affect the sheet.
    afterFrame(this, [this, ticket] {
        startDetached(showReviewSheet(ticket), QStringLiteral("support review sheet"));
    });
}

// The sheet's answer replaces m_ticket. A missing answer or a destroyed screen ends the task with
// no change.
QCoro::Task<void> SupportTicketDetailScreen::showReviewSheet(SupportTicketDetail ticket)
{
    QPointer<SupportTicketDetailScreen> self(this);
    OverlayHost* overlays = OverlayHost::current();
    // Taken before any await, so the sheet gets the host without reading members later.
    LocalizationHost* localization = &m_localization;
    if (!overlays)
        co_return;
    const auto request = m_requests.review;
    const QString ticketId = m_ticketId;
    const std::optional<QString> submitPath = ticket.reviewPrompt.submitPath;
    // Shared between the submit callback, which records the chosen score, and this task, which
    // sends that score to analytics after the sheet returns.
    auto chosen = std::make_shared<qint64>(0);
    // Named, not a temporary of the co_await: GCC 12 destroys some of those twice.
    SupportReviewSheet::Submit submit = [request, ticketId, submitPath, chosen](qint64 score,
                                                                                QString comment) {
        *chosen = score;
        return request(ticketId, score, std::move(comment), submitPath);
    };
    QCoro::Task<std::optional<SupportTicketDetail>> shown =
        showSupportReviewSheet(*overlays, *localization, ticket.reviewPrompt, std::move(submit));
    const std::optional<SupportTicketDetail> answer = co_await std::move(shown);
    if (!answer || !self)
        co_return;
    m_ticket = *answer;
    render();
    startDetached(AnalyticsService::supportTicketReview(static_cast<int>(*chosen)),
                  QStringLiteral("support analytics"));
    showSnack(l10n().supportReviewThanks());
}

// Deferred one frame so the scroll bar's maximum includes newly laid-out bubbles. A duration of
// zero or less jumps straight to the bottom. Otherwise an animation parented to the scroll area
// runs from the current value to the maximum and deletes itself when finished.
void SupportTicketDetailScreen::scrollToBottom()
{
    QPointer<QScrollArea> scroll(m_scroll);
    afterFrame(this, [scroll] {
        // The scroll area may be gone by the time the frame runs.
        if (!scroll)
            return;
        QScrollBar* bar = scroll->verticalScrollBar();
        const int duration = UiMotion::durationMs(scrollDuration);
        if (duration <= 0) {
            bar->setValue(bar->maximum());
            return;
        }
        auto* animation = new QVariantAnimation(scroll);
        animation->setEasingCurve(UiMotion::easeOutCubic());
        QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                         [bar](const QVariant& value) { bar->setValue(value.toInt()); });
        UiMotion::animate(*animation, bar->value(), bar->maximum(), duration,
                          [bar](qreal value) { bar->setValue(static_cast<int>(value)); });
        QObject::connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    });
}

// Completes the result first, so waiters are answered even when no pop follows. It pops only when
// this screen is the navigator's current widget.
void SupportTicketDetailScreen::popWithResult()
{
    m_left.complete(summary());
    RootNavigator* navigator = RootNavigator::current();
    if (navigator && navigator->currentWidget() == this)
        navigator->pop();
}

void SupportTicketDetailScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.supportTicket());
    m_reply->apply({l10n.supportReplyPlaceholder(), 1, 5, std::nullopt});
    m_emptyText->setText(l10n.supportNoMessages());
    // Re-renders so the labels set in render() and renderThread() switch to the new language.
    render();
}

void SupportTicketDetailScreen::render()
{
    const AppLocalizations& texts = l10n();
    // Loaded means no load in flight, no error and a ticket.
    const bool loaded = !m_loading && !m_error && m_ticket;
    m_spinnerBox->setVisible(m_loading);
    m_errorBox->setVisible(!m_loading && m_error);
    m_content->setVisible(loaded);
    if (const auto error = errorText())
        m_errorBanner->apply(
            {*error, icon("error_outline.svg"), PremiumUiTokens::destructiveRed, false});

    const bool open = loaded && !m_ticket->isClosed;
    // The header close action shows only while the ticket is loaded and open, and its busy state
    // follows m_closing.
    m_closeAction->setVisible(open);
    static_cast<RoundIconButton*>(m_closeAction)
        ->set(
            texts.supportCloseTicket(), [this] { confirmClose(); }, m_closing);
    // Until a ticket is shown, the thread and composer keep their earlier contents.
    if (!loaded)
        return;

    renderThread();
    const SupportTicketDetail& ticket = *m_ticket;
    m_closedBanner->setVisible(ticket.isClosed);
    m_composer->setVisible(!ticket.isClosed);
    if (ticket.isClosed) {
        // The date is the local-time short format of the interface language. The generic banner is
        // used when closedAt is missing.
        const QString banner =
            ticket.closedAt
                ? texts.supportTicketClosedAt(
                      QLocale(texts.languageCode())
                          .toString(ticket.closedAt->toLocalTime().date(), QLocale::ShortFormat))
                : texts.supportTicketClosedBanner();
        m_closedBanner->apply({banner, icon("lock.svg"), kSlate, false});
    }
    m_reply->setEnabled(!m_sending);
    // While sending, or while the trimmed text is empty, the send button gets an empty handler.
    const bool canSend = !m_sending && !m_reply->text().trimmed().isEmpty();
    static_cast<RoundIconButton*>(m_send)->set(
        texts.supportReplyPlaceholder(),
        canSend ? std::function<void()>([this] { sendReply(); }) : std::function<void()>(),
        m_sending);
}

void SupportTicketDetailScreen::placeBadge()
{
    // A narrow header puts the badge under the title, at the end.
    const bool narrow = m_header->width() > 0 && m_header->width() < kNarrowHeader;
    // Re-lays only when the narrow state changes, or on the first call while m_narrowHeader is
    // unset.
    if (m_narrowHeader && *m_narrowHeader == narrow)
        return;
    m_narrowHeader = narrow;
    m_titles->removeWidget(m_badge);
    m_titles->removeWidget(m_number);
    if (narrow) {
        // Narrow: the badge takes row 1 across both columns at the trailing edge, and the number
        // moves to row 2.
        m_titles->addWidget(m_badge, 1, 0, 1, 2, Qt::AlignTrailing);
        m_titles->addWidget(m_number, 2, 0, 1, 2);
    } else {
        // Wide: the badge sits in column 1 beside the title, and the number takes row 1.
        m_titles->addWidget(m_badge, 0, 1, Qt::AlignTop);
        m_titles->addWidget(m_number, 1, 0, 1, 2);
    }
}

bool SupportTicketDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only header resizes re-place the badge; every event still passes on to QWidget.
    if (watched == m_header && event->type() == QEvent::Resize)
        placeBadge();
    return QWidget::eventFilter(watched, event);
}

void SupportTicketDetailScreen::renderThread()
{
    const AppLocalizations& texts = l10n();
    // Requires a ticket; render() calls this only once a ticket is loaded.
    const SupportTicketDetail& ticket = *m_ticket;
    const QString subject = ticket.subject.trimmed();
    // An empty or blank subject falls back to the generic ticket title.
    m_title->setText(subject.isEmpty() ? texts.supportTicket() : subject);
    m_title->setStyle(TextStyle(T::textPrimary(this), 17, 700));
    m_badge->apply(
        supportShownStatus(ticket.isClosed, ticket.isAwaitingUserResponse(), ticket.status), texts);
    const QString number = ticket.ticketNumber.trimmed();
    m_number->setText(number);
    m_number->setStyle(TextStyle(T::textTertiary(this), 12, 500));
    m_number->setVisible(!number.isEmpty());
    placeBadge();

    // The bubbles are kept and updated in place; only extra ones are added or removed.
    while (m_bubbles.size() > static_cast<std::size_t>(ticket.messages.size())) {
        // Excess bubbles are deleted from the end, so the remaining indexes still match message
        // positions.
        delete m_bubbles.back();
        m_bubbles.pop_back();
    }
    for (qsizetype i = 0; i < ticket.messages.size(); ++i) {
        const SupportTicketMessage& message = ticket.messages.at(i);
        SupportTicketMessageBubble::Config config{
            message, message.fromStaff ? texts.supportStaffReply() : texts.supportYou(),
            supportTimeText(message.createdAt, texts)};
        // A live bubble already at this index is reconfigured in place.
        if (static_cast<std::size_t>(i) < m_bubbles.size() && m_bubbles[i]) {
            m_bubbles[i]->apply(std::move(config));
            continue;
        }
        auto* bubble = new SupportTicketMessageBubble(std::move(config));
        m_messages->addWidget(bubble);
        m_bubbles.emplace_back(bubble);
    }
    m_empty->setVisible(ticket.messages.isEmpty());
    m_emptyText->setStyle(TextStyle(T::textSecondary(this), 14, 400));

    // Shown only while the ticket awaits the user's response. Its handler is removed while a close
    // is in flight.
    m_closeInThread->setVisible(ticket.isAwaitingUserResponse());
    m_closeInThread->apply({texts.supportCloseTicket(), icon("check_circle.svg"),
                            m_closing ? std::function<void()>() : [this] { confirmClose(); },
                            kSlate, true});
}

} // namespace velmo
