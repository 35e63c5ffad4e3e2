#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace velmo {

class AnimationManager;
struct ConnectControlState;

enum class VelmoEyePhase { idle, connecting, connected, error };

struct VelmoEyePhaseLook {
    QString label;
    QColor colour;
    double glow = 0;
};
const VelmoEyePhaseLook& eyePhaseLook(VelmoEyePhase phase);

// The first that applies: connecting, error, idle, else connected.
VelmoEyePhase eyePhaseFor(bool connecting, bool error, bool idle);

// How far the lids are closed (0 open .. 1 closed) at `loopValue` of the blink loop: a short
// close and open at the start of each loop, open for the rest.
double eyeBlinkAmount(double loopValue);

// A uniform draw in [0, 1).
using EyeRandom = std::function<double()>;
EyeRandom defaultEyeRandom();

// The next glance target from the current gaze: a point of the eye's ellipse far enough from
// where the eye looks now, else the mirror of the current x with y pulled toward the centre.
QPointF randomLookTarget(QPointF gaze, const EyeRandom& random);

// What the eye is drawn from; equal inputs draw the same picture.
struct VelmoEyePaintInputs {
    QColor colour;
    double blink = 0;
    double glow = 0;
    QPointF gaze;
    double travel = 0;

    bool operator==(const VelmoEyePaintInputs&) const = default;
};

class VelmoEyePainter {
public:
    // Draws the eye into the square of side 2R around `centre`.
    static void paint(QPainter& painter, QPointF centre, double radius,
                      const VelmoEyePaintInputs& inputs);
};

struct VelmoEyeTimings {
    std::chrono::milliseconds blinkLoop{1550};
    std::chrono::milliseconds phaseChange{420};
    std::chrono::milliseconds fixationBase{800};
    int fixationSpreadMs = 1200;
    std::chrono::milliseconds glanceBase{180};
    int glanceSpreadMs = 170;
};

// The mascot eye: colour and glow follow the phase; while connecting it blinks and glances
// around. It repaints only when what it draws changes.
class VelmoEyeConnect : public QWidget {
public:
    VelmoEyeConnect(double size, VelmoEyePhase phase, QWidget* parent = nullptr,
                    EyeRandom random = defaultEyeRandom(), VelmoEyeTimings timings = {});
    ~VelmoEyeConnect() override;

    void setPhase(VelmoEyePhase phase);
    VelmoEyePhase phase() const { return m_phase; }
    void setEyeSize(double size);
    double eyeSize() const { return m_size; }
    // Scales the drawn eye around its centre (hover and pulse).
    void setEyeScale(double scale);

    const VelmoEyePaintInputs& paintInputs() const { return m_inputs; }
    bool motionActive() const { return m_motionActive; }
    bool fixationPending() const { return m_fixation.isActive(); }
    int paintCount() const { return m_paints; }
    QVariantAnimation& blinkAnimation() { return *m_blink; }
    QVariantAnimation& saccadeAnimation() { return *m_saccade; }

    // Room around the eye for its glow and the pulse.
    static double marginFor(double size) { return 0.3 * size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startMotion();
    void stopMotion();
    void scheduleFixation();
    void beginGlance();
    void refresh();

    double m_size;
    double m_scale = 1.0;
    VelmoEyePhase m_phase;
    EyeRandom m_random;
    VelmoEyeTimings m_timings;
    QVariantAnimation* m_blink;
    QVariantAnimation* m_saccade;
    QVariantAnimation* m_colour;
    QVariantAnimation* m_glow;
    QTimer m_fixation;
    QPointF m_glanceStart;
    QPointF m_glanceTarget;
    QPointF m_gaze;
    bool m_motionActive = false;
    QColor m_shownColour;
    double m_shownGlow;
    VelmoEyePaintInputs m_inputs;
    int m_paints = 0;
};

struct VelmoConnectButtonConfig {
    double size = 168;
    bool idle = true;
    bool connecting = false;
    bool error = false;
    bool enabled = true;
    // None when disabled.
    std::function<void()> onTap;

    // The control's inputs from the home state, with `connect` as the action while enabled.
    static VelmoConnectButtonConfig from(const ConnectControlState& state,
                                         std::function<void()> connect);
};

// The eye as the home screen's connect control: hover grows it a little, the connect pulse
// breathes it while connecting, a click runs `onTap`.
class VelmoConnectButton : public QAbstractButton {
public:
    explicit VelmoConnectButton(const VelmoConnectButtonConfig& config,
                                AnimationManager* pulse = nullptr, QWidget* parent = nullptr,
                                EyeRandom random = defaultEyeRandom(),
                                VelmoEyeTimings timings = {});

    void apply(const VelmoConnectButtonConfig& config);
    void setPulse(AnimationManager* pulse);

    const VelmoConnectButtonConfig& config() const { return m_config; }
    VelmoEyeConnect& eye() { return *m_eye; }
    bool hovered() const { return m_hovered; }
    double eyeScale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyScale();

    VelmoConnectButtonConfig m_config;
    VelmoEyeConnect* m_eye;
    QPointer<AnimationManager> m_pulse;
    QMetaObject::Connection m_pulseConnection;
    bool m_hovered = false;
};

} // namespace velmo
