#include "ui/root/repaint_frames.h"

#include "core/state/frame_scheduler.h"

#include <QEvent>
#include <QTimer>

namespace velmo {

RepaintFrames::RepaintFrames(QWidget& root, FrameScheduler& scheduler)
    : QObject(&root), m_root(&root), m_scheduler(scheduler)
{
    root.installEventFilter(this);
}

RepaintFrames::~RepaintFrames()
{
    endFrameNow();
}

void RepaintFrames::beginFrame()
{
    if (m_frameOpen || m_scheduler.phase() != FrameScheduler::Phase::idle)
        return;
    m_scheduler.beginFrame();
    m_frameOpen = true;
}

void RepaintFrames::endFrameNow()
{
    if (!m_frameOpen)
        return;
    m_frameOpen = false;
    m_scheduler.endFrame();
}

bool RepaintFrames::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_root && event->type() == QEvent::Paint) {
        beginFrame();
        if (m_frameOpen && !m_endQueued) {
            m_endQueued = true;
            // Queued: the children paint within this same pass, before the queue runs.
            QTimer::singleShot(0, this, [this] { endQueued(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void RepaintFrames::endQueued()
{
    m_endQueued = false;
    if (!m_frameOpen)
        return;
    ++m_paintedFrames;
    endFrameNow();
}

} // namespace velmo
