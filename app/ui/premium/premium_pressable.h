#pragma once

#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace velmo {

// The press surface of the premium pieces: a hand cursor, an ink wash under the content that
// fades in on hover (animated) and deepens while pressed, a tap on release inside and an
// optional long press. Without a tap or long-press callback it does not react at all.
class PremiumPressable : public QWidget {
public:
    static constexpr std::chrono::milliseconds hoverFade{150};
    static constexpr std::chrono::milliseconds longPressDelay{500};

    explicit PremiumPressable(QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setOnLongPress(std::function<void()> onLongPress);
    bool tappable() const { return static_cast<bool>(m_onTap) || static_cast<bool>(m_onLongPress); }

    // 0 at rest, 1 fully hovered.
    qreal hoverValue() const { return m_hoverValue; }
    bool pressed() const { return m_pressed; }

protected:
    // The shape the ink is clipped to; the whole rectangle unless a subclass says otherwise.
    virtual QPainterPath inkShape() const;
    // Paints the ink wash; subclasses call it between their fill and their content.
    void paintInk(QPainter& painter) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateCursor();
    void setHovered(bool hovered);

    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    bool m_pressed = false;
    bool m_longPressFired = false;
    qreal m_hoverValue = 0.0;
    QVariantAnimation* m_hoverAnimation;
    QTimer m_longPressTimer;
};

} // namespace velmo
