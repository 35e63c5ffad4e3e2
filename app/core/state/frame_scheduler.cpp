/*
 * Drives the process-wide frame phases: beginFrame enters persistentCallbacks, endFrame drains the
 * queued post-frame callbacks and returns to idle, and FrameScope pairs the two only when no frame
 * is running.
 */
#include "core/state/frame_scheduler.h"

#include "core/utils/uncaught_errors.h"

namespace velmo {

FrameScheduler& FrameScheduler::instance()
{
    static FrameScheduler scheduler;
    return scheduler;
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback)
{
    m_postFrameCallbacks.push_back(std::move(callback));
}

void FrameScheduler::beginFrame()
{
    m_phase = Phase::persistentCallbacks;
}

void FrameScheduler::endFrame()
{
    m_phase = Phase::postFrameCallbacks;
    // The queue is emptied before any callback runs, so one added from inside a callback goes to
    // the new queue and waits for the next endFrame.
    const auto callbacks = std::exchange(m_postFrameCallbacks, {});
    for (const auto& callback : callbacks)
        invokeGuarded(QStringLiteral("post-frame callback"), callback);
    m_phase = Phase::idle;
}

FrameScope::FrameScope(FrameScheduler& scheduler)
    : m_scheduler(scheduler), m_ownsFrame(scheduler.phase() == FrameScheduler::Phase::idle)
{
    if (m_ownsFrame)
        m_scheduler.beginFrame();
}

FrameScope::~FrameScope()
{
    if (m_ownsFrame)
        m_scheduler.endFrame();
}

} // namespace velmo
