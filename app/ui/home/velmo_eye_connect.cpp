/*
 * Draws a mascot eye whose colour, glow, blink and gaze follow a connection phase, and wraps it as
 * the connect control. Free helpers map the state flags to a phase and a phase to its look,
 * compute lid closure and random glance targets, and VelmoEyePainter draws one frame from a
 * VelmoEyePaintInputs value. VelmoEyeConnect owns the animations: colour and glow tween on each
 * phase change, while the connecting phase runs a looping blink and a cycle of fixation timer,
 * saccade animation, fixation timer. Every tick goes through refresh, which rebuilds the paint
 * inputs and asks for a repaint only when they changed. VelmoConnectButton hosts the eye as a
 * child filling its rect and sets its scale from hover and an AnimationManager pulse.
 */
#include "ui/home/velmo_eye_connect.h"

#include "ui/home/animation_manager.h"
#include "ui/home/vpn_status_presentation.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

// Iris offset per unit of gaze, as a fraction of the eye radius: gaze x = 1 with r = 84 moves the
// iris 11.76 px before the clamp in paint.
constexpr double kTravelWhileConnecting = 0.14;
constexpr double kHoverScale = 1.04;
const QColor kEyeBlack(0x0A, 0x0A, 0x0A);
const QColor kIris(0xF7, 0xC8, 0x0A);

// A Gaussian-blurred disc as a radial falloff: the blurred profile is sampled once per
// disc-to-sigma ratio, so a frame draws a gradient and never blurs.
constexpr int kProfileStops = 24;
// Stop i sits at fraction i/23 of (disc + 3 sigma), so the profile sampled in sigma units lines up
// with the gradient drawn in pixels.
constexpr double kProfileReach = 3.0; // sigmas past the disc edge

// Samples 0.5·(erf((d−r)/√2) + erf((d+r)/√2)) at 24 evenly spaced radii from 0 to d + 3, in sigma
// units, with d the disc radius over sigma. For d = 0.92/0.22 ≈ 4.18 the first stop is about 1,
// the stop nearest r = d is about 0.5, and the last one, at about 7.18, is near 0.
std::array<double, kProfileStops> blurredDiscProfile(double discOverSigma)
{
    std::array<double, kProfileStops> profile{};
    const double outer = discOverSigma + kProfileReach;
    for (int i = 0; i < kProfileStops; ++i) {
        const double r = outer * i / (kProfileStops - 1);
        profile[i] = 0.5 * (std::erf((discOverSigma - r) / std::numbers::sqrt2) +
                            std::erf((discOverSigma + r) / std::numbers::sqrt2));
    }
    return profile;
}

// Only correct when `profile` was built with discRadius / sigma: stop i lands at radius i/23 ·
// (discRadius + 3·sigma), which is sample i's radius times sigma. Each stop's alpha is opacity
// times the profile value, clamped to [0, 1], and it replaces any alpha `colour` carried.
void paintGlowDisc(QPainter& painter, QPointF centre, double discRadius, double sigma,
                   QColor colour, double opacity, const std::array<double, kProfileStops>& profile)
{
    const double outer = discRadius + kProfileReach * sigma;
    QRadialGradient gradient(centre, outer);
    for (int i = 0; i < kProfileStops; ++i) {
        QColor stop = colour;
        stop.setAlphaF(static_cast<float>(std::clamp(opacity * profile[i], 0.0, 1.0)));
        gradient.setColorAt(static_cast<double>(i) / (kProfileStops - 1), stop);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

// The ratio matches the wide call in paint (0.92r over 0.22r). r cancels, so one profile, built on
// the first call, serves every eye size.
const std::array<double, kProfileStops>& wideGlowProfile()
{
    static const auto profile = blurredDiscProfile(0.92 / 0.22);
    return profile;
}

// Same for the inner glow (0.78r over 0.14r).
const std::array<double, kProfileStops>& innerGlowProfile()
{
    static const auto profile = blurredDiscProfile(0.78 / 0.14);
    return profile;
}

} // namespace

// Indexed by the enum's underlying value, so the rows must stay in declaration order: idle,
// connecting, connected, error. The third field is the glow strength that paint multiplies into
// both glow opacities.
const VelmoEyePhaseLook& eyePhaseLook(VelmoEyePhase phase)
{
    static const std::array<VelmoEyePhaseLook, 4> looks{{
        {QStringLiteral("CONNECT"), QColor(0xE1, 0x92, 0x13), 0.22},
        {QStringLiteral("CONNECTING"), QColor(0xE1, 0x92, 0x13), 0.55},
        {QStringLiteral("CONNECTED"), QColor(0x22, 0xC5, 0x5E), 1.0},
        {QStringLiteral("FAILED"), QColor(0xE5, 0x39, 0x35), 0.4},
    }};
    return looks[static_cast<std::size_t>(phase)];
}

VelmoEyePhase eyePhaseFor(bool connecting, bool error, bool idle)
{
    if (connecting)
        return VelmoEyePhase::connecting;
    if (error)
        return VelmoEyePhase::error;
    if (idle)
        return VelmoEyePhase::idle;
    return VelmoEyePhase::connected;
}

// A blink takes the first 18% of each loop. Lids close with easeIn over [0, 0.09) and reopen with
// easeOut over [0.09, 0.18], and both halves give 1 at 0.09. With the 1550 ms default loop that is
// about 140 ms closing and 140 ms opening.
double eyeBlinkAmount(double loopValue)
{
    constexpr double half = 0.09;
    if (loopValue < half)
        return UiMotion::easeIn().valueForProgress(loopValue / half);
    if (loopValue <= 2 * half)
        return UiMotion::easeOut().valueForProgress(1.0 - (loopValue - half) / half);
    return 0.0;
}

EyeRandom defaultEyeRandom()
{
    // Held in a shared_ptr so every copy of the returned function advances one sequence rather
    // than each copy replaying its own.
    auto generator = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
    return [generator] { return generator->generateDouble(); };
}

QPointF randomLookTarget(QPointF gaze, const EyeRandom& random)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double angle = 2 * std::numbers::pi * random();
        const double choice = random();
        const double distance = choice < 0.12 ? 0.25 * random() : 0.45 + 0.55 * random();
        const QPointF candidate(distance * std::cos(angle), 0.68 * distance * std::sin(angle));
        const QPointF delta = candidate - gaze;
        if (QPointF::dotProduct(delta, delta) > 0.18)
            return candidate;
    }
    return {-std::clamp(gaze.x(), -1.0, 1.0), 0.4 * gaze.y()};
}

// Paint order matters: glow discs, then the black disc of radius r, then the phase-coloured ring
// at 0.88r, then sclera, iris and highlight clipped to the lid opening, and lids last so they
// cover the iris.
void VelmoEyePainter::paint(QPainter& painter, QPointF c, double r, const VelmoEyePaintInputs& in)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double g = in.glow;
    if (g > 0.01) {
        paintGlowDisc(painter, c, 0.92 * r, 0.22 * r, in.colour, 0.38 * g, wideGlowProfile());
        // Of the phase looks, only CONNECTED's 1.0 passes 0.6, so the inner glow appears in that
        // phase and while a glow tween is above 0.6.
        if (g > 0.6)
            paintGlowDisc(painter, c, 0.78 * r, 0.14 * r, in.colour, 0.22 * g, innerGlowProfile());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kEyeBlack);
    painter.drawEllipse(c, r, r);
    painter.setBrush(in.colour);
    painter.drawEllipse(c, 0.88 * r, 0.88 * r);

    // Never fully shut: blink 1 gives an opening of 0.02 and blink 0.5 gives 0.51, so h stays
    // positive.
    const double opening = std::clamp(1.0 - 0.98 * in.blink, 0.02, 1.0);
    const double s = 0.74 * r;
    const double h = opening * s;
    const double iris = 0.58 * r;

    painter.save();
    // A band of half-height h, a little wider than the sclera, shows only the open part of the
    // white and the iris.
    painter.setClipRect(QRectF(c.x() - 1.025 * s, c.y() - h, 2.05 * s, 2 * h));
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, s, s);
    // With r = 84: s = 62.16, iris = 48.72 and reachX ≈ 12.37, so the iris stays inside the
    // sclera. reachY falls to 0 as the lids close, which pins the iris vertically mid-blink.
    const double reachX = 0.92 * (s - iris);
    const double reachY = std::max(h - 0.35 * iris, 0.0);
    const QPointF irisCentre =
        c + QPointF(std::clamp(in.gaze.x() * r * in.travel, -reachX, reachX),
                    std::clamp(in.gaze.y() * r * in.travel, -reachY, reachY));
    painter.setBrush(kIris);
    painter.drawEllipse(irisCentre, iris, iris);
    // −30° in Qt's y-down space puts the highlight on the iris rim, up and to the right.
    const double angle = -30.0 * std::numbers::pi / 180.0;
    const QPointF highlight = irisCentre + iris * QPointF(std::cos(angle), std::sin(angle));
    painter.setBrush(Qt::white);
    painter.drawEllipse(highlight, 0.105 * r, 0.105 * r);
    painter.restore();

    // Lids appear only once the blink passes 0.04. Each lid is a phase-coloured rectangle clipped
    // to the sclera circle, and a dark edge line is drawn at each lid margin.
    if (in.blink > 0.04) {
        QPainterPath sclera;
        sclera.addEllipse(c, s, s);
        painter.save();
        painter.setClipPath(sclera);
        QColor lid = in.colour;
        lid.setAlphaF(static_cast<float>(0.92 * in.colour.alphaF()));
        painter.setBrush(lid);
        painter.drawRect(
            QRectF(QPointF(c.x() - 1.02 * s, c.y() - s), QPointF(c.x() + 1.02 * s, c.y() - h)));
        painter.drawRect(
            QRectF(QPointF(c.x() - 1.02 * s, c.y() + h), QPointF(c.x() + 1.02 * s, c.y() + s)));
        painter.restore();
        QColor edge = kEyeBlack;
        edge.setAlphaF(0.75f);
        // A floor of 1.2 px keeps the lid edge visible at small radii.
        painter.setPen(QPen(edge, std::max(0.028 * r, 1.2), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - 0.9792 * s, c.y() - h),
                         QPointF(c.x() + 0.9792 * s, c.y() - h));
        painter.drawLine(QPointF(c.x() - 0.9792 * s, c.y() + h),
                         QPointF(c.x() + 0.9792 * s, c.y() + h));
    }
    painter.restore();
}

// Animations are parented to the widget, so they go when it does. The shown colour and glow start
// at the phase's look, so the first frame has no tween. Mouse events pass through to the parent,
// which is what lets VelmoConnectButton receive clicks.
VelmoEyeConnect::VelmoEyeConnect(double size, VelmoEyePhase phase, QWidget* parent,
                                 EyeRandom random, VelmoEyeTimings timings)
    : QWidget(parent), m_size(size), m_phase(phase), m_random(std::move(random)),
      m_timings(timings), m_blink(new QVariantAnimation(this)),
      m_saccade(new QVariantAnimation(this)), m_colour(new QVariantAnimation(this)),
      m_glow(new QVariantAnimation(this)), m_shownColour(eyePhaseLook(phase).colour),
      m_shownGlow(eyePhaseLook(phase).glow)
{
    setObjectName(QStringLiteral("velmoEye"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fixation.setSingleShot(true);

    m_blink->setStartValue(0.0);
    m_blink->setEndValue(1.0);
    // Loops forever once started; only startMotion starts it.
    m_blink->setDuration(static_cast<int>(m_timings.blinkLoop.count()));
    m_blink->setLoopCount(-1);
    connect(m_blink, &QVariantAnimation::valueChanged, this, [this] { refresh(); });

    m_saccade->setStartValue(0.0);
    m_saccade->setEndValue(1.0);
    // Eases the gaze from glanceStart to glanceTarget. beginGlance sets the duration for each
    // glance.
    connect(m_saccade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = UiMotion::easeInOutCubic().valueForProgress(value.toDouble());
        m_gaze = m_glanceStart + (m_glanceTarget - m_glanceStart) * t;
        refresh();
    });
    // Snaps to the target and arms the next fixation, which closes the fixation → glance loop. A
    // stopped or hidden eye drops out of the loop here, and showEvent restarts it.
    connect(m_saccade, &QVariantAnimation::finished, this, [this] {
        if (!m_motionActive || !isVisible())
            return;
        m_glanceStart = m_glanceTarget;
        m_gaze = m_glanceTarget;
        refresh();
        scheduleFixation();
    });
    connect(&m_fixation, &QTimer::timeout, this, [this] {
        if (m_motionActive)
            beginGlance();
    });

    // Its valueChanged handler is connected anew in each setPhase, because the from and to colours
    // change each time.
    m_colour->setEasingCurve(UiMotion::easeOutCubic());
    m_colour->setStartValue(0.0);
    m_colour->setEndValue(1.0);
    m_glow->setEasingCurve(UiMotion::easeOutCubic());
    connect(m_glow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownGlow = value.toDouble();
        refresh();
    });

    // A 30% margin on every side makes room for the glow: size 168 gives 168 + 100.8 = 268.8,
    // rounded up to 269.
    const int side = static_cast<int>(std::ceil(m_size + 2 * marginFor(m_size)));
    resize(side, side);
    // Not yet visible here, so scheduleFixation returns early. Only the blink starts now, and
    // glancing waits for showEvent.
    if (m_phase == VelmoEyePhase::connecting)
        startMotion();
    // With m_paints at 0, the first refresh always stores the inputs and requests a paint.
    refresh();
}

VelmoEyeConnect::~VelmoEyeConnect()
{
    m_fixation.stop();
}

QSize VelmoEyeConnect::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size + 2 * marginFor(m_size)));
    return {side, side};
}

// sizeHint depends on m_size, so layouts must be told. The widget does not resize itself.
void VelmoEyeConnect::setEyeSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

void VelmoEyeConnect::setEyeScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    update();
}

// The colour tween always starts from the colour shown now, so a phase change in the middle of a
// tween continues without a jump. The previous handler's from/to lambda is disconnected first so
// that two handlers do not write m_shownColour.
void VelmoEyeConnect::setPhase(VelmoEyePhase phase)
{
    if (phase == m_phase)
        return;
    const bool wasConnecting = m_phase == VelmoEyePhase::connecting;
    m_phase = phase;
    const VelmoEyePhaseLook& look = eyePhaseLook(phase);

    const QColor from = m_shownColour;
    const QColor to = look.colour;
    m_colour->disconnect(this);
    connect(m_colour, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& v) {
        m_shownColour = mixColours(from, to, v.toDouble());
        refresh();
    });
    const int duration = UiMotion::durationMs(m_timings.phaseChange);
    UiMotion::animate(*m_colour, 0.0, 1.0, duration, [this, to](qreal) {
        m_shownColour = to;
        refresh();
    });
    UiMotion::animate(*m_glow, m_shownGlow, look.glow, duration, [this](qreal value) {
        m_shownGlow = value;
        refresh();
    });

    // Motion starts only on entering connecting and stops only on leaving it, so connected ↔ error
    // swaps leave it untouched.
    if (phase == VelmoEyePhase::connecting && !wasConnecting)
        startMotion();
    else if (phase != VelmoEyePhase::connecting && wasConnecting)
        stopMotion();
    // The blink, gaze and travel inputs all depend on the phase, so the inputs change at once even
    // before any tween ticks.
    refresh();
}

void VelmoEyeConnect::startMotion()
{
    // The blink respects the global animation switch, but fixation and glancing below are
    // scheduled either way.
    if (m_blink->state() != QAbstractAnimation::Running && UiMotion::animationsEnabled())
        m_blink->start();
    if (!m_motionActive) {
        m_motionActive = true;
        scheduleFixation();
    }
}

// Rewinds the blink and the saccade to time 0 and centres the gaze, so the next connecting phase
// starts open-eyed and looking straight ahead.
void VelmoEyeConnect::stopMotion()
{
    m_motionActive = false;
    m_fixation.stop();
    if (m_blink->state() != QAbstractAnimation::Stopped)
        m_blink->stop();
    m_blink->setCurrentTime(0);
    if (m_saccade->state() != QAbstractAnimation::Stopped)
        m_saccade->stop();
    m_saccade->setCurrentTime(0);
    m_glanceStart = {};
    m_glanceTarget = {};
    m_gaze = {};
}

void VelmoEyeConnect::scheduleFixation()
{
    m_fixation.stop();
    if (!m_motionActive || !isVisible())
        return;
    // The spread is a whole number in [0, fixationSpreadMs]. The min covers a draw of exactly 1.
    // With defaults, a draw of 0.5 gives int(600.5) = 600, so the delay is 1400 ms.
    const int spread = std::min(static_cast<int>(m_random() * (m_timings.fixationSpreadMs + 1)),
                                m_timings.fixationSpreadMs);
    m_fixation.start(static_cast<int>(m_timings.fixationBase.count()) + spread);
}

void VelmoEyeConnect::beginGlance()
{
    if (!m_motionActive || !isVisible())
        return;
    // Starts from the current gaze, so a glance that begins mid-saccade does not jump.
    m_glanceStart = m_gaze;
    m_glanceTarget = randomLookTarget(m_gaze, m_random);
    // The duration is glanceBase plus 0..glanceSpreadMs, i.e. 180 to 350 ms with defaults.
    const int spread = std::min(static_cast<int>(m_random() * (m_timings.glanceSpreadMs + 1)),
                                m_timings.glanceSpreadMs);
    m_saccade->stop();
    m_saccade->setDuration(static_cast<int>(m_timings.glanceBase.count()) + spread);
    m_saccade->start();
}

// Outside connecting, the eye is drawn open and centred with no travel, so leftover gaze or blink
// state has no effect. The paint is skipped when the inputs are equal, except before the first
// one. m_paints counts update requests, not actual paints.
void VelmoEyeConnect::refresh()
{
    const bool connecting = m_phase == VelmoEyePhase::connecting;
    VelmoEyePaintInputs next;
    next.colour = m_shownColour;
    next.blink = connecting ? eyeBlinkAmount(m_blink->currentValue().toDouble()) : 0.0;
    next.glow = m_shownGlow;
    next.gaze = connecting ? m_gaze : QPointF();
    next.travel = connecting ? kTravelWhileConnecting : 0.0;
    if (next == m_inputs && m_paints > 0)
        return;
    m_inputs = next;
    ++m_paints;
    update();
}

void VelmoEyeConnect::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An eye made while connecting starts glancing once it is on screen.
    if (m_motionActive && !m_fixation.isActive() &&
        m_saccade->state() != QAbstractAnimation::Running)
        scheduleFixation();
}

// Works in a centred coordinate system so that scaling grows the eye around its middle.
void VelmoEyeConnect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    // Drawn smaller when the widget got less room than the eye and its glow ask for.
    const QSize wanted = sizeHint();
    const double fit = std::min({1.0, width() / static_cast<double>(wanted.width()),
                                 height() / static_cast<double>(wanted.height())});
    // The hover/pulse scale multiplies the fit. At scale 1 the wide glow reaches 1.58r, i.e. 0.79
    // of the size, against a half-side of 0.8 of the size.
    painter.scale(m_scale * fit, m_scale * fit);
    VelmoEyePainter::paint(painter, QPointF(0, 0), m_size / 2, m_inputs);
}

// onTap is set only when the state is enabled and stays empty otherwise.
VelmoConnectButtonConfig VelmoConnectButtonConfig::from(const ConnectControlState& state,
                                                        std::function<void()> connect)
{
    VelmoConnectButtonConfig config;
    config.size = state.size;
    config.idle = state.idle;
    config.connecting = state.connecting;
    config.error = state.error;
    config.enabled = state.enabled;
    if (state.enabled)
        config.onTap = std::move(connect);
    return config;
}

// The child eye starts in the config's phase, so the setPhase inside apply returns early. A click
// runs onTap only while enabled and set.
VelmoConnectButton::VelmoConnectButton(const VelmoConnectButtonConfig& config,
                                       AnimationManager* pulse, QWidget* parent, EyeRandom random,
                                       VelmoEyeTimings timings)
    : QAbstractButton(parent), m_config(config),
      m_eye(new VelmoEyeConnect(config.size,
                                eyePhaseFor(config.connecting, config.error, config.idle), this,
                                std::move(random), timings))
{
    setObjectName(QStringLiteral("velmoConnectButton"));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.enabled && m_config.onTap)
            m_config.onTap();
    });
    apply(config);
    setPulse(pulse);
    resize(sizeHint());
}

// Clears onTap when disabled, so config() keeps that rule even when the caller passed an action.
// applyScale runs last because enabled and connecting both change eyeScale.
void VelmoConnectButton::apply(const VelmoConnectButtonConfig& config)
{
    m_config = config;
    if (!m_config.enabled)
        m_config.onTap = nullptr;
    const VelmoEyePhase phase = eyePhaseFor(config.connecting, config.error, config.idle);
    m_eye->setEyeSize(config.size);
    m_eye->setPhase(phase);
    setAccessibleName(eyePhaseLook(phase).label);
    setCursor(m_config.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    applyScale();
}

// The old pulse connection is dropped before switching. m_pulse is a QPointer, so a destroyed
// manager reads as null in eyeScale.
void VelmoConnectButton::setPulse(AnimationManager* pulse)
{
    QObject::disconnect(m_pulseConnection);
    m_pulse = pulse;
    if (pulse)
        m_pulseConnection = pulse->onPulseChanged(this, [this] { applyScale(); });
    applyScale();
}

// Hover grows the eye only when it is enabled and not connecting, and the pulse applies only while
// connecting. A hovered, enabled, idle eye gives 1.04, and connecting with a pulse of 0.97 gives
// 0.97.
double VelmoConnectButton::eyeScale() const
{
    const bool grow = m_hovered && m_config.enabled && !m_config.connecting;
    const double hover = grow ? kHoverScale : 1.0;
    const double pulse = m_config.connecting && m_pulse ? m_pulse->pulseValue() : 1.0;
    return hover * pulse;
}

void VelmoConnectButton::applyScale()
{
    m_eye->setEyeScale(eyeScale());
}

QSize VelmoConnectButton::sizeHint() const
{
    return m_eye->sizeHint();
}

// Draws nothing itself: the child eye covers the whole button.
void VelmoConnectButton::paintEvent(QPaintEvent*)
{
}

void VelmoConnectButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    applyScale();
}

void VelmoConnectButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    applyScale();
}

void VelmoConnectButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The eye fills the button, so its own fit handles a button smaller than its hint.
    m_eye->setGeometry(rect());
}

} // namespace velmo
