/*
 * Ties the frame scheduler's post-frame callbacks to real repaints. An event filter on the root
 * opens a scheduler frame when the visible root gets a paint event and queues a zero-delay timer
 * that closes it after the children have painted. Callbacks go to the scheduler; when it is idle
 * or running post-frame callbacks, a repaint is requested, and a hidden root instead gets a frame
 * opened and closed on the next event-loop turn. The current instance is held in a static
 * QPointer, so it reads null once that object is destroyed.
 */
#include "ui/root/repaint_frames.h"

#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"

#include <QEvent>
#include <QCoreApplication>
#include <QTimer>

namespace velmo {

namespace {

QPointer<RepaintFrames>& currentFrames()
{
    static QPointer<RepaintFrames> frames;
    return frames;
}

// A null guard returns the callback unchanged; otherwise the callback runs only if the guard's
// QPointer is still set when the scheduler calls it.
std::function<void()> guarded(QObject* guard, std::function<void()> callback)
{
    if (!guard)
        return callback;
    return [watched = QPointer<QObject>(guard), callback = std::move(callback)] {
        if (watched)
            callback();
    };
}

bool waitsForNextFrame(const FrameScheduler& scheduler)
{
    // Callbacks added while the post-frame ones run belong to the next frame.
    return scheduler.phase() == FrameScheduler::Phase::idle ||
           scheduler.phase() == FrameScheduler::Phase::postFrameCallbacks;
}

} // namespace

RepaintFrames::RepaintFrames(QWidget& root, FrameScheduler& scheduler)
    : QObject(&root), m_root(&root), m_scheduler(scheduler)
{
    root.installEventFilter(this);
}

RepaintFrames::~RepaintFrames()
{
    endFrameNow();
}

RepaintFrames* RepaintFrames::current()
{
    return currentFrames().data();
}

void RepaintFrames::makeCurrent()
{
    currentFrames() = this;
}

void RepaintFrames::afterFrame(QObject* guard, std::function<void()> callback)
{
    // The phase is read before the callback is added; a callback added mid-frame rides on that
    // frame and asks for nothing.
    const bool request = waitsForNextFrame(m_scheduler);
    m_scheduler.addPostFrameCallback(guarded(guard, std::move(callback)));
    if (request)
        requestFrame();
}

void RepaintFrames::requestFrame()
{
    if (m_root && m_root->isVisible()) {
        m_root->update();
        return;
    }
    // At most one zero-delay frame is queued for an unpainted root; requests made while it waits
    // share it.
    if (m_unpaintedQueued)
        return;
    m_unpaintedQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_unpaintedQueued = false;
        beginFrame();
        endFrameNow();
    });
}

void RepaintFrames::beginFrame()
{
    // Skips when a frame is already open here or the scheduler is outside idle, so a scheduler
    // frame begun elsewhere is not begun again.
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
    // A hidden root paints only into a grab, which puts nothing on screen.
    if (watched == m_root && event->type() == QEvent::Paint && m_root->isVisible()) {
        beginFrame();
        // m_frameOpen is also true for a frame opened earlier by beginFrame, such as the root's
        // first one, so that frame ends after this paint too; m_endQueued keeps several paint
        // events in one pass to a single queued end.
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
    // Only frames closed after a paint are counted; frames closed through endFrameNow directly, as
    // for a hidden root or in the destructor, are not.
    ++m_paintedFrames;
    endFrameNow();
}

void afterFrame(QObject* guard, std::function<void()> callback)
{
    if (RepaintFrames* frames = RepaintFrames::current()) {
        frames->afterFrame(guard, std::move(callback));
        return;
    }
    FrameScheduler& scheduler = FrameScheduler::instance();
    const bool request = waitsForNextFrame(scheduler);
    scheduler.addPostFrameCallback(guarded(guard, std::move(callback)));
    if (request)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { FrameScope frame; });
}

QCoro::Task<bool> nextFrame(QObject* guard)
{
    Completer<bool> painted;
    // The callback is added unguarded so the completer always resolves; the guard is checked
    // inside it, giving false only when a non-null guard was destroyed before the frame.
    afterFrame(nullptr, [painted, watched = QPointer<QObject>(guard), guarded = guard != nullptr] {
        auto done = painted;
        done.complete(!guarded || !watched.isNull());
    });
    const bool alive = co_await painted.wait();
    co_return alive;
}

} // namespace velmo
