/*
 * Shows the pending app notices as cards inside a settings scaffold, with a spinner before the
 * first read and an empty state when none are pending. Each card shows one AppNotificationItem
 * and, when its Got it button is pressed, calls back with the item's kind. The screen then clears
 * that kind's stored flags and reads the list again. refresh loads the pending items from the
 * service in the current language, rebuilds the cards and publishes AppNotificationsChangedEvent.
 * The first read runs after a frame, later reads run on every lifecycle resume through a listener
 * that the destructor removes, and a language change reloads the list because item texts are made
 * at read time.
 */
#include "ui/screens/notifications/notifications_screen.h"

#include "ui/root/repaint_frames.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/events/app_event_bus.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::column;
using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// The tint of an icon's square.
constexpr double kSquareOpacity = 14;

} // namespace

// The Got it button takes the shared label, the item's colour and the callback. The card stores
// only the kind, title and body of the item.
AppNotificationCard::AppNotificationCard(const AppNotificationItem& item, const QString& gotIt,
                                         std::function<void()> onGotIt, QWidget* parent)
    : QWidget(parent), m_kind(item.kind), m_title(new KitText), m_body(new KitText),
      m_gotIt(new AuthTextButton({gotIt, item.color, std::move(onGotIt)}))
{
    setObjectName(QStringLiteral("noticeCard"));
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setStyle(TextStyle(T::textPrimary(this), 15, 600));
    m_title->setText(item.title);
    m_body->setObjectName(QStringLiteral("noticeBody"));
    m_body->setStyle(TextStyle(T::textSecondary(this), 13));
    m_body->setText(item.body);
    m_gotIt->setObjectName(QStringLiteral("noticeGotIt"));

    auto* inner = new QWidget;
    auto* layout = column(inner, 4);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // Icon and square share the item's colour; colourAt with kSquareOpacity makes the square a
    // faint version of it.
    auto* badge = new SettingsIconBadge(
        {UiIcon(item.icon), item.color, colourAt(item.color, kSquareOpacity), 40, 22});
    badge->setObjectName(QStringLiteral("noticeIcon"));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_gotIt);
    layout->addLayout(actions);

    // The whole card is one SettingsPanel around `inner`; the card's own column adds no spacing.
    column(this, 0)->addWidget(new SettingsPanel({inner, QMargins(16, 16, 12, 8)}));
}

QString AppNotificationCard::title() const
{
    return m_title->text();
}

QString AppNotificationCard::body() const
{
    return m_body->text();
}

// A null bus or lifecycle in Parts falls back to the process-wide instance; the service and the
// flag-clearing calls use the same preferences source.
NotificationsScreen::NotificationsScreen(LocalizationHost& localization, Parts parts,
                                         QWidget* parent)
    : QWidget(parent), m_service(parts.preferences), m_preferences(parts.preferences),
      m_bus(parts.bus ? *parts.bus : AppEventBus::instance()),
      m_lifecycle(parts.lifecycle ? *parts.lifecycle : AppLifecycle::instance())
{
    setObjectName(QStringLiteral("notificationsScreen"));

    m_spinner = new QWidget;
    m_spinner->setObjectName(QStringLiteral("noticesLoading"));
    auto* spinnerLayout = column(m_spinner, 0);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new AuthFieldSpinner(T::primaryText), 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("noticesEmpty"));
    m_emptyTitle = new KitText;
    m_emptyTitle->setObjectName(QStringLiteral("allCaughtUp"));
    m_emptyTitle->setStyle(TextStyle(T::textPrimary(this), 17, 600));
    m_emptyTitle->setAlign(KitText::Align::centre);
    m_emptyText = new KitText;
    m_emptyText->setObjectName(QStringLiteral("noPendingNotices"));
    m_emptyText->setStyle(TextStyle(T::textSecondary(this), 14));
    m_emptyText->setAlign(KitText::Align::centre);
    auto* emptyLayout = column(m_empty, 8, QMargins(32, 0, 32, 0));
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(
        new KitIcon(UiIcon(QStringLiteral(":/assets/icons/bell.svg")), 48, T::textTertiary(this)),
        0, Qt::AlignHCenter);
    emptyLayout->addSpacing(8);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);

    m_list = new QWidget;
    column(m_list, 12, QMargins(16, 12, 16, 24));
    m_scroll = clearScrollArea(m_list);
    m_scroll->setObjectName(QStringLiteral("noticesList"));

    auto* body = new QWidget;
    auto* bodyLayout = column(body, 0);
    // All three pages sit in one column with stretch 1, and render keeps exactly one of them
    // visible: spinner while loading, else the empty state or the list depending on whether any
    // notice is pending.
    bodyLayout->addWidget(m_spinner, 1);
    bodyLayout->addWidget(m_empty, 1);
    bodyLayout->addWidget(m_scroll, 1);

    m_scaffold = new PremiumSettingsScaffold({.body = body, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);

    // The listener holds a QPointer, so a resume after the screen is gone does nothing even if
    // removal were missed.
    const QPointer<NotificationsScreen> self(this);
    m_resumeListener = m_lifecycle.addResumedListener([self] {
        if (self)
            self->refresh();
    });
    bindLocalization(*this, localization);
    render();
    // The first read waits until after a frame, so the spinner shown by the render above can be
    // painted before the list is loaded.
    afterFrame(this, [this] { refresh(); });
}

NotificationsScreen::~NotificationsScreen()
{
    // Removes the listener by the id that addResumedListener returned.
    m_lifecycle.removeResumedListener(m_resumeListener);
}

std::vector<AppNotificationCard*> NotificationsScreen::cards() const
{
    std::vector<AppNotificationCard*> shown;
    // Entries whose card has already been destroyed are null through their QPointer and are left
    // out.
    for (const auto& card : m_cards)
        if (card)
            shown.push_back(card);
    return shown;
}

void NotificationsScreen::refresh()
{
    // After the first read m_loading never goes back to true, so the spinner shows only once.
    m_notices = m_service.loadPending(l10n());
    m_loading = false;
    render();
    // The event is published on every read, even when the list did not change.
    m_bus.publish(AppNotificationsChangedEvent());
}

void NotificationsScreen::acknowledge(AppNotificationKind kind)
{
    // Each kind maps to its own clear call on the preferences store. The list is read again
    // afterwards, so the acknowledged card is gone after the rebuild.
    switch (kind) {
    case AppNotificationKind::vpnConnectionFailed:
        AppNotificationCoordinator::clearVpnConnectFailed(m_preferences);
        break;
    case AppNotificationKind::leakDetected:
        AppNotificationCoordinator::clearLeakDetected(m_preferences);
        break;
    case AppNotificationKind::emailVerified:
        AppNotificationCoordinator::clearEmailVerified(m_preferences);
        break;
    }
    refresh();
}

void NotificationsScreen::render()
{
    m_spinner->setVisible(m_loading);
    m_empty->setVisible(!m_loading && m_notices.empty());
    m_scroll->setVisible(!m_loading && !m_notices.empty());

    // The cards are few and change only on a read of the list: built anew each time. A card
    // may be the one whose button is running, so it goes once that is over.
    for (const auto& card : m_cards)
        if (card) {
            // Hidden at once, so the old card leaves the screen even though it is deleted only
            // later.
            card->hide();
            card->deleteLater();
        }
    m_cards.clear();
    // The cast relies on column() having given m_list a QVBoxLayout in the constructor.
    auto* layout = static_cast<QVBoxLayout*>(m_list->layout());
    // Takes out every item, the trailing stretch included. Deleting an item frees only the layout
    // item; the widgets were already hidden and marked for deletion above.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    // While loading or with an empty list, the spinner or the empty state is showing and no cards
    // are built.
    if (m_loading || m_notices.empty())
        return;
    const QString gotIt = l10n().catalogRemovedGotIt();
    for (const AppNotificationItem& notice : m_notices) {
        const AppNotificationKind kind = notice.kind;
        // The kind is captured by value, not the notice, because m_notices is replaced by the next
        // read.
        auto* card = new AppNotificationCard(notice, gotIt, [this, kind] { acknowledge(kind); });
        layout->addWidget(card);
        m_cards.emplace_back(card);
    }
    // The stretch keeps the cards packed at the top of the scroll area.
    layout->addStretch(1);
}

void NotificationsScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.notifications());
    m_emptyTitle->setText(l10n.allCaughtUp());
    m_emptyText->setText(l10n.noPendingNotices());
    // The notices carry their texts in the language they were read in.
    if (!m_loading) {
        // Only after the first read: while loading, the pending first read will use the new
        // language anyway.
        m_notices = m_service.loadPending(l10n);
        render();
    }
}

} // namespace velmo
