/*
 * Small building blocks shared by the settings screens. KitText wraps text to the widget width
 * with QTextLayout, caches line lists per width and can cap the number of lines with an ellipsis.
 * KitIcon paints a fixed-size icon and lets mouse events pass through it. InkSurface runs a tap
 * callback and draws hover and press ink while it is tappable. CrossFade shows or hides its child
 * by animating opacity and maximum height together. The free helpers keep layout margins mirrored
 * under right-to-left and swap child views, deferring the deletion of the old ones.
 */
#include "ui/settings_kit/kit_parts.h"

#include "ui/ui_motion.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmo::settings_kit {

UiIcon icon(const char* file)
{
    return UiIcon(QStringLiteral(":/assets/icons/") + QString::fromLatin1(file));
}

QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

namespace {

QString withLineSeparators(QString text)
{
    // CRLF is replaced first so a Windows line end becomes one separator, not a separator plus a
    // stray carriage return. QTextLayout breaks lines at QChar::LineSeparator.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

KitText::KitText(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void KitText::setText(const QString& text)
{
    // Setting the same text is a no-op, so the cached line lists survive.
    if (text == m_text)
        return;
    m_text = text;
    dropLines();
    updateGeometry();
    update();
}

void KitText::setStyle(const TextStyle& style, const QString& family)
{
    m_style = style;
    m_family = family;
    dropLines();
    updateGeometry();
    update();
}

void KitText::setMaxLines(int lines)
{
    // Negative counts clamp to 0, which layOut treats as no limit.
    m_maxLines = std::max(0, lines);
    dropLines();
    updateGeometry();
    update();
}

void KitText::setOwnTextDirection(bool own)
{
    m_ownTextDirection = own;
    update();
}

void KitText::setAlign(Align align)
{
    m_align = align;
    update();
}

QFont KitText::font() const
{
    QFont font = m_style.font();
    if (!m_family.isEmpty())
        font.setFamilies({m_family});
    return font;
}

double KitText::lineHeight() const
{
    // With a height factor, size 12 and factor 1.5 give 18-pixel lines; otherwise the font's own
    // line spacing is used.
    if (m_style.height > 0)
        return m_style.size * m_style.height;
    return QFontMetricsF(font()).lineSpacing();
}

void KitText::dropLines()
{
    m_lines.clear();
}

QStringList KitText::lines(int width) const
{
    if (m_text.isEmpty() || width <= 0)
        return {};
    // The line lists are cached per width.
    if (const auto kept = m_lines.constFind(width); kept != m_lines.cend())
        return *kept;
    // A widget resized through many widths keeps only the latest few.
    if (m_lines.size() >= 8)
        m_lines.clear();
    // insert returns an iterator to the stored list, which is returned as the result.
    return *m_lines.insert(width, layOut(width));
}

QStringList KitText::layOut(int width) const
{
    const QFont textFont = font();
    const QString text = withLineSeparators(m_text);
    QTextLayout layout(text, textFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3 this branch runs on the third line, once two are already stored.
        if (m_maxLines > 0 && result.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text and an ellipsis when it is cut.
            QString rest = text.mid(line.textStart());
            // Creating the next line only tests whether any text remains past this one; the loop
            // breaks right after either way.
            const bool more = layout.createLine().isValid();
            // When no text follows and no hard break remains, the rest fits as it is.
            if (!more && !rest.contains(QChar::LineSeparator)) {
                result << rest;
                break;
            }
            // Hard breaks become spaces so the cut line is measured as a single run. If the whole
            // rest still fits, the text was cut at a hard break, so an ellipsis is appended by
            // hand: "a\nb" limited to one line shows "a b…".
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString cut = QFontMetricsF(textFont).elidedText(rest, Qt::ElideRight, width);
            result << (cut == rest ? rest + QChar(0x2026) : cut);
            break;
        }
        QString piece = text.mid(line.textStart(), line.textLength());
        // Trailing spaces and separators are trimmed so they do not shift right-aligned or centred
        // lines.
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back() == ' '))
            piece.chop(1);
        result << piece;
    }
    layout.endLayout();
    return result;
}

QStringList KitText::shownLines() const
{
    return lines(width());
}

int KitText::heightForWidth(int width) const
{
    // Even empty text reserves one line; three lines of 18 pixels ask for 54.
    const auto count = std::max<qsizetype>(1, lines(width).size());
    return static_cast<int>(std::ceil(count * lineHeight()));
}

QSize KitText::sizeHint() const
{
    // The preferred width is the widest hard line left unwrapped, plus 1 pixel to absorb rounding.
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString& piece : withLineSeparators(m_text).split(QChar::LineSeparator))
        widest = std::max(widest, metrics.horizontalAdvance(piece));
    const int width = static_cast<int>(std::ceil(widest)) + 1;
    return {width, heightForWidth(width)};
}

QSize KitText::minimumSizeHint() const
{
    // A minimum width of 0 lets layouts squeeze the text, which then wraps into more lines.
    return {0, static_cast<int>(std::ceil(lineHeight()))};
}

void KitText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_style.colour);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With its own direction the text is laid out by its content; otherwise it follows the
    // widget's direction.
    if (m_ownTextDirection)
        painter.setLayoutDirection(m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    else
        painter.setLayoutDirection(layoutDirection());
    // Start and end map to left and right by the widget's direction; the default is centred.
    Qt::Alignment horizontal = Qt::AlignHCenter;
    if (m_align == Align::start)
        horizontal = rtl ? Qt::AlignRight : Qt::AlignLeft;
    else if (m_align == Align::end)
        horizontal = rtl ? Qt::AlignLeft : Qt::AlignRight;
    const double step = lineHeight();
    const QStringList shown = lines(width());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Each line gets its own box, one line height tall, stacked from the top.
        const QRectF box(0, i * step, width(), step);
        // Absolute: the painter would mirror a right alignment under right to left again.
        painter.drawText(box,
                         static_cast<int>(horizontal | Qt::AlignAbsolute | Qt::AlignVCenter |
                                          Qt::TextSingleLine),
                         shown[i]);
    }
}

void KitText::changeEvent(QEvent* event)
{
    // A direction change alters only alignment; wrapping stays valid, so the cache is kept.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    // The style's font may leave the family to the application's font.
    if (event->type() == QEvent::FontChange)
        dropLines();
    QWidget::changeEvent(event);
}

KitIcon::KitIcon(UiIcon icon, int size, QColor colour, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size), m_colour(colour)
{
    setFixedSize(size, size);
    // Mouse events pass through the icon to whatever lies beneath, such as an InkSurface.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitIcon::set(UiIcon icon, int size, QColor colour)
{
    m_icon = std::move(icon);
    m_colour = colour;
    // The fixed size is reset only when the size really changes.
    if (size != m_size) {
        m_size = size;
        setFixedSize(size, size);
    }
    update();
}

void KitIcon::setMirroredInRtl(bool mirrored)
{
    m_mirroredInRtl = mirrored;
    update();
}

void KitIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_icon.paint(painter, QRectF(rect()), m_size, m_colour,
                 m_mirroredInRtl && layoutDirection() == Qt::RightToLeft);
}

InkSurface::InkSurface(QWidget* parent, double radius) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_Hover);
}

void InkSurface::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
        // Removing the action also clears a pending press, so a later release cannot fire.
        m_pressed = false;
    }
    update();
}

void InkSurface::mousePressEvent(QMouseEvent* event)
{
    // Ignored events pass on to the parent widget.
    if (!m_onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void InkSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    // The callback fires only when the release lands inside the surface; dragging out cancels the
    // tap.
    if (m_onTap && rect().contains(event->position().toPoint())) {
        // The callback may apply a new config to this surface: call a copy.
        const auto onTap = m_onTap;
        onTap();
    }
}

void InkSurface::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void InkSurface::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void InkSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintInk(painter);
}

void InkSurface::paintInk(QPainter& painter) const
{
    // Ink shows only while the surface is tappable and hovered or pressed.
    if (!m_onTap || !(m_hovered || m_pressed))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The white tint takes a different strength while pressed than while only hovered.
    painter.setBrush(whiteAt(m_pressed ? 10 : 5));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.restore();
}

CrossFade::CrossFade(QWidget* parent)
    : QWidget(parent), m_opacity(new QGraphicsOpacityEffect(this)),
      m_animation(new QVariantAnimation(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The effect stays disabled at rest; land turns it on only partway through a fade.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    m_animation->setEasingCurve(UiMotion::easeInOut());
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         // Values emitted while the animation is not running are ignored; the
                         // finished handler settles the end state instead.
                         if (m_animation->state() == QAbstractAnimation::Running)
                             land(value.toReal());
                     });
    QObject::connect(m_animation, &QVariantAnimation::finished, this,
                     [this] { land(m_shown ? 1.0 : 0.0); });
}

void CrossFade::setChild(QWidget* child)
{
    // The previous child is detached and deleted later; a null child just clears it.
    replaceView(m_child, child, this);
    if (child)
        layout()->addWidget(child);
}

void CrossFade::setShown(bool shown, bool animate)
{
    // With no change and no fade in flight, the settled state is reapplied rather than animated.
    if (shown == m_shown && m_animation->state() != QAbstractAnimation::Running) {
        land(shown ? 1.0 : 0.0);
        return;
    }
    m_shown = shown;
    // The widget is shown before fading in so its content height can be measured; hiding happens
    // in land once the value reaches 0.
    if (shown)
        show();
    // The fade starts from the current value, so reversing midway continues smoothly; without
    // animation the duration is 0.
    UiMotion::animate(*m_animation, m_value, shown ? 1.0 : 0.0,
                      animate ? UiMotion::durationMs(duration) : 0,
                      [this](qreal value) { land(value); });
}

int CrossFade::contentHeight() const
{
    // Before its first layout the widget may have no width, so the parent's width is used.
    int width = this->width();
    if (width <= 0 && parentWidget())
        width = parentWidget()->width();
    const QLayout* box = layout();
    // Children with height-for-width, such as KitText, report their wrapped height at this width.
    if (box->hasHeightForWidth() && width > 0)
        return box->totalHeightForWidth(width);
    return box->totalSizeHint().height();
}

void CrossFade::land(qreal value)
{
    m_value = value;
    const bool settled = value >= 1.0 || value <= 0.0;
    m_opacity->setOpacity(value);
    m_opacity->setEnabled(!settled);
    if (value >= 1.0)
        setMaximumHeight(QWIDGETSIZE_MAX);
    else
        setMaximumHeight(static_cast<int>(std::round(contentHeight() * value)));
    // Hiding waits until the animation has stopped, so a fade-in that starts at 0 is not hidden.
    if (value <= 0.0 && m_animation->state() != QAbstractAnimation::Running)
        hide();
}

namespace {

// Keeps a layout's start and end margins on the correct sides. As a child of the layout it is
// deleted with it, and it reapplies the margins when the owning widget's direction changes.
class MarginsFollower : public QObject {
public:
    MarginsFollower(QLayout* layout, QMargins margins)
        : QObject(layout), m_layout(layout), m_margins(margins)
    {
    }

    void setMargins(QMargins margins)
    {
        m_margins = margins;
        place();
    }

    void place()
    {
        const QWidget* owner = m_layout->parentWidget();
        const bool rtl = owner && owner->layoutDirection() == Qt::RightToLeft;
        // In right-to-left, start 16 and end 4 become left 4 and right 16.
        m_layout->setContentsMargins(rtl ? m_margins.right() : m_margins.left(), m_margins.top(),
                                     rtl ? m_margins.left() : m_margins.right(),
                                     m_margins.bottom());
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            place();
        // Returning false lets the direction change reach the widget as usual.
        return false;
    }

private:
    QLayout* m_layout;
    // Left holds the start, right the end.
    QMargins m_margins;
};

} // namespace

void setDirectionalMargins(QLayout* layout, int start, int top, int end, int bottom)
{
    const QMargins margins(start, top, end, bottom);
    // No meta-object of its own, so look for it by type rather than with findChild.
    for (QObject* child : layout->children()) {
        if (auto* follower = dynamic_cast<MarginsFollower*>(child)) {
            follower->setMargins(margins);
            return;
        }
    }
    auto* follower = new MarginsFollower(layout, margins);
    // The filter goes on the layout's widget; a layout without one gets its margins placed once
    // and does not follow later direction changes.
    if (QWidget* owner = layout->parentWidget())
        owner->installEventFilter(follower);
    follower->place();
}

QWidget* replaceView(QPointer<QWidget>& current, QWidget* next, QWidget* parent)
{
    // Passing the current view again changes nothing.
    if (current == next)
        return next;
    if (current) {
        // Deleted later: the old view may be the one whose event is running right now.
        current->hide();
        // Clearing the parent takes the old view out of its parent and layout at once.
        current->setParent(nullptr);
        current->deleteLater();
    }
    current = next;
    // The new view is reparented only when needed; the caller still adds it to a layout.
    if (next && next->parentWidget() != parent)
        next->setParent(parent);
    return next;
}

void replaceViews(std::vector<QPointer<QWidget>>& current, const std::vector<QWidget*>& next,
                  QWidget* parent)
{
    for (QPointer<QWidget>& view : current) {
        if (!view)
            continue;
        // Views missing from the new list are deleted later; kept ones are removed from their
        // holder's layout so the caller can add them again in the new order.
        if (std::find(next.begin(), next.end(), view.data()) == next.end()) {
            // replaceView clears the pointer it is given, so it works on a copy; the whole list is
            // rebuilt below anyway.
            QPointer<QWidget> gone = view;
            replaceView(gone, nullptr, parent);
        } else if (QWidget* holder = view->parentWidget(); holder && holder->layout()) {
            holder->layout()->removeWidget(view);
        }
    }
    current.clear();
    for (QWidget* view : next) {
        // Null entries are skipped, so they never enter the tracked list.
        if (!view)
            continue;
        if (view->parentWidget() != parent)
            view->setParent(parent);
        current.emplace_back(view);
    }
}

} // namespace velmo::settings_kit
