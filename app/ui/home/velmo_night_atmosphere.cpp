/*
 * Draws the home screen's night background with its meteor showers, and stops the animation
 * whenever nobody would see it. mainScreenBackground builds a host holding three full-size layers
 * in stacking order: the painted backdrop, the meteor layer and the content. The host filters
 * application events and pokes its gate on presses, drags and scrolls; the gate goes idle after a
 * quiet period and notifies its listeners. The meteor layer decides whether to run from the
 * lifecycle, the motion preference, the gate, its visibility, the window state, the navigator page
 * and the overlays. While it runs, a timer asks meteorsAt for the meteors at the elapsed time and
 * repaints only the areas that changed.
 */
#include "ui/home/velmo_night_atmosphere.h"

#include "platform/app_lifecycle.h"
#include "platform/motion_preference.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace velmo {

namespace {

// Shower timing in seconds: each 7.5 s cycle has meteors only in its first 1.9 s. Each meteor
// crosses its path in 1.55 s, and its tail trails the head by 0.18 of that path.
constexpr double kCycle = 7.5;
constexpr double kShower = 1.9;
constexpr double kFlight = 1.55;
constexpr double kTrail = 0.18;
constexpr double kStrokeWidth = 1.25;
constexpr double kHeadRadius = 1.4;
const QColor kBrandFill(0x00, 0x5C, 0xE5);
const QString kBackgroundAsset = QStringLiteral(":/assets/branding/velmo_home_background.svg");

// The area a meteor's paint can touch: the box spanned by tail and head, padded by the head dot's
// radius, the stroke width and one more pixel, so the round cap and the dot fall inside it. It is
// used both to erase old meteors and to draw new ones.
QRectF meteorBounds(const Meteor& meteor)
{
    const double pad = kHeadRadius + kStrokeWidth + 1;
    return QRectF(meteor.tail, meteor.head).normalized().adjusted(-pad, -pad, pad, pad);
}

// The brand fill and the night picture, drawn from the picture's shapes on every paint: the
// window's backing store already holds these pixels, and a copy of our own would keep a second
// window-sized image for as long as the home lives. The shapes are read on the first paint.
class NightBackdrop : public QWidget {
public:
    explicit NightBackdrop(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("nightBackdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The brand fill comes first, so a zero-size widget or a picture that fails to load still
        // shows the brand colour.
        QPainter painter(this);
        painter.fillRect(rect(), kBrandFill);
        if (width() <= 0 || height() <= 0)
            return;
        if (!m_picture)
            m_picture = std::make_unique<QSvgRenderer>(kBackgroundAsset);
        if (!m_picture->isValid())
            return;
        // Cover: scale to fill both ways, centred, the overflow cut off.
        const QSizeF natural = m_picture->defaultSize();
        // Cover example: a 400 by 800 picture in a 1000 by 1000 widget gives scale max(2.5, 1.25)
        // = 2.5. It is drawn 1000 by 2000 at y = -500, so 500 is cut from the top and from the
        // bottom.
        const double scale = std::max(width() / natural.width(), height() / natural.height());
        const QSizeF drawn = natural * scale;
        m_picture->render(
            &painter,
            QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
    }

private:
    std::unique_ptr<QSvgRenderer> m_picture;
};

} // namespace

std::uint64_t SplitMix64::next()
{
    // Each call advances the state by the same constant and then mixes it, so the sequence depends
    // only on the seed and the number of calls.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SplitMix64::nextDouble()
{
    // Keeps the top 53 bits and multiplies by 2^-53, giving a double in [0, 1) on an even grid of
    // steps.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

int SplitMix64::nextInt(int bound)
{
    // Rejection keeps every value equally likely.
    const std::uint64_t range = static_cast<std::uint64_t>(bound);
    // bound must be at least 1. limit is the largest multiple of range that fits in 64 bits, and
    // raw values at or above it are drawn again, so each remainder comes from the same count of
    // raw values. With bound 3, UINT64_MAX % 3 is 0, so only UINT64_MAX itself is redrawn.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    std::uint64_t value = next();
    while (value >= limit)
        value = next();
    return static_cast<int>(value % range);
}

std::vector<Meteor> meteorsAt(double seconds, double width, double height)
{
    std::vector<Meteor> meteors;
    // A zero-size area or a negative time gives no meteors.
    if (width <= 0 || height <= 0 || seconds < 0)
        return meteors;
    // c is the time into the current cycle; past the first kShower seconds of it there is nothing
    // to draw.
    const double c = std::fmod(seconds, kCycle);
    if (c > kShower)
        return meteors;
    // Seeds come from the cycle index alone, so every frame of one shower sees the same meteors
    // and the next cycle gets new ones. For example, 8.0 s gives cycle 1 and c = 0.5; the count
    // seed then picks one to three meteors.
    const auto base = static_cast<std::uint64_t>(std::floor(seconds / kCycle)) * 7919u;
    SplitMix64 counter(base + 17);
    const int count = 1 + counter.nextInt(3);
    for (int i = 0; i < count; ++i) {
        // Each meteor has its own generator, so its five draws do not depend on how many meteors
        // the shower has.
        SplitMix64 random(static_cast<std::uint64_t>(i) * 9973u + base + 17);
        const double r0 = random.nextDouble();
        const double r1 = random.nextDouble();
        const double r2 = random.nextDouble();
        const double r3 = random.nextDouble();
        const double r4 = random.nextDouble();
        // Meteor i starts 0.12 to 0.22 s after meteor i - 1. Before its start, or after its 1.55 s
        // flight, it is skipped.
        const double m = c - i * (0.12 + 0.1 * r0);
        if (m < 0 || m > kFlight)
            continue;
        const double p = m / kFlight;
        // The meteor fades in over the first 12% of its flight and out over the last 28%: p = 0.06
        // gives 0.5, and p = 0.86 gives (1 - 0.86) / 0.28 = 0.5.
        const double opacity = p < 0.12 ? p / 0.12 : p > 0.72 ? (1 - p) / 0.28 : 1.0;
        // The start lies near the top, 12% to 77% across. The end lies 10% to 30% further right,
        // near mid-height.
        const double sx = 0.12 + 0.65 * r1;
        const double sy = 0.03 + 0.08 * r2;
        const double ex = sx + 0.1 + 0.2 * r3;
        const double ey = 0.46 + 0.08 * r4;
        // at(q) is the pixel point at fraction q along the line; a q below 0 extends the line back
        // past its start.
        const auto at = [&](double q) {
            return QPointF((sx + (ex - sx) * q) * width, (sy + (ey - sy) * q) * height);
        };
        // The tail sits 0.18 of the path behind the head, so early in the flight it lies before
        // the start point.
        meteors.push_back(Meteor{at(p - kTrail), at(p), opacity});
    }
    return meteors;
}

VelmoNightAtmosphereGate::VelmoNightAtmosphereGate(const Clock& clock,
                                                   NightAtmosphereTimings timings)
    : ChangeNotifier(QStringLiteral("VelmoNightAtmosphereGate")), m_clock(clock), m_timings(timings)
{
    // The timer is single-shot: arm and checkIdle restart it with the wait still needed.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_idleTimer, &QTimer::timeout, [this] { checkIdle(); });
    // The gate starts active, with its deadline one idle period away.
    arm();
}

VelmoNightAtmosphereGate::~VelmoNightAtmosphereGate()
{
    m_idleTimer.stop();
}

void VelmoNightAtmosphereGate::arm()
{
    // The deadline on the clock decides idleness; the timer only decides when checkIdle looks at
    // it.
    m_deadlineMs = m_clock.monotonicMs() + m_timings.idleAfter.count();
    m_idleTimer.start(static_cast<int>(m_timings.idleAfter.count()));
}

void VelmoNightAtmosphereGate::poke()
{
    // Listeners hear only the change from idle to active, not every poke; each poke still pushes
    // the deadline out again.
    if (!m_active) {
        m_active = true;
        notifyListeners();
    }
    arm();
}

void VelmoNightAtmosphereGate::checkIdle()
{
    const qint64 remaining = m_deadlineMs - m_clock.monotonicMs();
    // A timer that fires before the clock reaches the deadline waits again for the rest. For
    // example, firing with 1200 ms still to go restarts it for 1200 ms.
    if (remaining > 0) {
        m_idleTimer.start(static_cast<int>(remaining));
        return;
    }
    m_idleTimer.stop();
    // Already idle: there is nothing to announce.
    if (!m_active)
        return;
    m_active = false;
    notifyListeners();
}

VelmoNightAtmosphereHost::VelmoNightAtmosphereHost(QWidget* child, QWidget* parent,
                                                   const Clock& clock,
                                                   NightAtmosphereTimings timings)
    : QWidget(parent), m_gate(clock, timings), m_child(child)
{
    setObjectName(QStringLiteral("nightAtmosphereHost"));
    // The child becomes a direct child, so resizeEvent sizes it together with the layers.
    if (m_child)
        m_child->setParent(this);
    // An application-wide filter sees every object's events before the targets handle them,
    // including events a child would consume. eventFilter then keeps only those aimed inside this
    // host.
    qApp->installEventFilter(this);
}

VelmoNightAtmosphereHost::~VelmoNightAtmosphereHost()
{
    qApp->removeEventFilter(this);
    // The layers below listen to the gate; they go before it.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

VelmoNightAtmosphereGate* VelmoNightAtmosphereHost::gateOf(const QWidget* widget)
{
    // The walk starts at the widget itself, so a host asking about itself finds its own gate; when
    // hosts are nested, the nearest one wins.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* host = dynamic_cast<const VelmoNightAtmosphereHost*>(at))
            return &const_cast<VelmoNightAtmosphereHost*>(host)->m_gate;
    }
    return nullptr;
}

VelmoNightAtmosphere* VelmoNightAtmosphereHost::atmosphere() const
{
    // Returns the first direct child that is a meteor layer; mainScreenBackground creates one.
    for (QWidget* layer : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* sky = dynamic_cast<VelmoNightAtmosphere*>(layer))
            return sky;
    }
    return nullptr;
}

bool VelmoNightAtmosphereHost::eventFilter(QObject* watched, QEvent* event)
{
    bool activity = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        activity = true;
        break;
    case QEvent::MouseMove:
        // A move counts only while a button is held, i.e. during a drag; hovering leaves the gate
        // alone.
        activity = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        break;
    default:
        break;
    }
    if (activity) {
        auto* target = qobject_cast<QWidget*>(watched);
        // Events on widgets outside this host, such as those in other windows, do not poke the
        // gate.
        if (target && (target == this || isAncestorOf(target)))
            m_gate.poke();
    }
    // Always returns false, so the event still reaches its target.
    return false;
}

void VelmoNightAtmosphereHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every direct child covers the whole host. The children stack in creation order: backdrop
    // under meteors under content.
    for (QWidget* layer : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        layer->setGeometry(rect());
}

VelmoNightAtmosphere::VelmoNightAtmosphere(QWidget* parent, const Clock& clock,
                                           NightAtmosphereTimings timings, AppLifecycle* lifecycle,
                                           MotionPreference* motion)
    : QWidget(parent), m_clock(clock), m_timings(timings),
      m_lifecycle(lifecycle ? *lifecycle : AppLifecycle::instance()),
      m_motion(motion ? *motion : MotionPreference::instance())
{
    setObjectName(QStringLiteral("nightAtmosphere"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frames.setInterval(static_cast<int>(m_timings.frameInterval.count()));
    connect(&m_frames, &QTimer::timeout, this, [this] { tick(); });
    // The current state is read first; later changes arrive through the listener. Without explicit
    // lifecycle or motion objects, the process instances are used, and the destructor removes both
    // listeners added here.
    m_resumed = m_lifecycle.isResumed();
    m_lifecycleListener = m_lifecycle.addStateListener([this](bool resumed) {
        m_resumed = resumed;
        reevaluate();
    });
    m_motionListener = m_motion.addListener([this] { reevaluate(); });
}

VelmoNightAtmosphere::~VelmoNightAtmosphere()
{
    m_lifecycle.removeStateListener(m_lifecycleListener);
    m_motion.removeListener(m_motionListener);
    // The gate is found only on the first show, so there may be no gate listener to remove.
    if (m_gate)
        m_gate->removeListener(m_gateListener);
}

QWidget* VelmoNightAtmosphere::enclosingPage() const
{
    // Walks up from this layer to the widget whose parent is a RootNavigator, which is the page
    // holding the layer; it returns null when the layer is not inside a navigator.
    for (QWidget* at = const_cast<VelmoNightAtmosphere*>(this); at; at = at->parentWidget()) {
        if (dynamic_cast<RootNavigator*>(at->parentWidget()))
            return at;
    }
    return nullptr;
}

bool VelmoNightAtmosphere::shouldRun() const
{
    // The layer stops when the app is in the background, when animations are off, when the gate is
    // idle, when the layer is hidden or when the window is minimised. With no gate found, the gate
    // check is skipped.
    if (!m_resumed || !m_motion.animationsEnabled())
        return false;
    if (m_gate && !m_gate->active())
        return false;
    if (!isVisible())
        return false;
    if (window()->windowState() & Qt::WindowMinimized)
        return false;
    // Outside a navigator, the page and overlay checks do not apply; inside one, the layer runs
    // only on the current page with no overlay shown.
    if (QWidget* page = enclosingPage()) {
        auto* navigator = static_cast<RootNavigator*>(page->parentWidget());
        if (navigator->currentWidget() != page)
            return false;
        if (OverlayHost* overlays = OverlayHost::current(); overlays && overlays->count() > 0)
            return false;
    }
    return true;
}

void VelmoNightAtmosphere::reevaluate()
{
    const bool run = shouldRun();
    if (run && !m_frames.isActive()) {
        // A new run starts its own clock at zero, so the first frame falls at the start of a
        // shower.
        m_runStartMs = m_clock.monotonicMs();
        m_elapsed = std::chrono::milliseconds(0);
        m_lastRepaint = std::chrono::milliseconds(0);
        m_frames.start(m_timings.frameInterval);
    } else if (!run && m_frames.isActive()) {
        m_frames.stop();
        // On stop, the areas of the meteors last drawn are repainted. paintEvent draws nothing
        // while the timer is stopped, so this erases them.
        if (!m_shown.empty()) {
            QRegion stale;
            for (const Meteor& meteor : m_shown)
                stale += meteorBounds(meteor).toAlignedRect();
            m_shown.clear();
            update(stale);
        }
    }
}

void VelmoNightAtmosphere::queueReevaluate()
{
    // Any number of calls before the event loop turns give one reevaluation, which runs after the
    // current event has been handled.
    if (m_reevaluateQueued)
        return;
    m_reevaluateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reevaluateQueued = false;
            reevaluate();
        },
        Qt::QueuedConnection);
}

void VelmoNightAtmosphere::tick()
{
    // A timeout already queued when the timer stopped does nothing.
    if (!m_frames.isActive())
        return;
    m_elapsed = std::chrono::milliseconds(m_clock.monotonicMs() - m_runStartMs);
    // Timeouts that come sooner than one frame interval after the last repaint are skipped.
    if ((m_elapsed - m_lastRepaint).count() < m_timings.frameInterval.count())
        return;
    m_lastRepaint = m_elapsed;
    ++m_frameCounter;
    // The meteors depend only on the elapsed time, so a late frame simply jumps ahead.
    const std::vector<Meteor> next =
        meteorsAt(static_cast<double>(m_elapsed.count()) / 1000.0, width(), height());
    // The dirty region joins the old and new meteor bounds, so the old positions are erased and
    // the new ones drawn, and nothing else repaints.
    QRegion dirty;
    for (const Meteor& meteor : m_shown)
        dirty += meteorBounds(meteor).toAlignedRect();
    for (const Meteor& meteor : next)
        dirty += meteorBounds(meteor).toAlignedRect();
    m_shown = next;
    if (!dirty.isEmpty())
        update(dirty);
    // Between showers nothing moves: the next frame is the next shower's first.
    if (m_shown.empty() && std::fmod(m_elapsed.count() / 1000.0, kCycle) > kShower) {
        // Example: an elapsed time of 3000 ms is past the 1900 ms shower, so the timer waits 7500
        // - 3000 % 7500 = 4500 ms and wakes at 7500 ms, where the next shower starts.
        const auto cycle = std::chrono::milliseconds(static_cast<qint64>(kCycle * 1000));
        m_frames.start(cycle - m_elapsed % cycle);
    } else if (m_frames.interval() != m_timings.frameInterval.count()) {
        m_frames.start(m_timings.frameInterval);
    }
}

void VelmoNightAtmosphere::paintEvent(QPaintEvent*)
{
    // Nothing is drawn while stopped or between meteors.
    if (!m_frames.isActive() || m_shown.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Meteor& meteor : m_shown) {
        // Each streak fades from fully transparent at the tail to 0.85 of the meteor's opacity at
        // the head, with a dot at 0.9 of that opacity over the head.
        QLinearGradient shade(meteor.tail, meteor.head);
        QColor head = Qt::white;
        head.setAlphaF(static_cast<float>(std::clamp(0.85 * meteor.opacity, 0.0, 1.0)));
        QColor tail = Qt::white;
        tail.setAlphaF(0);
        shade.setColorAt(0, tail);
        shade.setColorAt(1, head);
        painter.setPen(QPen(QBrush(shade), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(meteor.tail, meteor.head);
        QColor dot = Qt::white;
        dot.setAlphaF(static_cast<float>(std::clamp(0.9 * meteor.opacity, 0.0, 1.0)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(meteor.head, kHeadRadius, kHeadRadius);
    }
}

void VelmoNightAtmosphere::attachSurroundings()
{
    // This runs on every show, and each part is attached once or moved when its target changed.
    // The gate is looked up only once, from the nearest host above.
    if (!m_gate) {
        m_gate = VelmoNightAtmosphereHost::gateOf(this);
        if (m_gate)
            m_gateListener = m_gate->addListener([this] { reevaluate(); });
    }
    // The window is filtered for show, hide and state changes such as minimising. The filter moves
    // if the layer now sits in another window.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // The navigator connection is made once, and page changes queue a reevaluation.
    if (!m_pageConnection) {
        if (QWidget* page = enclosingPage()) {
            auto* navigator = static_cast<RootNavigator*>(page->parentWidget());
            m_pageConnection = connect(navigator, &QStackedWidget::currentChanged, this,
                                       [this] { queueReevaluate(); });
        }
    }
    OverlayHost* overlays = OverlayHost::current();
    // The overlay host is filtered for added and removed children, since overlays that come and go
    // change shouldRun; OverlayHost::current() is read again on each show.
    if (overlays != m_watchedOverlays) {
        if (m_watchedOverlays)
            m_watchedOverlays->removeEventFilter(this);
        m_watchedOverlays = overlays;
        if (overlays)
            overlays->installEventFilter(this);
    }
}

bool VelmoNightAtmosphere::eventFilter(QObject* watched, QEvent* event)
{
    // Events on the watched window and overlay host that can change shouldRun queue one
    // reevaluation; the event itself still passes on.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        queueReevaluate();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VelmoNightAtmosphere::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Attaching comes first, so shouldRun sees the gate, page and window on this show.
    attachSurroundings();
    reevaluate();
}

void VelmoNightAtmosphere::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reevaluate();
}

VelmoNightAtmosphereHost* mainScreenBackground(QWidget* content, QWidget* parent,
                                               NightAtmosphereSetup setup)
{
    const Clock& clock = setup.clock ? *setup.clock : Clock::system();
    // The host is built without a child; content is reparented last, so it becomes the top child
    // above the backdrop and the meteors.
    auto* host = new VelmoNightAtmosphereHost(nullptr, parent, clock, setup.timings);
    new NightBackdrop(host);
    new VelmoNightAtmosphere(host, clock, setup.timings, setup.lifecycle, setup.motion);
    if (content)
        content->setParent(host);
    return host;
}

} // namespace velmo
