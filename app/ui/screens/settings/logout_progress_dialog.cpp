/*
 * Shows the modal sign-out card: a spinner row, a title and a subtitle on a rounded card whose
 * fill is a blurred, darkened copy of the pages beneath it. show() opens a new card through the
 * overlay host behind a barrier that a tap cannot dismiss. dismiss() closes every card it finds by
 * object name. The backdrop is captured when the card is shown and on each resize while it is
 * visible, and paintEvent draws it under a translucent surface colour with a yellow outline.
 */
#include "ui/screens/settings/logout_progress_dialog.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"

#include "l10n/app_localizations.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// The fixed width and sizeHint both use this value, so the height is always measured for exactly
// 300 pixels.
constexpr int kCardWidth = 300;
constexpr double kCardRadius = 20;
constexpr int kRingSide = 42;
// Shared by the barrier colour and the darkening of the backdrop, so the copy on the card matches
// the dimmed page around it.
constexpr double kBarrierPercent = 55;

KitText* centredText(const char* name)
{
    auto* text = new KitText;
    text->setObjectName(QString::fromLatin1(name));
    text->setAlign(KitText::Align::centre);
    return text;
}

} // namespace

LogoutProgressDialog::LogoutProgressDialog(LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_title(centredText("logoutProgressTitle")),
      m_subtitle(centredText("logoutProgressSubtitle"))
{
    setObjectName(QStringLiteral("logoutProgressDialog"));
    setFixedWidth(kCardWidth);
    m_title->setStyle(TextStyle(T::textPrimary(this), 17, 700));
    m_subtitle->setStyle(TextStyle(T::textSecondary(this), 13, 400, 0, 1.35));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 26);
    layout->setSpacing(0);
    layout->addWidget(tapDialogSpinnerRow(kRingSide));
    layout->addSpacing(14);
    layout->addWidget(m_title);
    layout->addSpacing(6);
    layout->addWidget(m_subtitle);
    bindLocalization(*this, localization);
}

QCoro::Task<void> LogoutProgressDialog::show(OverlayHost& overlays, LocalizationHost& localization)
{
    OverlayOptions options;
    // The sign-out closes the card itself, so a tap on the barrier must not.
    options.barrierDismissible = false;
    options.barrierColour = blackAt(kBarrierPercent);
    options.route = QString::fromLatin1(route);
    // Suspends until the overlay is closed; the new card is handed to the host without a parent.
    co_await overlays.open(new LogoutProgressDialog(localization), options);
}

void LogoutProgressDialog::dismiss(OverlayHost& overlays)
{
    // By name: without Q_OBJECT a typed search would take any widget.
    for (QWidget* dialog : overlays.findChildren<QWidget*>(QStringLiteral("logoutProgressDialog")))
        overlays.close(dialog);
}

QSize LogoutProgressDialog::sizeHint() const
{
    // The height is asked for at the fixed width so the wrapped subtitle fits.
    return {kCardWidth, layout()->heightForWidth(kCardWidth)};
}

void LogoutProgressDialog::retranslate(const AppLocalizations& l10n)
{
    m_title->setText(l10n.signingOut());
    m_subtitle->setText(l10n.signingOutSubtitle());
}

void LogoutProgressDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the one-pixel border on pixel centres so the widget's edge does
    // not clip it.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.save();
    // Clipping to the path gives the backdrop image the card's rounded corners.
    painter.setClipPath(card);
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
    // The surface colour at 82 over the blur lets the page show faintly through the card.
    painter.fillPath(card, colourAt(T::surfaceFor(this), 82));
    // Restoring drops the clip so the outline below is drawn in full.
    painter.restore();
    painter.setPen(QPen(colourAt(T::yellowAccent, 45), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
}

void LogoutProgressDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshBackdrop();
}

void LogoutProgressDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes before the first show are skipped, since showEvent captures the backdrop then.
    if (isVisible())
        refreshBackdrop();
}

void LogoutProgressDialog::refreshBackdrop()
{
    // Cleared first so that any early return leaves a plain card instead of a stale copy.
    m_backdrop = QImage();
    RootNavigator* pages = RootNavigator::current();
    // No capture when the pages are hidden, when the card has no size, or when the two are in
    // different windows, where mapping one's position onto the other would be meaningless.
    if (!pages || !pages->isVisible() || size().isEmpty() || pages->window() != window())
        return;
    // The card's rectangle in the pages' own coordinates.
    const QRect under(pages->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
    // A quarter-size copy blurs in a sixteenth of the time and looks the same scaled up.
    QImage small = pages->grab(under)
                       .toImage()
                       .scaled(std::max(1, under.width() / 4), std::max(1, under.height() / 4),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 4 on the quarter-size copy spreads over about 16 pixels once it is scaled back. A
    // 300×120 card grabs a 75×30 copy, and max(1, …) keeps a tiny card from scaling to zero width
    // or height.
    stackBlur(small, 4);
    QPainter darken(&small);
    // Darkened by the barrier's percentage so the card's edge meets the dimmed overlay without a
    // visible seam.
    darken.fillRect(small.rect(), blackAt(kBarrierPercent));
    darken.end();
    // Scaled back up to the card's full size, and the smooth transform hides the low resolution.
    m_backdrop = small.scaled(under.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace velmo
