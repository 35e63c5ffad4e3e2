/*
 * Builds the update card shared by the dialog and the desktop gate. It has a painted header icon,
 * title, version pill, subtitle, impact callout, mandatory note, changelog rows, a Later button
 * and a primary button with a spinner on top. apply stores a whole config and pushes every field
 * into the widgets, so callers rebuild and re-apply the full config rather than changing single
 * fields. The buttons call the stored config's callbacks unless it is busy. updateCardTexts fills
 * the texts both cards share, and the caller adds the subtitle, button labels, callbacks, busy
 * state and layout mode. sizeHint reports the height the wrapped texts need at the card's width.
 */
#include "ui/update/update_dialog_shell.h"

#include "ui/ui_motion.h"

#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

namespace {

using namespace std::chrono_literals;

const QColor kAccent(0x00, 0x5C, 0xE5);
const QColor kAccentLight(0x8A, 0xB4, 0xF8);
const QColor kSuccess(0x22, 0xC5, 0x5E);

// Every label uses plain text, so service strings are never read as rich text; wrapping is on
// unless a caller passes false.
QLabel* plainLabel(const char* name, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// A clear square canvas for a painted icon.
QPixmap iconCanvas(int side, qreal ratio)
{
    // The pixmap is allocated in device pixels and then tagged with the ratio, so it draws at side
    // logical pixels. For example, side 56 at ratio 2 gives 112×112 device pixels. The fill is
    // needed because a new QPixmap's contents are undefined.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The system-update glyph: an arrow down into a tray, on a tinted disc.
QPixmap systemUpdateIcon(qreal ratio)
{
    // Coordinates are in the 56-pixel logical space: the shaft runs down the centre at x 28, and
    // the head and tray are symmetric around it.
    const int side = 56;
    QPixmap pixmap = iconCanvas(side, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor disc = kAccent;
    disc.setAlphaF(0.22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(0, 0, side, side));
    QPen pen(kAccentLight, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(28, 15), QPointF(28, 33));
    QPainterPath head;
    head.moveTo(21, 26);
    head.lineTo(28, 33);
    head.lineTo(35, 26);
    painter.drawPath(head);
    QPainterPath tray;
    tray.moveTo(17, 34);
    tray.lineTo(17, 40);
    tray.lineTo(39, 40);
    tray.lineTo(39, 34);
    painter.drawPath(tray);
    return pixmap;
}

QPixmap checkIcon(qreal ratio)
{
    // A 16-pixel logical canvas with a tick drawn inside it, used for each changelog row.
    QPixmap pixmap = iconCanvas(16, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kSuccess, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath mark;
    mark.moveTo(3, 8.5);
    mark.lineTo(6.5, 12);
    mark.lineTo(13, 4.5);
    painter.drawPath(mark);
    return pixmap;
}

// Selectors match the object names set on the children below, so renaming an object drops its
// styling.
const QString kStyle = QStringLiteral(R"(
#updateDialogShell { background: #101B33; border: 1px solid #22304F; border-radius: 20px; }
QLabel { color: #F0F4F8; background: transparent; }
#title { font-size: 20px; font-weight: 700; }
#versionPill { background: rgba(0, 92, 229, 0.22); color: #8AB4F8; border-radius: 10px;
  padding: 3px 10px; font-size: 12px; font-weight: 600; }
#subtitle { color: #A9B4C6; font-size: 14px; }
#impactCallout { background: #17264A; border: 1px solid #22304F; border-radius: 12px; }
#impactTitle { font-size: 13px; font-weight: 700; }
#impactLineVpn, #impactLineRestart { color: #C9D3E3; font-size: 13px; }
#mandatoryNote { color: #FBBF24; font-size: 13px; font-weight: 600; }
#changelogTitle { font-size: 14px; font-weight: 700; }
#changelogLine { color: #C9D3E3; font-size: 13px; }
#primaryButton { background: #005CE5; color: white; border: none; border-radius: 12px;
  font-size: 14px; font-weight: 700; padding: 0 18px; }
#primaryButton:disabled { background: #1E3A6E; }
#laterButton { background: transparent; color: #C9D3E3; border: 1px solid #2F3F63;
  border-radius: 12px; font-size: 14px; font-weight: 600; padding: 0 18px; }
#laterButton:disabled { color: #5B6780; }
)");

} // namespace

// The primary button's progress indicator: a turning arc, still while animations are off.
class UpdateBusySpinner : public QWidget {
public:
    // The spinner is transparent to the mouse so clicks reach the primary button it sits on, and
    // it stays hidden until setSpinning(true).
    explicit UpdateBusySpinner(QWidget* parent)
        : QWidget(parent), m_turn(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("primarySpinner"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(20, 20);
        // A loop count of -1 repeats the turn forever until it is stopped.
        m_turn->setLoopCount(-1);
        // Each animation step stores the new angle and schedules a repaint.
        QObject::connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toReal();
            update();
        });
        hide();
    }

    void setSpinning(bool spinning)
    {
        setVisible(spinning);
        // Stopping first means repeated calls do not stack, and turning the spinner off always
        // halts the animation.
        m_turn->stop();
        // If the motion duration comes back as zero, the spinner still shows but its arc does not
        // turn.
        const int duration = UiMotion::durationMs(900ms);
        if (spinning && duration > 0) {
            m_turn->setStartValue(0.0);
            m_turn->setEndValue(360.0);
            m_turn->setDuration(duration);
            m_turn->start();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // The 2-pixel inset keeps the 2.5-pixel round-capped pen inside the 20×20 widget.
        const QRectF arc = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Qt arc angles are in sixteenths of a degree, and positive angles go counter-clockwise.
        // Starting at -angle makes the arc turn clockwise as the angle grows; for example, an
        // angle of 90 gives a start of -1440. The 270-degree span leaves a 90-degree gap.
        painter.drawArc(arc, static_cast<int>(-m_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};

// The title falls back to the localized "update available" text. The version pill is set only for
// a non-empty version, and the mandatory note only for a mandatory update. The subtitle, primary
// label, Later visibility, callbacks, busy state and embedded mode stay at their defaults for the
// caller to fill.
UpdateDialogShellConfig updateCardTexts(const UpdateInfo& update, const AppLocalizations& l10n)
{
    UpdateDialogShellConfig card;
    card.title = update.title.isEmpty() ? l10n.updateAvailable() : update.title;
    if (!update.version.isEmpty())
        card.versionLabel = l10n.versionLabel(update.version);
    if (update.isMandatory)
        card.mandatoryNote = l10n.mandatoryUpdateMessage();
    card.showImpact = true;
    card.impactTitle = l10n.updateImpactTitle();
    card.impactVpnLine = l10n.updateImpactVpnDisconnect();
    card.impactRestartLine = l10n.updateImpactAppRestart();
    card.changelog = update.changelog;
    card.changelogTitle = l10n.whatsNew();
    card.laterLabel = l10n.later();
    card.showPrimary = true;
    card.phase = UpdateFlowPhase::prompt;
    return card;
}

UpdateDialogShell::UpdateDialogShell(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("updateDialogShell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("headerIcon"));
    // The icon is painted once, at the pixel ratio the widget reports when it is built.
    m_icon->setPixmap(systemUpdateIcon(devicePixelRatioF()));
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title = plainLabel("title", this);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);

    m_version = plainLabel("versionPill", this, false);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);

    m_subtitle = plainLabel("subtitle", this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_subtitle);

    m_impact = new QFrame(this);
    m_impact->setObjectName(QStringLiteral("impactCallout"));
    auto* impact = new QVBoxLayout(m_impact);
    impact->setContentsMargins(14, 12, 14, 12);
    impact->setSpacing(6);
    m_impactTitle = plainLabel("impactTitle", m_impact);
    m_impactVpn = plainLabel("impactLineVpn", m_impact);
    m_impactRestart = plainLabel("impactLineRestart", m_impact);
    impact->addWidget(m_impactTitle);
    impact->addWidget(m_impactVpn);
    impact->addWidget(m_impactRestart);
    layout->addWidget(m_impact);

    m_mandatoryNote = plainLabel("mandatoryNote", this);
    layout->addWidget(m_mandatoryNote);

    m_changelog = new QFrame(this);
    m_changelog->setObjectName(QStringLiteral("changelog"));
    m_changelogLines = new QVBoxLayout(m_changelog);
    m_changelogLines->setContentsMargins(0, 0, 0, 0);
    m_changelogLines->setSpacing(6);
    m_changelogTitle = plainLabel("changelogTitle", m_changelog);
    m_changelogLines->addWidget(m_changelogTitle);
    layout->addWidget(m_changelog);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_later = new QPushButton(this);
    m_later->setObjectName(QStringLiteral("laterButton"));
    m_later->setMinimumHeight(44);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setMinimumHeight(44);
    // The spinner is a child of the primary button with its own centring layout, so it sits over
    // the label that apply clears while busy.
    m_spinner = new UpdateBusySpinner(m_primary);
    auto* spinnerPlace = new QHBoxLayout(m_primary);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(m_spinner, 0, Qt::AlignCenter);
    buttons->addWidget(m_later, 1);
    buttons->addWidget(m_primary, 1);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    // The busy check backs up the disabled state, and a missing callback makes the click do
    // nothing.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (!m_config.busy && m_config.onPrimary)
            m_config.onPrimary();
    });
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (!m_config.busy && m_config.onLater)
            m_config.onLater();
    });
    // Applying the default config gives a consistent start: empty texts, the pill, note and
    // changelog hidden, Later hidden and the card at its fixed dialog width.
    apply({});
}

void UpdateDialogShell::apply(Config config)
{
    m_config = std::move(config);
    const Config& c = m_config;
    m_title->setText(c.title);
    m_version->setVisible(c.versionLabel.has_value());
    m_version->setText(c.versionLabel.value_or(QString()));
    m_subtitle->setText(c.subtitle);
    m_impact->setVisible(c.showImpact);
    m_impactTitle->setText(c.impactTitle);
    m_impactVpn->setText(QStringLiteral("•  ") + c.impactVpnLine);
    m_impactRestart->setText(QStringLiteral("•  ") + c.impactRestartLine);
    // An empty note counts as absent, matching the field's rule.
    const bool note = c.mandatoryNote && !c.mandatoryNote->isEmpty();
    m_mandatoryNote->setVisible(note);
    m_mandatoryNote->setText(note ? *c.mandatoryNote : QString());
    m_changelogTitle->setText(c.changelogTitle);
    setChangelog(c.changelog);

    m_later->setVisible(c.showLater);
    m_later->setText(c.laterLabel);
    m_later->setEnabled(!c.busy);
    m_primary->setVisible(c.showPrimary);
    // The label is cleared while busy so the spinner alone shows inside the button.
    m_primary->setText(c.busy ? QString() : c.primaryLabel);
    m_primary->setEnabled(!c.busy);
    m_spinner->setSpinning(c.busy);
    // The header icon shows only in the prompt phase.
    m_icon->setVisible(c.phase == UpdateFlowPhase::prompt);

    // An embedded card lifts any earlier fixed width so it can fill its page; a dialog card is
    // pinned to kDialogWidth.
    if (c.embedded) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        setFixedWidth(kDialogWidth);
    }
    updateGeometry();
}

void UpdateDialogShell::setChangelog(const QStringList& lines)
{
    // The section is hidden with no lines, but rows are still trimmed, so an empty list deletes
    // every row.
    m_changelog->setVisible(!lines.isEmpty());
    // Rows are kept and refilled; only the count changes.
    while (m_changelogRows.size() > static_cast<std::size_t>(lines.size())) {
        // Deleting a child widget also takes it out of the layout, so the row list and the layout
        // stay in step.
        delete m_changelogRows.back();
        m_changelogRows.pop_back();
    }
    while (m_changelogRows.size() < static_cast<std::size_t>(lines.size())) {
        auto* row = new QWidget(m_changelog);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("changelogCheck"));
        check->setPixmap(checkIcon(devicePixelRatioF()));
        rowLayout->addWidget(check, 0, Qt::AlignTop);
        rowLayout->addWidget(plainLabel("changelogLine", row), 1);
        m_changelogLines->addWidget(row);
        m_changelogRows.push_back(row);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each row holds exactly one label with this object name, created in the loop above, so
        // the lookup always finds it.
        auto* line = m_changelogRows[static_cast<std::size_t>(i)]->findChild<QLabel*>(
            QStringLiteral("changelogLine"));
        line->setText(lines[i]);
    }
}

QSize UpdateDialogShell::sizeHint() const
{
    // Wrapped texts need the width first to know their height.
    const QSize base = QFrame::sizeHint();
    // A dialog card measures at its fixed 360 pixels, and an embedded one at its natural width.
    // The layout then gives the height for that width, so wrapped labels get their real line
    // count.
    const int width = m_config.embedded ? base.width() : kDialogWidth;
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : base.height();
    return {width, height};
}

} // namespace velmo
