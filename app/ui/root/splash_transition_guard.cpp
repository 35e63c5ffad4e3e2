/*
 * Covers the child widget with a brand-blue SplashCover that starts fully opaque, waits for
 * timings.hold, then animates its opacity to zero over timings.fade and hides it. The guard owns
 * the opacity value and the cover reads it by reference, so each animation step writes m_opacity
 * first and then tells the cover to repaint. The child and the cover are both sized to the guard's
 * whole rect on every resize, with the cover raised above the child.
 */
#include "ui/root/splash_transition_guard.h"

#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace velmo {

class SplashCover : public QWidget {
public:
    // The cover keeps a reference to the opacity, so the value must outlive it; the guard passes
    // its own member and parents the cover to itself.
    SplashCover(const qreal& opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity)
    {
        setObjectName(QStringLiteral("splashCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followOpacity();
    }

    // Fully opaque, the cover hides all below it, so Qt paints nothing underneath: the first
    // frames then draw no text and need no fonts.
    void followOpacity()
    {
        setAttribute(Qt::WA_OpaquePaintEvent, m_opacity >= 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.fillRect(rect(), PremiumUiTokens::brandBlue);
    }

private:
    const qreal& m_opacity;
};

SplashTransitionGuard::SplashTransitionGuard(QWidget* child, QWidget* parent,
                                             SplashTransitionTimings timings)
    : QWidget(parent), m_child(child ? child : new QWidget), m_timings(timings),
      m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("splashTransitionGuard"));
    m_child->setParent(this);
    m_child->show();
    m_cover = new SplashCover(m_opacity, this);
    // Created after the child and raised, so the cover stacks above it.
    m_cover->raise();

    m_fade->setEasingCurve(UiMotion::easeOut());
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        m_cover->followOpacity();
    });
    // Hiding at the end takes the fully transparent cover out of painting altogether.
    connect(m_fade, &QVariantAnimation::finished, this, [this] { m_cover->hide(); });

    // The timer belongs to the guard, so a guard that is gone fades nothing.
    m_hold.setSingleShot(true);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_hold, &QTimer::timeout, this, [this] { hideCover(); });
    m_hold.start(m_timings.hold);
}

void SplashTransitionGuard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
    m_cover->setGeometry(rect());
}

void SplashTransitionGuard::hideCover()
{
    // Only the first call starts the fade; any later call returns at once.
    if (!m_coverVisible)
        return;
    m_coverVisible = false;
    // The fade starts from the current opacity, 1.0 unless changed; the final callback sets the
    // end value itself and hides the cover.
    UiMotion::animate(*m_fade, m_opacity, 0.0, UiMotion::durationMs(m_timings.fade),
                      [this](qreal value) {
                          m_opacity = value;
                          m_cover->followOpacity();
                          m_cover->hide();
                      });
}

} // namespace velmo
