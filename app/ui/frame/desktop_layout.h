#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace velmo {

class DesktopWindowButton;

// What the caption asks of the window it sits in.
struct CaptionActions {
    std::function<void()> minimise;
    std::function<void()> requestClose;
    // A native drag of the window from the pointer's current position.
    std::function<void()> startSystemMove;
};

// The window's own frame around the whole application: a rounded brand-blue surface with a
// 32-pixel caption that drags the window and holds the minimise and close buttons. The frame
// stays left to right whatever the language of the application inside it.
class DesktopLayout : public QWidget {
public:
    static constexpr int captionHeight = 32;
    static constexpr int cornerRadius = 10;
    // Under a light theme; the dark one paints the brand blue.
    static inline const QColor frameColourLight{0x3A, 0x7A, 0xEF};

    DesktopLayout(QWidget* child, CaptionActions actions, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QWidget* caption() const { return m_caption; }
    DesktopWindowButton* minimiseButton() const { return m_minimise; }
    DesktopWindowButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    QWidget* m_caption;
    QWidget* m_dragRegion;
    QWidget* m_corners;
    DesktopWindowButton* m_minimise;
    DesktopWindowButton* m_close;
    CaptionActions m_actions;
};

} // namespace velmo
