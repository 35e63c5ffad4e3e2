/*
 * Shared building blocks of the status screen: icon and text factories, a rotating refresh button,
 * and helpers that open dialogs through the overlay host. openVpnStatusDialog deletes the view
 * itself when no overlay host is left. Otherwise it resolves to the id of the button that closed
 * the dialog. showVpnStatusMessageDialog is a one-button use of it.
 */
#include "ui/screens/vpn_status/vpn_status_parts.h"

#include "l10n/app_localizations.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace velmo {

using settings_kit::KitText;

// A name such as refresh resolves to refresh.svg in the vpn_status icon folder of the resources.
UiIcon vpnStatusIcon(const char* name)
{
    return UiIcon(QStringLiteral(":/assets/icons/vpn_status/") + QLatin1String(name) +
                  QStringLiteral(".svg"));
}

KitText* vpnStatusText(const QString& name, const TextStyle& style, int maxLines)
{
    auto* label = new KitText;
    label->setObjectName(name);
    label->setStyle(style);
    label->setMaxLines(maxLines);
    return label;
}

// The animation writes each step into m_turns and repaints, and turnTo starts it from wherever the
// icon currently is.
VpnStatusRefreshButton::VpnStatusRefreshButton(QWidget* parent)
    : QAbstractButton(parent), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("appBarRefresh"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    m_turn->setEasingCurve(QEasingCurve::OutBack);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_turns = value.toDouble();
        update();
    });
}

void VpnStatusRefreshButton::turnTo(double turns, std::chrono::milliseconds duration)
{
    UiMotion::animate(*m_turn, m_turns, turns, UiMotion::durationMs(duration), [this](qreal value) {
        m_turns = value;
        update();
    });
}

// m_turns counts whole rotations, so 1.5 turns rotate the icon by 540 degrees. Drawing is moved to
// the centre first so the icon spins in place. A disabled button draws the same icon in a faded
// colour.
void VpnStatusRefreshButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor colour =
        isEnabled() ? PremiumUiTokens::primaryText : colourAt(PremiumUiTokens::primaryText, 38);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_turns * 360.0);
    vpnStatusIcon("refresh").paint(painter, QRectF(-12, -12, 24, 24), 22, colour);
}

KitText* vpnStatusDialogText(const QString& name, const QString& text, double size)
{
    return tapDialogText(name, text, size, PremiumUiTokens::textSecondary(nullptr));
}

// Without an overlay host, the view is deleted here and an empty string is returned. Each button
// tap closes the overlay with that button's id, guarded by QPointers in case either side is gone,
// and that id is what the task returns.
QCoro::Task<QString> openVpnStatusDialog(ConnectSurfaceHost host, TapAdapterDialogView* view,
                                         bool barrierDismissible)
{
    const QPointer<OverlayHost> overlays = host.overlays;
    if (!overlays) {
        delete view;
        co_return QString();
    }
    const QPointer<TapAdapterDialogView> shown(view);
    view->onButton = [overlays, shown](const QString& button) {
        if (overlays && shown)
            overlays->close(shown, button);
    };
    OverlayOptions options;
    options.barrierDismissible = barrierDismissible;
    options.route = view->objectName();
    const QVariant closed = co_await overlays->open(view, options);
    co_return closed.toString();
}

QCoro::Task<void> showVpnStatusMessageDialog(ConnectSurfaceHost host, QString name, QString title,
                                             QString text)
{
    // Does nothing once the host is unmounted, so no dialog opens over a screen that has gone.
    if (!host.isMounted())
        co_return;
    TapAdapterDialogView::Config config;
    config.name = std::move(name);
    config.title = std::move(title);
    config.body = {vpnStatusDialogText(QStringLiteral("message"), text)};
    config.buttons = {{QStringLiteral("ok"), host.localization->l10n().ok()}};
    co_await openVpnStatusDialog(host, new TapAdapterDialogView(config));
}

} // namespace velmo
