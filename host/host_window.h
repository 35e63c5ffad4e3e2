#pragma once

#include <QWidget>

namespace velmo {

// The base of the host program's one top-level window: captioned, fixed in size, with a
// minimise button and no maximise button, holding one embedded child that fills it and has
// the focus. Sizes and positions are logical pixels; Qt scales them to the display.
class HostWindow : public QWidget {
    Q_OBJECT

public:
    HostWindow();
    ~HostWindow() override;

    // Creates the window hidden and runs onWindowCreated; a window opened before by this object
    // is closed first. False when the window is not usable.
    bool open(const QString& title, QPoint origin, QSize size);
    // Closes the window: onWindowDestroyed runs, the window is hidden, and the event loop ends
    // when setEndsEventLoop(true) was called.
    void closeWindow();

    void embedChild(QWidget* child);
    void setEndsEventLoop(bool ends) { m_endsEventLoop = ends; }
    // Shows the window in its normal state; true when it was visible before.
    bool showWindow();
    QRect clientArea() const { return rect(); }

protected:
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* m_child = nullptr;
    bool m_open = false;
    bool m_endsEventLoop = false;
};

} // namespace velmo
