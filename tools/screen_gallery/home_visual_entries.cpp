// The home screen's visuals: the eye in every phase, the status block's presentations, the
// night sky and the joke bubble.
#include "gallery.h"

#include "core/utils/async_utils.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"
#include "platform/motion_preference.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/velmo_joke_bubble.h"
#include "ui/home/velmo_night_atmosphere.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/home/vpn_status_presentation.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo::gallery {

namespace {

// Stands still at a time the entry sets.
class StillClock final : public Clock {
public:
    // Wall time and monotonic time both come from m_ms, so an entry moves the clock only by
    // setting that field.
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms); }
    qint64 monotonicMs() const override { return m_ms; }
    qint64 m_ms = 0;
};

// A fixed value, so each eye is drawn the same way in every run and in both languages.
double fixedRandom()
{
    return 0.5;
}

// A setup with no motion preference gets one static FixedMotionPreference(false) that every call
// shares; a setup that brings its own preference keeps it.
VelmoNightAtmosphereHost* onNightSky(QWidget* content, QWidget& window,
                                     NightAtmosphereSetup setup = {})
{
    static FixedMotionPreference stillSky(false);
    if (!setup.motion)
        setup.motion = &stillSky;
    return mainScreenBackground(content, &window, setup);
}

QWidget* eyeBoard(QWidget& window)
{
    auto* board = new QWidget;
    auto* grid = new QGridLayout(board);
    int index = 0;
    auto add = [&](VelmoEyePhase phase, std::function<void(VelmoEyeConnect&)> pose = {}) {
        auto* eye = new VelmoEyeConnect(150, phase, board, fixedRandom);
        // Fixed to its size hint, so the grid does not stretch the eye when the window is larger.
        eye->setFixedSize(eye->sizeHint());
        if (pose)
            pose(*eye);
        // The grid has two columns: index / 2 is the row and index % 2 is the column. For example,
        // the fifth eye (index 4) goes to row 2, column 0, so the six eyes fill three rows.
        grid->addWidget(eye, index / 2, index % 2, Qt::AlignCenter);
        ++index;
    };
    add(VelmoEyePhase::idle);
    add(VelmoEyePhase::connecting);
    add(VelmoEyePhase::connected);
    add(VelmoEyePhase::error);
    // Halfway closed, looking up to the left.
    add(VelmoEyePhase::connecting,
        [](VelmoEyeConnect& eye) { eye.blinkAnimation().setCurrentTime(70); });
    // The blink's time is set directly, here 140 ms in, rather than the animation being run, so
    // the pose is the same in every picture.
    add(VelmoEyePhase::connecting,
        [](VelmoEyeConnect& eye) { eye.blinkAnimation().setCurrentTime(140); });
    return onNightSky(board, window);
}

struct StatusCase {
    QString name;
    std::function<HomeStatusSources()> sources;
};

VpnServer germany()
{
    VpnServer server;
    server.id = QStringLiteral("de-1");
    server.name = QStringLiteral("Frankfurt #1");
    server.country = QStringLiteral("Germany");
    server.countryCode = QStringLiteral("DE");
    return server;
}

// The presentation chosen from the case's sources gives the title and subtitle. Only the connected
// kind gets the overlay with a running duration, fixed at 5025000 ms, which is 1 h 23 min 45 s.
QWidget* statusBlock(const StatusCase& entry, const AppLocalizations& l10n, QWidget& window)
{
    const HomeStatusSources sources = entry.sources();
    const StatusPresentation presentation = chooseStatusPresentation(sources, l10n);
    VpnStatusOverlayConfig config;
    config.title = presentation.title;
    config.l10n = &l10n;
    config.subtitle = presentation.subtitle;
    config.locationTitle = QStringLiteral("Germany");
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 120, 24, 24);
    if (presentation.kind == StatusPresentationKind::connected) {
        // The overlay is given this stream's address, so the stream is kept static, which lets it
        // outlive every overlay built from it.
        static BroadcastStream<std::chrono::milliseconds> ticks;
        ConnectionDurationSource source{[] { return std::chrono::milliseconds(5025000); }, &ticks};
        layout->addWidget(new VpnConnectedStatusOverlay(config, source));
    } else {
        layout->addWidget(new VpnStatusOverlay(config));
    }
    layout->addStretch(1);
    return onNightSky(column, window);
}

std::vector<StatusCase> statusCases()
{
    // Each case starts from a default HomeStatusSources with only its stage set, so any field a
    // case leaves alone keeps its default.
    const auto base = [](QString stage) {
        HomeStatusSources s;
        s.stage = std::move(stage);
        return s;
    };
    return {
        {QStringLiteral("status-idle-first-time"),
         [=] { return base(QStringLiteral("disconnected")); }},
        {QStringLiteral("status-idle"),
         [=] {
             auto s = base(QStringLiteral("denied"));
             s.hasEverConnected = true;
             return s;
         }},
        {QStringLiteral("status-preparing"),
         [=] {
             auto s = base(QStringLiteral("disconnected"));
             s.connectingIntent = true;
             s.statusText = QStringLiteral("Connecting...");
             return s;
         }},
        {QStringLiteral("status-connecting-to"),
         [=] {
             auto s = base(QStringLiteral("connecting"));
             s.connectingIntent = true;
             s.displayServer = germany();
             s.statusText = QStringLiteral("Connecting...");
             return s;
         }},
        {QStringLiteral("status-paused"),
         [=] {
             auto s = base(QStringLiteral("paused"));
             s.statusText = QStringLiteral("Paused");
             return s;
         }},
        {QStringLiteral("status-connected"), [=] { return base(QStringLiteral("connected")); }},
    };
}

// The coroutine completes without suspending, so the bubble's loading can end as soon as it runs
// the task.
class ImmediateJoke {
public:
    static QCoro::Task<QString> fetch()
    {
        co_return QStringLiteral("Why did the packet cross the network? To get to the other site.");
    }
};

// The bubble comes back through the out parameter, so the caller can guard it and poll its state.
// The margins place a 300-pixel-wide bubble toward the lower right of the sky.
QWidget* jokeOnSky(EntryContext& context, VelmoHomeJokeBubble*& bubble,
                   VelmoHomeJokeBubble::Fetch fetch)
{
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(90, 300, 30, 30);
    bubble = new VelmoHomeJokeBubble(true, area, std::move(fetch));
    bubble->setChipLabel(context.l10n.jokeChipLabel());
    bubble->setFixedWidth(300);
    layout->addWidget(bubble);
    layout->addStretch(1);
    return onNightSky(area, context.window);
}

} // namespace

std::vector<Entry> homeVisualEntries()
{
    std::vector<Entry> entries;
    entries.push_back(
        {QStringLiteral("home"), QStringLiteral("eye-phases"), QSize(420, 842),
         [](EntryContext& context) { fill(context.window, eyeBoard(context.window)); },
         Framing::none});
    // Each status case becomes its own 420 by 420 entry without a frame; the case is captured by
    // value because the build runs after this loop ends.
    for (const StatusCase& entry : statusCases()) {
        entries.push_back({QStringLiteral("home"), entry.name, QSize(420, 420),
                           [entry](EntryContext& context) {
                               fill(context.window,
                                    statusBlock(entry, context.l10n, context.window));
                           },
                           Framing::none});
    }
    entries.push_back({QStringLiteral("home"), QStringLiteral("night-sky"), QSize(420, 842),
                       [](EntryContext& context) {
                           // These are statics because the ready lambda and the sky still use them
                           // after build returns.
                           static StillClock clock;
                           static FixedMotionPreference motion(true);
                           static AppLifecycle lifecycle;
                           // The clock is reset on each build, so the second language starts from
                           // the same time as the first.
                           clock.m_ms = 0;
                           NightAtmosphereSetup setup{&clock, &lifecycle, &motion, {}};
                           VelmoNightAtmosphereHost* host =
                               onNightSky(new QWidget, context.window, setup);
                           fill(context.window, host);
                           QPointer<VelmoNightAtmosphere> sky = host->atmosphere();
                           // Waits until the sky runs, then moves the clock to 500 ms and ticks by
                           // hand. Each poll repeats that same time, so the picture is taken once
                           // a meteor is shown, or the renderer's limit is reached.
                           context.ready = [sky] {
                               if (!sky || !sky->running())
                                   return false;
                               clock.m_ms = 500;
                               sky->tick();
                               return !sky->shownMeteors().empty();
                           };
                       },
                       Framing::none});
    entries.push_back({QStringLiteral("home"), QStringLiteral("joke-idle"), QSize(420, 560),
                       [](EntryContext& context) {
                           VelmoHomeJokeBubble* bubble = nullptr;
                           fill(context.window, jokeOnSky(context, bubble, &ImmediateJoke::fetch));
                           // A QPointer turns a destroyed bubble into false instead of a dangling
                           // pointer.
                           QPointer<VelmoHomeJokeBubble> guard(bubble);
                           context.ready = [guard] { return guard && !guard->loading(); };
                       },
                       Framing::none});
    entries.push_back({QStringLiteral("home"), QStringLiteral("joke-pressed"), QSize(420, 560),
                       [](EntryContext& context) {
                           VelmoHomeJokeBubble* bubble = nullptr;
                           fill(context.window, jokeOnSky(context, bubble, &ImmediateJoke::fetch));
                           QPointer<VelmoHomeJokeBubble> guard(bubble);
                           context.ready = [guard] {
                               if (!guard || guard->loading())
                                   return false;
                               VelmoSpeechBubble& speech = guard->bubble();
                               // The press is sent only while the bubble is not yet pressed, so a
                               // poll after it has taken is not pressed again; the press lands at
                               // the bubble's centre.
                               if (!speech.pressed()) {
                                   const QPointF at(speech.width() / 2.0, speech.height() / 2.0);
                                   QMouseEvent press(QEvent::MouseButtonPress, at,
                                                     speech.mapToGlobal(at), Qt::LeftButton,
                                                     Qt::LeftButton, Qt::NoModifier);
                                   QCoreApplication::sendEvent(&speech, &press);
                               }
                               return speech.pressed();
                           };
                       },
                       Framing::none});
    entries.push_back({QStringLiteral("home"), QStringLiteral("joke-loading"), QSize(420, 560),
                       [](EntryContext& context) {
                           // Nothing completes this Completer, so the fetch never finishes and the
                           // bubble stays loading. No ready check is set, so the picture is taken
                           // after the settling passes alone.
                           static Completer<QString> never;
                           VelmoHomeJokeBubble* bubble = nullptr;
                           fill(context.window,
                                jokeOnSky(context, bubble, []() -> QCoro::Task<QString> {
                                    Completer<QString> pending = never;
                                    QString joke = co_await pending.wait();
                                    co_return joke;
                                }));
                       },
                       Framing::none});
    return entries;
}

} // namespace velmo::gallery
