#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velmo {

class FrameScheduler;

// Makes each repaint of a widget tree one frame of the scheduler: the frame begins when the
// root's paint starts and ends once the whole repaint is through, so work "after the frame"
// runs after the pixels are painted. A frame that is already open when the paint starts (the
// root's first build) ends with that paint.
class RepaintFrames : public QObject {
public:
    RepaintFrames(QWidget& root, FrameScheduler& scheduler);
    ~RepaintFrames() override;

    // Opens a frame now that the next repaint closes.
    void beginFrame();
    // Closes the open frame at once, for a tree that will not be painted soon.
    void endFrameNow();
    bool frameOpen() const { return m_frameOpen; }
    int paintedFrames() const { return m_paintedFrames; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endQueued();

    QPointer<QWidget> m_root;
    FrameScheduler& m_scheduler;
    bool m_frameOpen = false;
    bool m_endQueued = false;
    int m_paintedFrames = 0;
};

} // namespace velmo
