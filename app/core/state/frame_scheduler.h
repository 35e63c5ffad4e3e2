#pragma once

#include <functional>
#include <vector>

namespace velmo {

// The UI's frame phases and the callbacks that run once the current frame is done. The
// widget layer marks each rebuild with beginFrame/endFrame; outside of them it is idle.
class FrameScheduler {
public:
    enum class Phase {
        idle,
        transientCallbacks,
        midFrameMicrotasks,
        persistentCallbacks,
        postFrameCallbacks
    };

    FrameScheduler() = default;
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    static FrameScheduler& instance();

    Phase phase() const { return m_phase; }

    // Runs once at the end of the current frame; one added while the post-frame callbacks
    // run waits for the next frame.
    void addPostFrameCallback(std::function<void()> callback);

    // Build, layout and paint.
    void beginFrame();
    // Runs the post-frame callbacks, then returns to idle.
    void endFrame();

    void setPhase(Phase phase) { m_phase = phase; }

private:
    Phase m_phase = Phase::idle;
    std::vector<std::function<void()>> m_postFrameCallbacks;
};

// Marks a rebuild as one frame. A scope opened inside a running frame belongs to that frame
// and neither begins nor ends one.
class FrameScope {
public:
    explicit FrameScope(FrameScheduler& scheduler = FrameScheduler::instance());
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    FrameScheduler& m_scheduler;
    bool m_ownsFrame;
};

} // namespace velmo
