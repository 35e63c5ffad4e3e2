#pragma once

#include <QAbstractButton>

#include <chrono>

class QVariantAnimation;

namespace velmo {

// A round button of the window's caption. Hovered, the close button turns red and the
// minimise button amber; fill and border ease over, the icon changes at once.
class DesktopWindowButton : public QAbstractButton {
public:
    enum class Icon { minimise, close };

    static constexpr int diameter = 18;
    static constexpr std::chrono::milliseconds hoverFade{120};

    DesktopWindowButton(Icon icon, const QString& label, bool onDark, QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    bool isClose() const { return m_icon == Icon::close; }
    QColor fillColor() const;
    QColor hoverColour() const;
    QColor borderColor() const;
    QColor iconColor() const;

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    Icon m_icon;
    bool m_onDark;
    bool m_hovered = false;
    // 0 shows the resting colours, 1 the hovered ones.
    qreal m_hoverValue = 0.0;
    QVariantAnimation* m_hoverAnimation;
};

} // namespace velmo
