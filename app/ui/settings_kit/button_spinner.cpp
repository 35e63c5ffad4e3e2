#include "ui/settings_kit/button_spinner.h"

#include "ui/ui_motion.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace velmo::settings_kit {

ButtonSpinner::ButtonSpinner(QWidget& owner) : m_owner(owner), m_spin(new QVariantAnimation(&owner))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    QObject::connect(m_spin, &QVariantAnimation::valueChanged, &owner,
                     [this](const QVariant& angle) {
                         m_angle = angle.toReal();
                         m_owner.update();
                     });
}

void ButtonSpinner::follow(bool busy)
{
    if (busy && m_owner.isVisible() && UiMotion::animationsEnabled()) {
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
    } else {
        m_spin->stop();
    }
}

void ButtonSpinner::paint(QPainter& painter, const QRectF& box, QColor colour, double width) const
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), static_cast<int>(-m_angle * 16),
                    270 * 16);
}

} // namespace velmo::settings_kit
