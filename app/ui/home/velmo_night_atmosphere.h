#pragma once

#include "core/state/change_notifier.h"
#include "core/utils/clock.h"

#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <vector>

namespace velmo {

class AppLifecycle;
class MotionPreference;
class VelmoNightAtmosphere;

// A small deterministic generator: the same seed gives the same numbers on every machine.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    // Uniform in [0, 1).
    double nextDouble();
    // Uniform among 0 .. bound - 1.
    int nextInt(int bound);

private:
    std::uint64_t m_state;
};

struct Meteor {
    QPointF tail;
    QPointF head;
    double opacity = 0;
};

// The falling stars drawn at `seconds` into a run on a `width` by `height` area: a shower of
// one to three in the first 1.9 s of every 7.5 s.
std::vector<Meteor> meteorsAt(double seconds, double width, double height);

struct NightAtmosphereTimings {
    std::chrono::milliseconds idleAfter{180000};
    std::chrono::milliseconds frameInterval{90};
};

// Whether someone is using the window: active until no click, drag or scroll came for a
// while. Notifies on every change.
class VelmoNightAtmosphereGate : public ChangeNotifier {
public:
    explicit VelmoNightAtmosphereGate(const Clock& clock = Clock::system(),
                                      NightAtmosphereTimings timings = {});
    ~VelmoNightAtmosphereGate() override;

    bool active() const { return m_active; }
    void poke();
    // Goes idle once the idle time has passed on the clock; the idle timer calls it.
    void checkIdle();
    bool idleTimerPending() const { return m_idleTimer.isActive(); }

private:
    void arm();

    const Clock& m_clock;
    NightAtmosphereTimings m_timings;
    bool m_active = true;
    qint64 m_deadlineMs = 0;
    QTimer m_idleTimer;
};

// Holds the home background and its content, owns the idle gate and pokes it on every press,
// drag and wheel turn inside it (hovering does not count).
class VelmoNightAtmosphereHost : public QWidget {
public:
    explicit VelmoNightAtmosphereHost(QWidget* child, QWidget* parent = nullptr,
                                      const Clock& clock = Clock::system(),
                                      NightAtmosphereTimings timings = {});
    ~VelmoNightAtmosphereHost() override;

    VelmoNightAtmosphereGate& gate() { return m_gate; }
    // The meteor layer inside, or null.
    VelmoNightAtmosphere* atmosphere() const;
    // The gate of the nearest host above `widget`, or null.
    static VelmoNightAtmosphereGate* gateOf(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VelmoNightAtmosphereGate m_gate;
    QWidget* m_child;
};

// The animated meteor layer. It runs only while the application is in the foreground, its
// window is shown, its page is on top with nothing over it, the gate is active and the desktop
// allows animations; otherwise it is empty and costs nothing.
class VelmoNightAtmosphere : public QWidget {
public:
    explicit VelmoNightAtmosphere(QWidget* parent = nullptr, const Clock& clock = Clock::system(),
                                  NightAtmosphereTimings timings = {},
                                  AppLifecycle* lifecycle = nullptr,
                                  MotionPreference* motion = nullptr);
    ~VelmoNightAtmosphere() override;

    bool running() const { return m_frames.isActive(); }
    bool shouldRun() const;
    // Reads the surroundings again and starts or stops the frames.
    void reevaluate();
    // One frame: reads the elapsed time and repaints when 90 ms passed since the last repaint.
    void tick();

    std::chrono::milliseconds elapsed() const { return m_elapsed; }
    // The wait for the next frame: the frame interval during a shower, else the time to the
    // next one.
    std::chrono::milliseconds nextFrameIn() const { return m_frames.intervalAsDuration(); }
    int frameCounter() const { return m_frameCounter; }
    const std::vector<Meteor>& shownMeteors() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachSurroundings();
    QWidget* enclosingPage() const;
    void queueReevaluate();

    const Clock& m_clock;
    NightAtmosphereTimings m_timings;
    AppLifecycle& m_lifecycle;
    MotionPreference& m_motion;
    QTimer m_frames;
    qint64 m_runStartMs = 0;
    std::chrono::milliseconds m_elapsed{0};
    std::chrono::milliseconds m_lastRepaint{0};
    int m_frameCounter = 0;
    bool m_resumed = true;
    bool m_reevaluateQueued = false;
    std::vector<Meteor> m_shown;
    quint64 m_lifecycleListener = 0;
    quint64 m_motionListener = 0;
    VelmoNightAtmosphereGate* m_gate = nullptr;
    ChangeNotifier::Id m_gateListener = 0;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QObject> m_watchedOverlays;
    QMetaObject::Connection m_pageConnection;
};

// What the home background runs on; the process's own when left out.
struct NightAtmosphereSetup {
    const Clock* clock = nullptr;
    AppLifecycle* lifecycle = nullptr;
    MotionPreference* motion = nullptr;
    NightAtmosphereTimings timings;
};

// The home background: the brand blue, the night picture over the whole area, the meteors,
// and `content` on top, all inside the host that owns the idle gate.
VelmoNightAtmosphereHost* mainScreenBackground(QWidget* content, QWidget* parent = nullptr,
                                               NightAtmosphereSetup setup = {});

} // namespace velmo
