/*
 * Shows a joke in an SVG speech bubble, with a small chip below it that loads a new one.
 * VelmoSpeechBubble wraps the text to at most four lines, caches the rendered SVG per size,
 * cross-fades old and new text on change, and grows and brightens while a mouse button is held on
 * it. JokeChip is a pill with a refresh mark or a spinner that calls back on a left-button release
 * inside it, except while loading. VelmoHomeJokeBubble stacks the two, fades itself with an
 * opacity effect, and reloads through a detached coroutine. The coroutine calls the injectable
 * Fetch, falls back to the catalog on an empty result or an exception, and pushes the joke into
 * the bubble.
 */
#include "ui/home/velmo_joke_bubble.h"

#include "core/services/home/velmo_joke_catalog.h"
#include "core/services/home/velmo_joke_service.h"
#include "core/utils/async_utils.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"
#include "ui/ui_motion.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmo {

namespace {

constexpr int kMaxLines = 4;
// The scale the bubble reaches when fully pressed, relative to its rest size.
constexpr double kPressedScale = 1.04;
const QString kBubbleAsset = QStringLiteral(":/assets/branding/velmo_joke_bubble.svg");

double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

// press runs from 0 (rest) to 1 (held) and blends the text colour, the size (12 to 12.5) and the
// shadow colour and blur between their two ends.
TextStyle bubbleTextStyle(double press)
{
    TextStyle style(mixColours(whiteAt(42), whiteAt(96), press), lerp(12, 12.5, press), 600, 0.02,
                    1.25);
    style.shadows.push_back(
        TextShadow{mixColours(QColor(0, 0, 0, 0x44), QColor(0, 0, 0, 0x88), press), QPointF(0, 0.5),
                   lerp(2, 4, press)});
    return style;
}

} // namespace

// The text is trimmed on entry so that setText's equality check compares like with like.
// Height-for-width lets layouts give the bubble a height of width / kAspect.
VelmoSpeechBubble::VelmoSpeechBubble(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text.trimmed()), m_press(new QVariantAnimation(this)),
      m_crossFade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("velmoSpeechBubble"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_press->setEasingCurve(UiMotion::easeOutCubic());
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pressValue = value.toDouble();
        update();
    });
    connect(m_crossFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fade = value.toDouble();
        update();
    });
}

// Keeps the old text as m_outgoing for the cross-fade. A change made mid-fade drops the earlier
// outgoing text at once. m_fade is forced to 0 only while the tween runs, so a finished or skipped
// tween keeps the value its callback set.
void VelmoSpeechBubble::setText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_outgoing = m_text;
    m_text = trimmed;
    UiMotion::animate(*m_crossFade, 0.0, 1.0, UiMotion::durationMs(std::chrono::milliseconds(280)),
                      [this](qreal value) {
                          m_fade = value;
                          update();
                      });
    if (m_crossFade->state() == QAbstractAnimation::Running)
        m_fade = 0;
    update();
}

int VelmoSpeechBubble::heightForWidth(int width) const
{
    return static_cast<int>(std::round(width / kAspect));
}

QSize VelmoSpeechBubble::sizeHint() const
{
    return {300, heightForWidth(300)};
}

void VelmoSpeechBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Clearing the cache makes the next paint re-render the SVG at the new size.
    m_bubble = QPixmap();
}

// Insets of 12% left, 6% right, 18% top and 16% bottom: for 300×100 that is x 36..282 and y
// 18..84.
QRectF VelmoSpeechBubble::textArea() const
{
    const double w = width();
    const double h = height();
    return QRectF(QPointF(0.12 * w, 0.18 * h), QPointF(w - 0.06 * w, h - 0.16 * h));
}

// Wraps at word boundaries, or mid-word when a word is too long, using the font at `fontSize`, so
// the breaks match what is drawn. Empty text or a zero-width area gives no lines. If the fourth
// line ends before the text does, everything from its start is collapsed to single spaces and
// elided into that last line.
QStringList VelmoSpeechBubble::layoutLines(const QString& text, double fontSize) const
{
    QStringList lines;
    const QRectF area = textArea();
    if (text.isEmpty() || area.width() <= 0)
        return lines;
    const QFont font = bubbleTextStyle(0).withSize(fontSize).font();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        const int end = line.textStart() + line.textLength();
        if (lines.size() == kMaxLines - 1 && end < text.size()) {
            lines.push_back(QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(),
                                                           Qt::ElideRight, area.width()));
            break;
        }
        // Trims the spaces left at each wrap so centring is not skewed.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList VelmoSpeechBubble::shownLines() const
{
    // Uses the same pressed size as paintText, so it reports the lines as drawn.
    return layoutLines(m_text, lerp(12, 12.5, m_pressValue));
}

void VelmoSpeechBubble::paintText(QPainter& painter, const QString& text, double opacity) const
{
    if (text.isEmpty() || opacity <= 0)
        return;
    const TextStyle style = bubbleTextStyle(m_pressValue);
    const QStringList lines = layoutLines(text, style.size);
    const QRectF area = textArea();
    const double lineHeight = style.lineHeight();
    // The block of lines is centred vertically in the text area, and each line is centred in its
    // own row.
    double top = area.center().y() - lineHeight * lines.size() / 2;
    painter.save();
    painter.setOpacity(opacity);
    for (const QString& line : lines) {
        ShadowText::draw(painter, QRectF(area.left(), top, area.width(), lineHeight),
                         Qt::AlignCenter, line, style);
        top += lineHeight;
    }
    painter.restore();
}

void VelmoSpeechBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed, the bubble grows to its full rectangle and no further: nothing is cut off.
    const double scale = lerp(1.0, kPressedScale, m_pressValue) / kPressedScale;
    const QPointF centre = QRectF(rect()).center();
    // Scales about the centre: at rest the factor is 1/1.04 ≈ 0.962, and fully pressed it is 1.0.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // Rendered once per size at the device pixel ratio, so it stays sharp on high-DPI screens. A
    // zero-size widget skips rendering and draws a null pixmap.
    if (m_bubble.isNull() && width() > 0 && height() > 0) {
        const qreal ratio = devicePixelRatioF();
        m_bubble = QPixmap(size() * ratio);
        m_bubble.setDevicePixelRatio(ratio);
        m_bubble.fill(Qt::transparent);
        QPainter into(&m_bubble);
        into.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(kBubbleAsset).render(&into, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    painter.save();
    // The bubble's opacity rises from 0.34 at rest to 0.94 when pressed.
    painter.setOpacity(lerp(0.34, 0.94, m_pressValue));
    painter.drawPixmap(0, 0, m_bubble);
    painter.restore();

    // Different curves for the two texts, so the new text comes in quickly while the old one holds
    // before it fades.
    const double incoming = UiMotion::easeOutCubic().valueForProgress(m_fade);
    const double outgoing = 1.0 - UiMotion::easeInCubic().valueForProgress(m_fade);
    // The old text is skipped once the fade completes.
    if (m_fade < 1.0)
        paintText(painter, m_outgoing, outgoing);
    paintText(painter, m_text, incoming);
}

// Only the first button pressed is tracked, so extra buttons do nothing. Accepting keeps the press
// from reaching the parent.
void VelmoSpeechBubble::mousePressEvent(QMouseEvent* event)
{
    if (!m_trackedButton) {
        m_trackedButton = event->button();
        setPressed(true);
    }
    event->accept();
}

void VelmoSpeechBubble::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_trackedButton && *m_trackedButton == event->button()) {
        m_trackedButton.reset();
        setPressed(false);
    }
    event->accept();
}

// The tween starts from the current press value, so letting go mid-press reverses smoothly.
void VelmoSpeechBubble::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    UiMotion::animate(*m_press, m_pressValue, pressed ? 1.0 : 0.0,
                      UiMotion::durationMs(std::chrono::milliseconds(180)), [this](qreal value) {
                          m_pressValue = value;
                          update();
                      });
}

// The joke pill: a refresh mark, or a spinner while a joke loads, and the label.
class VelmoHomeJokeBubble::JokeChip : public QWidget {
public:
    // The spinner turns 0 to 360° every 900 ms, looping. The size is fixed to sizeHint and redone
    // whenever the label changes.
    JokeChip(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_onTap(std::move(onTap)), m_spin(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("jokeChip"));
        setCursor(Qt::PointingHandCursor);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
        setFixedSize(sizeHint());
    }

    void setLabel(const QString& label)
    {
        if (label == m_label)
            return;
        m_label = label;
        setFixedSize(sizeHint());
        update();
    }
    const QString& label() const { return m_label; }

    // With animations off, the spinner arc stays still at its current angle.
    void setLoading(bool loading)
    {
        m_loading = loading;
        if (loading && UiMotion::animationsEnabled())
            m_spin->start();
        else
            m_spin->stop();
        update();
    }

    // 8 px padding, a 12 px icon, a 4 px gap, the label width and 8 px padding, 20 px tall. A 50.3
    // px label gives a width of 83.
    QSize sizeHint() const override
    {
        const double label = QFontMetricsF(labelStyle().font()).horizontalAdvance(m_label);
        return {static_cast<int>(std::ceil(8 + 12 + 4 + label + 8)), 20};
    }

protected:
    // A tap needs a left-button release inside the chip while not loading, so a drag that leaves
    // the chip does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            !m_loading && m_onTap)
            m_onTap();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourAt(QColor(0x0A, 0x0A, 0x0A), 28));
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        const QColor ink = colourAt(PremiumUiTokens::primaryText, 88);
        // In right-to-left layouts the icon moves to the right edge and the text aligns right.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon(rtl ? width() - 8 - 12 : 8, (height() - 12) / 2.0, 12, 12);
        if (m_loading)
            paintSpinner(painter, icon, ink);
        else
            paintRefresh(painter, icon, ink);
        // The width left over after the padding, icon and gap equals the label's measured width.
        const QRectF text(rtl ? 8 : icon.right() + 4, 0, width() - 8 - 12 - 4 - 8, height());
        painter.setPen(ink);
        painter.setFont(labelStyle().font());
        painter.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), m_label);
    }

private:
    static TextStyle labelStyle() { return TextStyle({}, 10, 600, 0.2); }

    void paintSpinner(QPainter& painter, const QRectF& box, const QColor& ink) const
    {
        painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt arcs are in 1/16 degree and positive means anticlockwise, so a rising value turns the
        // 270° arc clockwise.
        const int start = static_cast<int>(-m_spin->currentValue().toDouble() * 16);
        painter.drawArc(box.adjusted(1, 1, -1, -1), start, 270 * 16);
    }

    static void paintRefresh(QPainter& painter, const QRectF& box, const QColor& ink)
    {
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
        // Starts at 60° and sweeps 290°, leaving a 70° gap. The tip below is the point at 60° on
        // the ring, with the sine subtracted because screen y points down.
        painter.drawArc(ring, 60 * 16, 290 * 16);
        // The arrow head at the arc's open end.
        const QPointF tip(ring.center().x() + ring.width() / 2 * std::cos(M_PI / 3),
                          ring.center().y() - ring.height() / 2 * std::sin(M_PI / 3));
        QPainterPath head;
        head.moveTo(tip + QPointF(-3.2, -0.6));
        head.lineTo(tip);
        head.lineTo(tip + QPointF(-0.4, 3.2));
        painter.drawPath(head);
    }

    std::function<void()> m_onTap;
    QVariantAnimation* m_spin;
    QString m_label;
    bool m_loading = false;
};

// The catalog's current joke is shown at once, and the constructor then requests a reload to
// replace it. With no fetch given, the service's nextJoke is used.
VelmoHomeJokeBubble::VelmoHomeJokeBubble(bool visible, QWidget* parent, Fetch fetch)
    : QWidget(parent), m_visible(visible), m_joke(VelmoJokeCatalog::current()),
      m_fetch(fetch ? std::move(fetch)
                    : Fetch([] { return VelmoJokeService::instance().nextJoke(); })),
      m_bubble(new VelmoSpeechBubble(m_joke, this)),
      m_chip(new JokeChip([this] { requestReload(); }, this)),
      m_opacity(new QGraphicsOpacityEffect(this)), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("velmoHomeJokeBubble"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_bubble);
    auto* chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 0, 4, 0);
    chipRow->addStretch(1);
    chipRow->addWidget(m_chip);
    column->addLayout(chipRow);

    // Starts at its final opacity without animating.
    m_opacity->setOpacity(visible ? 1.0 : 0.0);
    setGraphicsEffect(m_opacity);
    m_fade->setEasingCurve(UiMotion::easeOutCubic());
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_opacity->setOpacity(value.toDouble()); });
    applyMouseTransparency();
    requestReload();
}

QWidget& VelmoHomeJokeBubble::chip()
{
    return *m_chip;
}

void VelmoHomeJokeBubble::setChipLabel(const QString& label)
{
    m_chip->setLabel(label);
}

QString VelmoHomeJokeBubble::chipLabel() const
{
    return m_chip->label();
}

double VelmoHomeJokeBubble::shownOpacity() const
{
    return m_opacity->opacity();
}

void VelmoHomeJokeBubble::setJokeVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    UiMotion::animate(*m_fade, m_opacity->opacity(), visible ? 1.0 : 0.0,
                      UiMotion::durationMs(std::chrono::milliseconds(220)),
                      [this](qreal value) { m_opacity->setOpacity(value); });
    applyMouseTransparency();
}

// A hidden bubble makes itself and both children transparent to the mouse, so it takes no clicks
// while faded out. This is set immediately rather than after the fade.
void VelmoHomeJokeBubble::applyMouseTransparency()
{
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_bubble),
                            static_cast<QWidget*>(m_chip)})
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, !m_visible);
}

void VelmoHomeJokeBubble::requestReload()
{
    // Ignores taps while a reload is running, so fetches never overlap.
    if (m_loading)
        return;
    startDetached(reloadJoke(), QStringLiteral("joke reload"));
}

// The guard is checked again inside the coroutine. The QPointer is checked after the await because
// the widget may be destroyed while the fetch is pending, and then no member may be touched. A
// std::exception from the fetch counts as an empty result, which falls back to the catalog, so the
// bubble always gets a non-empty joke.
QCoro::Task<void> VelmoHomeJokeBubble::reloadJoke()
{
    if (m_loading)
        co_return;
    m_loading = true;
    m_chip->setLoading(true);
    QPointer<VelmoHomeJokeBubble> self(this);
    QString joke;
    try {
        QCoro::Task<QString> fetching = m_fetch();
        joke = co_await std::move(fetching);
    } catch (const std::exception&) {
        joke.clear();
    }
    if (!self)
        co_return;
    if (joke.trimmed().isEmpty())
        joke = VelmoJokeCatalog::pickNew();
    m_joke = joke;
    m_bubble->setText(joke);
    m_loading = false;
    m_chip->setLoading(false);
}

} // namespace velmo
