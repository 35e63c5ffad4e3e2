/*
 * Draws and drives the turning arc of busy buttons, and provides the base button that shows it.
 * ButtonSpinner owns a looping angle animation parented to its widget; each step stores the angle
 * and repaints the widget, and paint draws a 270-degree arc rotated by that angle. BusyButton
 * keeps the pressed action and the busy flag. setAction, showEvent and hideEvent all call follow,
 * so the animation runs only while the button is busy, visible and animations are enabled.
 */
#include "ui/settings_kit/button_spinner.h"

#include "ui/ui_motion.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace velmo::settings_kit {

// The animation is parented to the owner widget, so it is deleted along with it.
ButtonSpinner::ButtonSpinner(QWidget& owner) : m_owner(owner), m_spin(new QVariantAnimation(&owner))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    // One full turn per second; a loop count of -1 repeats forever.
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    // Using the owner as context drops the connection once the owner is destroyed.
    QObject::connect(m_spin, &QVariantAnimation::valueChanged, &owner,
                     [this](const QVariant& angle) {
                         m_angle = angle.toReal();
                         m_owner.update();
                     });
}

void ButtonSpinner::follow(bool busy)
{
    if (busy && m_owner.isVisible() && UiMotion::animationsEnabled()) {
        // Restarting an animation that is already running would jump the arc back to 0 degrees, so
        // start is skipped while running.
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
    } else {
        // Stopping leaves m_angle at its last value; a spinner stopped while hidden resumes from
        // the start angle when follow starts it again.
        m_spin->stop();
    }
}

void ButtonSpinner::paint(QPainter& painter, const QRectF& box, QColor colour, double width) const
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the round-capped stroke inside the box.
    const double inset = width / 2;
    // Qt measures arc angles in sixteenths of a degree, counterclockwise, so the negated angle
    // turns the arc clockwise. At 90 degrees the start is -1440, and the 270-degree span leaves a
    // quarter gap.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), static_cast<int>(-m_angle * 16),
                    270 * 16);
}

BusyButton::BusyButton(QWidget* parent) : QAbstractButton(parent), m_spinner(*this)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Even if a click arrives while busy, the busy check keeps the action from running.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the callback may apply a new config to this button.
        if (const auto onPressed = m_onPressed; onPressed && !m_busy)
            onPressed();
    });
}

void BusyButton::setAction(const QString& label, std::function<void()> onPressed, bool busy)
{
    setText(label);
    setAccessibleName(label);
    m_onPressed = std::move(onPressed);
    m_busy = busy;
    // A button with no action or a busy one is disabled, so it takes no clicks.
    setEnabled(m_onPressed && !m_busy);
    m_spinner.follow(m_busy);
}

void BusyButton::paintSpinner(QPainter& painter, const QRectF& box, QColor colour,
                              double width) const
{
    m_spinner.paint(painter, box, colour, width);
}

void BusyButton::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Showing the button again restarts the spinner when it is still busy.
    m_spinner.follow(m_busy);
}

void BusyButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // Hiding the button stops the animation, so hidden buttons do not keep repainting.
    m_spinner.follow(m_busy);
}

} // namespace velmo::settings_kit
