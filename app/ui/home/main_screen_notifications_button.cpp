/*
 * Draws the home header's bell button and keeps a cached count of pending notices that decides
 * whether a dot is painted over it. The constructor resolves the event bus and lifecycle, falling
 * back to the process-wide instances. It registers a resume listener and a bus subscription, then
 * counts once. Every later trigger goes through recount, which asks a fresh notifications service
 * for the count and repaints only when the count changed. The destructor unregisters the resume
 * listener.
 */
#include "ui/home/main_screen_notifications_button.h"

#include "core/events/app_event_bus.h"
#include "core/services/notices/app_notifications_service.h"
#include "platform/app_lifecycle.h"
#include "ui/root/app_context.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QPainter>

namespace velmo {

namespace {

const QColor kDotColour{0xFFE19213u};
const QColor kDarkRing{0xFF101012u};
constexpr double kDotSize = 9;
constexpr double kDotInset = 6;
constexpr double kRingWidth = 1.5;

// True for exactly four event types, after which the pending count may differ; any other bus event
// is ignored, so unrelated traffic costs no recount.
bool changesNotices(const AppEvent& event)
{
    return dynamic_cast<const AppNotificationsChangedEvent*>(&event) ||
           dynamic_cast<const VpnLeakDetectedEvent*>(&event) ||
           dynamic_cast<const VpnTunnelSessionExpiredEvent*>(&event) ||
           dynamic_cast<const VpnConnectionCompletedEvent*>(&event);
}

} // namespace

MainScreenNotificationsButton::MainScreenNotificationsButton(QColor iconColour,
                                                             NotificationsBellSources sources,
                                                             QWidget* parent)
    : HeaderActionButton(
          {UiIcon(QStringLiteral(":/assets/icons/bell.svg")),
           iconColour,
           [this] {
               // m_sources.bus is read when the button is tapped, so a null bus in the sources has
               // already been replaced by the constructor body.
               m_sources.bus->publish(NavigationRequestEvent(
                   QStringLiteral("notifications"),
                   {{QStringLiteral("source"), QStringLiteral("main_screen_header")}}));
           },
           {},
           nullptr},
          parent),
      m_sources(std::move(sources)),
      m_lifecycle(m_sources.lifecycle ? *m_sources.lifecycle : AppLifecycle::instance())
{
    setObjectName(QStringLiteral("homeBell"));
    // The fallback must be in place before the subscribe call below; m_lifecycle was already
    // resolved in the initializer list.
    if (!m_sources.bus)
        m_sources.bus = &AppEventBus::instance();
    // The returned id is kept so the destructor can unregister this listener, which captures this.
    m_resumeListener = m_lifecycle.addResumedListener([this] { recount(); });
    m_events = m_sources.bus->subscribe([this](const AppEvent& event) {
        if (changesNotices(event))
            recount();
    });
    // First count, so the dot is right before any event arrives or the button is shown.
    recount();
}

MainScreenNotificationsButton::~MainScreenNotificationsButton()
{
    m_lifecycle.removeResumedListener(m_resumeListener);
}

int MainScreenNotificationsButton::countPending() const
{
    LocalizationHost* localization = m_sources.localization;
    // Without an explicit localization host, the live AppContext's is used; with neither, the
    // count is 0 and no dot is drawn.
    if (!localization) {
        AppContext* context = AppContext::current();
        if (!context)
            return 0;
        localization = &context->localization();
    }
    // A new service object is built over the configured preferences source on each call, and the
    // count is taken with the current localized texts.
    return AppNotificationsService(m_sources.preferences).pendingCount(localization->l10n());
}

void MainScreenNotificationsButton::recount()
{
    const int pending = countPending();
    // An unchanged count skips update(), so repeated events cause no repaint.
    if (pending == m_pending)
        return;
    m_pending = pending;
    update();
}

void MainScreenNotificationsButton::paintEvent(QPaintEvent* event)
{
    // The base button is painted first, so the dot lands over the icon.
    HeaderActionButton::paintEvent(event);
    if (!showsDot())
        return;
    // Worked example: on a 40 px wide button the dot's rect starts at x = 40 - 9 - 6 = 25 and y =
    // 6, and it is 9 by 9.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dot keeps to the top right corner in either direction, as the bell's picture does.
    const QRectF dot(width() - kDotSize - kDotInset, kDotInset, kDotSize, kDotSize);
    painter.setPen(QPen(PremiumUiTokens::isDark(this) ? kDarkRing : QColor(Qt::white), kRingWidth));
    painter.setBrush(kDotColour);
    painter.drawEllipse(dot);
}

void MainScreenNotificationsButton::showEvent(QShowEvent* event)
{
    HeaderActionButton::showEvent(event);
    // Counting again on every show picks up changes made while the button was hidden.
    recount();
}

} // namespace velmo
