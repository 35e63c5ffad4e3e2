/*
 * The support inbox page: it builds every widget once in the constructor, and render() then
 * chooses what shows from the auth state, m_loading, m_error and m_tickets. load() is a coroutine
 * that fetches the list through SupportInboxRequests, stores it and re-renders; opening or
 * creating a ticket runs as a detached task that awaits another screen and folds the result back
 * into m_tickets. Each coroutine checks a QPointer after every await so a screen destroyed
 * meanwhile is not touched. List tiles are reused by position across renders, and retranslate
 * discards them so they are rebuilt with the new language's texts.
 */
#include "ui/settings_kit/kit_parts.h"
#include "ui/screens/support/support_tickets_screen.h"

#include "ui/navigation/root_navigator.h"
#include "ui/premium/premium_layout.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/profile_icons.h"
#include "ui/screens/support/support_ticket_status_badge.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/svg_picture.h"

#include "core/http/roridad_avu_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/support/support_tickets_api_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"

#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::column;
using settings_kit::icon;

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

constexpr double kTileRadius = 16;
constexpr int kTileGap = 10;

// Builds a named KitText with a style and a line cap; the widgets it returns have no parent until
// a layout takes them.
KitText* text(const QString& name, const TextStyle& style, int maxLines = 0)
{
    auto* made = new KitText;
    made->setObjectName(name);
    made->setStyle(style);
    made->setMaxLines(maxLines);
    return made;
}

AuthStateStore& storeOr(AuthStateStore* given)
{
    return given ? *given : AuthStateStore::instance();
}

} // namespace

// Each callable captures its own copy of the shared pointer, so the service lives as long as any
// of the requests does.
SupportInboxRequests
SupportInboxRequests::through(std::shared_ptr<SupportTicketsApiService> service)
{
    SupportInboxRequests requests;
    requests.list = [service] { return service->listTickets(); };
    requests.create = [service](QString subject, QString message) {
        return service->createTicket(std::move(subject), std::move(message));
    };
    requests.ticket = SupportTicketRequests::through(service);
    return requests;
}

SupportInboxRequests SupportInboxRequests::ofAccount()
{
    return through(std::make_shared<SupportTicketsApiService>(
        RoridadAvuClient(AccountAuthService::instance(), HttpClient::create())));
}

// --- List tile ---

SupportTicketListTile::SupportTicketListTile(const SupportTicketSummary& ticket,
                                             const AppLocalizations& l10n,
                                             std::function<void()> onTap, QWidget* parent)
    : InkSurface(parent, kTileRadius),
      m_title(text(QStringLiteral("title"), TextStyle(T::textPrimary(this), 15, 700), 2)),
      m_badge(new SupportTicketStatusBadge({}, l10n)),
      m_number(text(QStringLiteral("ticketNumber"), TextStyle(T::textTertiary(this), 12, 500))),
      m_preview(text(QStringLiteral("preview"), TextStyle(T::textSecondary(this), 13), 2)),
      m_meta(text(QStringLiteral("meta"), TextStyle(T::textTertiary(this), 12)))
{
    // The constructor only builds the layout; every text, the badge's status and the visibilities
    // come from the apply call at its end.
    setObjectName(QStringLiteral("supportTicketTile"));
    m_title->setOwnTextDirection(true);
    m_preview->setOwnTextDirection(true);
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SettingsIconBadge({icon("support_agent.svg"), T::textPrimary(this)}), 0,
                   Qt::AlignTop);
    auto* texts = new QWidget;
    auto* lines = column(texts, 4);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(m_title, 1);
    head->addWidget(m_badge, 0, Qt::AlignTop);
    lines->addLayout(head);
    lines->addWidget(m_number);
    lines->addWidget(m_preview);
    lines->addWidget(m_meta);
    row->addWidget(texts, 1);
    auto* chevron = new KitIcon(UiIcon::chevronRight(), 20, T::textTertiary(this));
    chevron->setMirroredInRtl(true);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // The same apply serves construction and reuse, so renderTickets can refresh an existing tile
    // in place.
    apply(ticket, l10n);
}

void SupportTicketListTile::apply(const SupportTicketSummary& ticket, const AppLocalizations& l10n)
{
    // A blank subject falls back to the localized generic ticket label.
    const QString subject = ticket.subject.trimmed();
    m_title->setText(subject.isEmpty() ? l10n.supportTicket() : subject);
    m_badge->apply(
        supportShownStatus(ticket.isClosed, ticket.isAwaitingUserResponse(), ticket.status), l10n);
    const QString number = ticket.ticketNumber.trimmed();
    m_number->setText(number);
    // An empty number, preview or meta line is hidden, so no blank row or spacing is left in the
    // column.
    m_number->setVisible(!number.isEmpty());
    const std::optional<QString> preview = messagePreview(ticket);
    m_preview->setText(preview.value_or(QString()));
    m_preview->setVisible(preview.has_value());
    const std::optional<QString> meta = metaLabel(ticket, l10n);
    m_meta->setText(meta.value_or(QString()));
    m_meta->setVisible(meta.has_value());
}

std::optional<QString> SupportTicketListTile::metaLabel(const SupportTicketSummary& ticket,
                                                        const AppLocalizations& l10n)
{
    // An open ticket shows only its last change time, or nothing without one; a closed ticket
    // prefers closedAt, then updatedAt, and with neither shows the plain localized "Closed".
    if (!ticket.isClosed) {
        if (!ticket.updatedAt)
            return std::nullopt;
        return supportTimeText(ticket.updatedAt, l10n);
    }
    const std::optional<QDateTime> time = ticket.closedAt ? ticket.closedAt : ticket.updatedAt;
    if (!time)
        return l10n.supportStatusClosed();
    return l10n.supportTicketClosedAt(supportTimeText(time, l10n));
}

std::optional<QString> SupportTicketListTile::messagePreview(const SupportTicketSummary& ticket)
{
    if (!ticket.lastMessage)
        return std::nullopt;
    const QString body = ticket.lastMessage->body.trimmed();
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

void SupportTicketListTile::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before the base class paints, since Qt allows one
        // active painter per widget at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        T::settingsPanelDecoration(this, kTileRadius).paint(painter, QRectF(rect()));
    }
    InkSurface::paintEvent(event);
}

// --- Screen ---

SupportTicketsScreen::SupportTicketsScreen(LocalizationHost& localization,
                                           std::optional<QString> message,
                                           SupportInboxRequests requests, Parts parts,
                                           QWidget* parent)
    : QWidget(parent), m_localization(localization), m_message(std::move(message)),
      m_requests(std::move(requests)), m_authState(storeOr(parts.authState))
{
    setObjectName(QStringLiteral("supportTicketsScreen"));
    m_refresh = new AuthIconButton({});
    m_refresh->setObjectName(QStringLiteral("supportRefresh"));
    // F5 goes through refresh, so it obeys the same guard against overlapping loads as the bar
    // button.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    QObject::connect(f5, &QShortcut::activated, this, [this] { refresh(); });

    m_signInBanner = new SettingsInfoBanner({});
    m_signInBanner->setObjectName(QStringLiteral("supportSignInBanner"));

    // The new-ticket panel.
    m_heroTitle = text(QStringLiteral("heroTitle"), TextStyle(T::textPrimary(this), 16, 700));
    m_heroHint = text(QStringLiteral("heroHint"), TextStyle(T::textSecondary(this), 13));
    m_newTicket = new SettingsPrimaryButton({});
    m_newTicket->setObjectName(QStringLiteral("supportNewTicket"));
    auto* hero = new QWidget;
    auto* heroColumn = column(hero, 12);
    auto* heroHead = new QHBoxLayout;
    heroHead->setSpacing(12);
    heroHead->addWidget(new SettingsIconBadge({icon("support_agent.svg"), T::yellowAccent}), 0,
                        Qt::AlignTop);
    auto* heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(4);
    heroTexts->addWidget(m_heroTitle);
    heroTexts->addWidget(m_heroHint);
    heroHead->addLayout(heroTexts, 1);
    heroColumn->addLayout(heroHead);
    heroColumn->addWidget(m_newTicket);
    auto* heroPanel = new SettingsPanel({hero, QMargins(16, 16, 16, 16)});
    heroPanel->setObjectName(QStringLiteral("supportNewTicketPanel"));

    // The ticket area: one of spinner, error, empty state or list.
    m_spinner = new QWidget;
    // The spinner gets 32 px above and below so the ticket area keeps some height while loading.
    auto* spinnerLayout = column(m_spinner, 0, QMargins(0, 32, 0, 32));
    spinnerLayout->addWidget(new AuthFieldSpinner(T::textPrimary(this)), 0, Qt::AlignHCenter);

    m_errorBox = new QWidget;
    m_errorBanner = new SettingsInfoBanner({});
    m_errorBanner->setObjectName(QStringLiteral("supportTicketsError"));
    m_retry = new SettingsOutlinedButton({});
    m_retry->setObjectName(QStringLiteral("supportRetry"));
    auto* errorLayout = column(m_errorBox, 12);
    errorLayout->addWidget(m_errorBanner);
    errorLayout->addWidget(m_retry);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("supportNoTickets"));
    m_emptyTitle = text(QStringLiteral("emptyTitle"), TextStyle(T::textPrimary(this), 16, 700));
    m_emptyTitle->setAlign(KitText::Align::centre);
    m_emptyHint = text(QStringLiteral("emptyHint"), TextStyle(T::textSecondary(this), 13));
    m_emptyHint->setAlign(KitText::Align::centre);
    m_emptyNewTicket = new SettingsOutlinedButton({});
    m_emptyNewTicket->setObjectName(QStringLiteral("supportEmptyNewTicket"));
    auto* emptyLayout = column(m_empty, 10, QMargins(8, 24, 8, 8));
    emptyLayout->addWidget(
        new SvgPicture(QStringLiteral(":/assets/onboarding/mascot/sleepy.svg"), 72), 0,
        Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addSpacing(6);
    emptyLayout->addWidget(m_emptyNewTicket);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("supportTicketList"));
    m_listLayout = column(m_list, kTileGap);

    // Everything below the sign-in banner lives in one widget, so render can hide the whole
    // signed-in part with a single call.
    m_signedInBody = new QWidget;
    auto* signedIn = column(m_signedInBody, 20);
    signedIn->addWidget(heroPanel);
    signedIn->addWidget(m_spinner);
    signedIn->addWidget(m_errorBox);
    signedIn->addWidget(m_empty);
    signedIn->addWidget(m_list);

    auto* content = new QWidget;
    auto* contentLayout = column(content, 0, QMargins(16, 12, 16, 24));
    contentLayout->addWidget(m_signInBanner);
    contentLayout->addWidget(m_signedInBody);
    contentLayout->addStretch(1);
    QScrollArea* scroll = clearScrollArea(content);

    m_scaffold = new PremiumSettingsScaffold(
        {.body = scroll, .actions = {m_refresh}, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);

    // The listener captures this, which is why the destructor removes it; signing in or out
    // re-renders at once.
    m_authListener = m_authState.addListener([this] { render(); });
    bindLocalization(*this, localization);
    // The first load starts here; m_loading starts true, so any render before it already shows the
    // spinner.
    reload();
    openPrefillAfterFirstFrame();
}

SupportTicketsScreen::~SupportTicketsScreen()
{
    m_authState.removeListener(m_authListener);
}

bool SupportTicketsScreen::signedIn() const
{
    return m_authState.isAccountSignedIn();
}

std::optional<QString> SupportTicketsScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    // The failure picks its own text, with the generic load failure message as the fallback.
    return m_error->text(l10n(), l10n().supportLoadFailed());
}

CaptionLabel* SupportTicketsScreen::sectionLabel() const
{
    // m_section is a QPointer, so this yields null once the caption has been deleted.
    return static_cast<CaptionLabel*>(m_section.data());
}

std::vector<SupportTicketListTile*> SupportTicketsScreen::tiles() const
{
    // Tiles deleted elsewhere leave null QPointers in m_tiles; they are skipped here.
    std::vector<SupportTicketListTile*> shown;
    for (const auto& tile : m_tiles)
        if (tile)
            shown.push_back(tile);
    return shown;
}

void SupportTicketsScreen::reload()
{
    // Unlike refresh, this starts a load unconditionally; the constructor and the retry button
    // call it directly.
    startDetached(load(), QStringLiteral("support inbox load"));
}

void SupportTicketsScreen::refresh()
{
    // A second load at once could end first and be overwritten by the older answer.
    if (m_loading || !signedIn())
        return;
    reload();
}

QCoro::Task<void> SupportTicketsScreen::load()
{
    // The screen can be destroyed while the request is awaited; self turns null then, and nothing
    // after the await may use members.
    QPointer<SupportTicketsScreen> self(this);
    m_loading = true;
    m_error.reset();
    render();
    // The callable is copied into the coroutine frame, so it stays alive even if the screen goes
    // away mid-request.
    const auto request = m_requests.list;
    std::optional<QList<SupportTicketSummary>> answer;
    std::exception_ptr failure;
    // A throwing request leaves answer empty and keeps the exception, so both failure kinds take
    // the same error path below.
    try {
        answer = co_await request();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loading = false;
    if (!answer) {
        // The tickets loaded before stay.
        m_error = SupportFailure::of(failure);
        render();
        co_return;
    }
    // Success replaces the whole list; the error was already cleared when the load began.
    m_tickets = std::move(*answer);
    render();
    startDetached(AnalyticsService::supportInboxOpen(static_cast<int>(m_tickets.size())),
                  QStringLiteral("support analytics"));
}

void SupportTicketsScreen::openTicket(const SupportTicketSummary& ticket)
{
    startDetached(AnalyticsService::supportTicketOpen(ticket.status),
                  QStringLiteral("support analytics"));
    startDetached(runTicket(ticket.ticketNumber), QStringLiteral("support ticket"));
}

QCoro::Task<void> SupportTicketsScreen::runTicket(QString ticketNumber)
{
    QPointer<SupportTicketsScreen> self(this);
    // The detail screen yields the ticket's latest summary when it is left, or none.
    const std::optional<SupportTicketSummary> left = co_await SupportTicketDetailScreen::open(
        std::move(ticketNumber), m_localization, m_requests.ticket);
    if (self)
        applyTicketUpdate(left);
}

void SupportTicketsScreen::applyTicketUpdate(const std::optional<SupportTicketSummary>& ticket)
{
    // Only an existing row with the same ticket number is replaced, and only the first match; an
    // unknown ticket is ignored, not inserted.
    if (!ticket)
        return;
    for (qsizetype i = 0; i < m_tickets.size(); ++i) {
        if (m_tickets.at(i).ticketNumber == ticket->ticketNumber) {
            QList<SupportTicketSummary> updated = m_tickets;
            updated[i] = *ticket;
            m_tickets = std::move(updated);
            render();
            return;
        }
    }
}

void SupportTicketsScreen::openCreate(std::optional<QString> prefill)
{
    startDetached(runCreate(std::move(prefill)), QStringLiteral("support new ticket"));
}

QCoro::Task<void> SupportTicketsScreen::runCreate(std::optional<QString> prefill)
{
    QPointer<SupportTicketsScreen> self(this);
    const std::optional<SupportTicketDetail> created =
        co_await showSupportTicketCreateSheet(VpnProfileSheetContext::over(m_localization),
                                              m_requests.create, prefill.value_or(QString()));
    // A cancelled sheet or a destroyed screen ends the flow with no analytics and no reload.
    if (!created || !self)
        co_return;
    startDetached(AnalyticsService::supportTicketCreate(), QStringLiteral("support analytics"));
    // The list is reloaded before the new ticket opens, so it is already present when the detail
    // screen returns its update.
    co_await load();
    if (!self)
        co_return;
    co_await runTicket(created->ticketNumber);
}

void SupportTicketsScreen::openPrefillAfterFirstFrame()
{
    afterFrame(this, [this] {
        // A blank message leaves m_prefillOpened false, so a later non-blank "message" property
        // can still open the sheet.
        if (m_prefillOpened || !m_message || m_message->trimmed().isEmpty())
            return;
        m_prefillOpened = true;
        openCreate(*m_message);
    });
}

bool SupportTicketsScreen::event(QEvent* event)
{
    // The home screen's navigation hands the message over as a property of the page, set
    // once the page is built.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "message") {
        const QVariant given = property("message");
        // Only a string property counts, and only before the sheet has opened once.
        if (given.typeId() == QMetaType::QString && !m_prefillOpened) {
            m_message = given.toString();
            openPrefillAfterFirstFrame();
        }
    }
    return QWidget::event(event);
}

void SupportTicketsScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.support());
    m_refresh->apply({profile_icons::refresh(), m_scaffold->foreground(), l10n.refresh(),
                      [this] { refresh(); }});
    m_signInBanner->apply({l10n.supportSanctumRequired(), UiIcon::infoOutline(), T::amber, false});
    m_heroTitle->setText(l10n.contactSupportTitle());
    m_heroHint->setText(l10n.supportNewTicketHint());
    m_newTicket->apply({l10n.newSupportTicket(), icon("add.svg"), [this] { openCreate(); }});
    m_retry->apply({l10n.retry(), icon("refresh.svg"), [this] { reload(); }});
    m_emptyTitle->setText(l10n.supportNoTickets());
    m_emptyHint->setText(l10n.supportEmptyTicketsHint());
    m_emptyNewTicket->apply({l10n.newSupportTicket(), icon("add.svg"), [this] { openCreate(); }});
    // The section label and the tiles carry texts of the language too.
    qDeleteAll(tiles());
    m_tiles.clear();
    delete m_section;
    render();
}

void SupportTicketsScreen::render()
{
    const bool account = signedIn();
    m_signInBanner->setVisible(!account);
    m_signedInBody->setVisible(account);
    m_refresh->setVisible(account);
    m_spinner->setVisible(m_loading);
    // While loading, a stale error is hidden, so the area shows only the spinner; the error
    // returns if the load fails again.
    const std::optional<QString> error = m_loading ? std::nullopt : errorText();
    m_errorBox->setVisible(error.has_value());
    if (error)
        m_errorBanner->apply({*error, icon("error_outline.svg"), T::destructiveRed, false});
    // The empty state and the list show only when neither loading nor an error is shown; the list
    // is refreshed only then.
    const bool showList = !m_loading && !error;
    m_empty->setVisible(showList && m_tickets.isEmpty());
    m_list->setVisible(showList && !m_tickets.isEmpty());
    if (showList)
        renderTickets();
}

void SupportTicketsScreen::renderTickets()
{
    const AppLocalizations& texts = l10n();
    // The caption carries the ticket count, so it is rebuilt on every render; the old one is
    // deleted and the new one inserted at index 0, above the tiles.
    CaptionLabel* caption = PremiumLayout::sectionLabel(
        this, texts.supportTicketsSection(), LocalizedFormat::count(texts, m_tickets.size()));
    caption->setObjectName(QStringLiteral("supportTicketsSection"));
    delete m_section;
    m_section = caption;
    m_listLayout->insertWidget(0, caption);

    // Surplus tiles are dropped from the end when the list has shrunk, e.g. five tiles for three
    // tickets deletes the last two.
    while (m_tiles.size() > static_cast<std::size_t>(m_tickets.size())) {
        delete m_tiles.back();
        m_tiles.pop_back();
    }
    for (qsizetype i = 0; i < m_tickets.size(); ++i) {
        const SupportTicketSummary& ticket = m_tickets.at(i);
        if (static_cast<std::size_t>(i) < m_tiles.size() && m_tiles[i]) {
            m_tiles[i]->apply(ticket, texts);
            continue;
        }
        // The tap opens whatever row sits at this place when it comes.
        auto* tile = new SupportTicketListTile(ticket, texts, [this, i] {
            // The index bound check keeps a tap from reading past a list that shrank after the
            // tile was made.
            if (i < m_tickets.size())
                openTicket(m_tickets.at(i));
        });
        m_listLayout->addWidget(tile);
        m_tiles.emplace_back(tile);
    }
}

} // namespace velmo
