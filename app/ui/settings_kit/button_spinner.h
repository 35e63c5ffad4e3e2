#pragma once

#include <QColor>
#include <QObject>

class QPainter;
class QRectF;
class QVariantAnimation;
class QWidget;

namespace velmo::settings_kit {

// The turning arc of a busy button: it runs while the button is busy, shown and animations
// are on, and repaints the button at each step.
class ButtonSpinner {
public:
    explicit ButtonSpinner(QWidget& owner);

    // Call on every change of busy state and on show and hide.
    void follow(bool busy);
    void paint(QPainter& painter, const QRectF& box, QColor colour, double width) const;

private:
    QWidget& m_owner;
    QVariantAnimation* m_spin;
    qreal m_angle = 0;
};

} // namespace velmo::settings_kit
