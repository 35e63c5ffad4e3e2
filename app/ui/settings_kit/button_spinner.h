#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QObject>

#include <functional>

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

// A button whose action runs on a click while it is set and the button is not busy; busy, it
// turns a spinner and takes no presses.
class BusyButton : public QAbstractButton {
public:
    bool showsSpinner() const { return m_busy; }

protected:
    explicit BusyButton(QWidget* parent);

    // The label is also the accessible name; enabled while there is an action and not busy.
    void setAction(const QString& label, std::function<void()> onPressed, bool busy);
    bool busy() const { return m_busy; }
    void paintSpinner(QPainter& painter, const QRectF& box, QColor colour, double width) const;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<void()> m_onPressed;
    bool m_busy = false;
    ButtonSpinner m_spinner;
};

} // namespace velmo::settings_kit
