#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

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

    // The frames of the live root, or null.
    static RepaintFrames* current();
    void makeCurrent();

    // Runs `callback` once the current (or next) frame is painted, unless `guard` is gone by
    // then; a null guard never expires. Added while no frame runs, it asks for a repaint of
    // its own, and a hidden root, which paints nothing, gets a frame at once.
    void afterFrame(QObject* guard, std::function<void()> callback);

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
    void requestFrame();

    QPointer<QWidget> m_root;
    FrameScheduler& m_scheduler;
    bool m_frameOpen = false;
    bool m_endQueued = false;
    bool m_unpaintedQueued = false;
    int m_paintedFrames = 0;
};

// `RepaintFrames::afterFrame` on the live root's frames; without a root, on the process-wide
// scheduler with a frame of its own.
void afterFrame(QObject* guard, std::function<void()> callback);

// Resumes after the next frame: true, or false when `guard` died meanwhile (then the caller
// must not touch it).
QCoro::Task<bool> nextFrame(QObject* guard);

} // namespace velmo
