/*
 * Draws the full-screen brand splash: a brand-blue fill, the mark centred, and a spinning ring
 * under it. The static geometry helpers serve both painting and repaint requests: markRect centres
 * a column made of the mark's height, the gap and the spinner's side, and spinnerRect hangs the
 * spinner under the mark. A looping QVariantAnimation supplies the arc's angle. It is started on
 * show only while animations are enabled and stopped on hide, and each of its values repaints only
 * the spinner's square.
 */
#include "ui/screens/entry/brand_splash_loader.h"

#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"
#include "ui/widgets/velmo_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace velmo {

namespace {

// The picture is a wide mark: the icon above the product name.
constexpr double kMarkAspect = 0.62;
// One full turn of the arc; the animation below repeats it without end.
constexpr int kSpinPeriodMs = 1100;

// The mark: our icon in a rounded square above the product name, all in white on the blue.
void paintMark(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The icon takes 56% of the mark's height, the gap under it 6% and the name the remaining 38%.
    // For a mark 340 wide and 210.8 high, the icon is about 118 square with corners of about 28.
    const double iconSide = rect.height() * 0.56;
    const QRectF icon(rect.center().x() - iconSide / 2, rect.top(), iconSide, iconSide);
    QPainterPath clip;
    clip.addRoundedRect(icon, iconSide * 0.24, iconSide * 0.24);
    // The clip gives the icon its rounded corners. Clipping is turned off before the faint outline
    // is stroked along the same path, so the outline is drawn whole.
    painter.setClipPath(clip);
    VelmoIcon::paint(painter, icon);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 70), std::max(1.0, iconSide * 0.02)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);

    QFont font = painter.font();
    // The max keeps the pixel size at 1 or more when the rect is tiny.
    font.setPixelSize(std::max(1, static_cast<int>(rect.height() * 0.26)));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The name fills the space from just under the icon to the mark's bottom. In the 210.8-high
    // example it starts about 12.6 below the icon and is about 80 high.
    const QRectF name(rect.left(), icon.bottom() + rect.height() * 0.06, rect.width(),
                      rect.bottom() - icon.bottom() - rect.height() * 0.06);
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignVCenter, VelmoLogo::productName());
    painter.restore();
}

} // namespace

BrandSplashLoader::BrandSplashLoader(QWidget* parent)
    : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("brandSplashLoader"));
    // paintEvent fills every pixel with the blue, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(kSpinPeriodMs);
    // A loop count of -1 repeats until stop().
    m_spin->setLoopCount(-1);
    // Each animation step repaints only the spinner's aligned square; the mark is left as it is.
    connect(m_spin, &QVariantAnimation::valueChanged, this,
            [this] { update(spinnerRect(size()).toAlignedRect()); });
}

double BrandSplashLoader::markWidth(double screenWidth)
{
    // A 400-wide screen gives 232; 300 gives 174, raised to 220; 800 gives 464, lowered to 340.
    return std::clamp(screenWidth * 0.58, 220.0, 340.0);
}

double BrandSplashLoader::markHeight(double width)
{
    return width * kMarkAspect;
}

QRectF BrandSplashLoader::markRect(const QSizeF& size)
{
    const double width = markWidth(size.width());
    const double height = markHeight(width);
    // The mark, the gap and the spinner are centred as one column. At width 340 the column is
    // 210.8 + 28 + 44 = 282.8 high, so on an 800-high screen it starts at 258.6.
    const double column = height + gap + spinnerSide;
    const double top = (size.height() - column) / 2;
    return {(size.width() - width) / 2, top, width, height};
}

QRectF BrandSplashLoader::spinnerRect(const QSizeF& size)
{
    const QRectF mark = markRect(size);
    return {(size.width() - spinnerSide) / 2, mark.bottom() + gap, spinnerSide, spinnerSide};
}

void BrandSplashLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without animations the spinner stands still, so pictures and tests see one frame.
    if (UiMotion::animationsEnabled())
        m_spin->start();
}

void BrandSplashLoader::hideEvent(QHideEvent* event)
{
    // Stopped while hidden, the animation does not drive repaints. The next show starts it again
    // from its start value.
    m_spin->stop();
    QWidget::hideEvent(event);
}

void BrandSplashLoader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), PremiumUiTokens::brandBlue);
    paintMark(painter, markRect(size()));

    const QRectF spinner = spinnerRect(size());
    // The ring, 3 wide, inside the 44 square.
    QColor ring = Qt::white;
    ring.setAlphaF(0.28);
    painter.setPen(QPen(ring, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(spinner.adjusted(1.5, 1.5, -1.5, -1.5));

    // The indeterminate indicator, 36 square with its 3.5 stroke inside.
    const QRectF indicator = QRectF(spinner.center() - QPointF(18, 18), QSizeF(36, 36))
                                 .adjusted(1.75, 1.75, -1.75, -1.75);
    painter.setPen(QPen(QColor(255, 255, 255, 0x59), 3.5));
    painter.drawEllipse(indicator);
    // A stopped animation, whether hidden or with animations off, draws the arc at angle 0.
    const double angle =
        m_spin->state() == QAbstractAnimation::Running ? m_spin->currentValue().toDouble() : 0.0;
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock.
    painter.drawArc(indicator, static_cast<int>((90 - angle) * 16), -100 * 16);
}

} // namespace velmo
