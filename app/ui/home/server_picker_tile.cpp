/*
 * Builds the picker's list rows, server cards, badges and header, and the scrolling that follows
 * an opened country section. ServerPickerListRow assembles a RowCard holding a flag, title,
 * status, favourite button, optional spinner and trailing widget. Its apply updates the row in
 * place and animates a changed outer margin, but refuses when the flag, cache or trailing widget
 * differ, so the caller builds a new row. ServerPickerTile holds the status colours and factories
 * that turn flags into card configs and badges. ServerPickerScroll waits a settle delay, animates
 * to a reveal offset, then may nudge further down.
 */
#include "ui/home/server_picker_tile.h"

#include "core/preview/premium_layout_rules.h"
#include "l10n/app_localizations.h"
#include "ui/frame/clickable_widget.h"
#include "ui/home/server_picker_sources.h"
#include "ui/premium/flag_widget.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using P = PremiumServerPicker;

// The card behind a list row, painted inside the row's margin.
class RowCard : public QWidget {
public:
    // The flags are stored so setLook can skip a repaint when nothing changed.
    RowCard(bool disabled, bool highlighted) : m_disabled(disabled), m_highlighted(highlighted) {}

    void setLook(bool disabled, bool highlighted)
    {
        if (disabled == m_disabled && highlighted == m_highlighted)
            return;
        m_disabled = disabled;
        m_highlighted = highlighted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A disabled card uses a faded card fill and a plain subtle border, bypassing the shared
        // card decoration and its highlight.
        if (m_disabled) {
            BoxDecoration(
                withOpacity(P::pickerCardColorOf(this), ServerPickerListRow::disabledCardOpacity),
                BorderSide{T::borderSubtleFor(this), 1}, 16)
                .paint(painter, box);
            return;
        }
        P::serverPickerCardDecoration(this, m_highlighted).paint(painter, box);
    }

private:
    bool m_disabled;
    bool m_highlighted;
};

// The Ignored horizontal policy lets the label shrink below its text width, so a long text stays
// on one line instead of widening the row.
settings_kit::KitText* oneLine(const TextStyle& style, const QString& text)
{
    auto* label = new settings_kit::KitText;
    label->setStyle(style);
    label->setMaxLines(1);
    label->setText(text);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

// The spinner turns once per second and repeats without end (loop count -1). Each frame stores the
// angle and repaints.
PickerRowSpinner::PickerRowSpinner(QWidget* parent)
    : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    setFixedSize(16, 16);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void PickerRowSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ServerPickerTile::busyColour, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt arc angles are in sixteenths of a degree. The arc spans 270° and starts at minus the
    // current angle, so it turns clockwise as the angle grows.
    painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), int(-m_angle * 16), 270 * 16);
}

// The spin runs only while the spinner is shown and motion is on. With motion off it stays a still
// arc.
void PickerRowSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (UiMotion::animationsEnabled())
        m_spin->start();
}

// Stopping on hide keeps a hidden spinner from repainting every frame.
void PickerRowSpinner::hideEvent(QHideEvent* event)
{
    m_spin->stop();
    QWidget::hideEvent(event);
}

ServerPickerListRow::ServerPickerListRow(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_margin(new QVariantAnimation(this))
{
    m_outer = new QVBoxLayout(this);
    // A row without its own margin uses defaultMargin. The same fallback is applied wherever the
    // margin is read.
    m_outer->setContentsMargins(m_config.margin.value_or(defaultMargin));
    m_margin->setEasingCurve(UiMotion::easeInOut());
    // Each frame moves every side from m_marginFrom towards the config's margin and rounds the
    // result. For example, a side going from 4 to 12 is 8 at t 0.5.
    connect(m_margin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        const QMargins to = m_config.margin.value_or(defaultMargin);
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        m_outer->setContentsMargins(
            mix(m_marginFrom.left(), to.left()), mix(m_marginFrom.top(), to.top()),
            mix(m_marginFrom.right(), to.right()), mix(m_marginFrom.bottom(), to.bottom()));
    });

    // The card exists before the flag, texts and buttons because they are laid out inside it.
    m_card = new RowCard(m_config.isDisabled, m_config.status.highlighted);
    m_cardRow = new QHBoxLayout(m_card);
    m_cardRow->setContentsMargins(12, 10, 10, 10);
    m_cardRow->setSpacing(10);

    m_flag = new FlagWidget({.flagUrl = m_config.flagUrl,
                             .fallbackText = m_config.flagText,
                             .width = 28,
                             .height = 20,
                             .borderRadius = 4,
                             .cache = m_config.cache});
    m_cardRow->addWidget(m_flag);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = oneLine(TextStyle(titleColour(), 14, 500), m_config.title);
    m_status = oneLine(TextStyle(statusColour(), 11, 500), m_config.status.label);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    m_cardRow->addLayout(texts, 1);

    m_favorite = new FavoriteButton(m_config.isFavorite, m_config.onFavoriteToggle, 32);
    m_cardRow->addWidget(m_favorite);
    // The trailing widget is placed only here. apply refuses a different one, so it is never
    // swapped on a live row.
    if (m_config.trailing)
        m_cardRow->addWidget(m_config.trailing);

    // The clickable wrapper, not the card itself, goes into the outer layout and carries the tap
    // handler and its enabled state.
    m_clickable = new ClickableWidget(m_card, m_config.onTap, m_config.tappable);
    m_outer->addWidget(m_clickable);
    applyLook();
}

bool ServerPickerListRow::apply(Config config)
{
    // Returns false and leaves the row untouched when the flag, its cache or the trailing widget
    // would change. Those are fixed at construction, so the caller must build a new row.
    if (config.flagText != m_config.flagText || config.flagUrl != m_config.flagUrl ||
        config.cache != m_config.cache || config.trailing != m_config.trailing)
        return false;
    // The old margin is read before the config is replaced, because setOuterMargin animates from
    // it.
    const QMargins oldMargin = m_config.margin.value_or(defaultMargin);
    m_config = std::move(config);
    applyLook();
    m_favorite->setFavorite(m_config.isFavorite);
    m_favorite->setOnTap(m_config.onFavoriteToggle);
    m_clickable->setOnTap(m_config.onTap);
    m_clickable->setClickEnabled(m_config.tappable);
    setOuterMargin(oldMargin);
    return true;
}

void ServerPickerListRow::applyLook()
{
    static_cast<RowCard*>(m_card)->setLook(m_config.isDisabled, m_config.status.highlighted);
    m_title->setStyle(TextStyle(titleColour(), 14, m_config.status.highlighted ? 600 : 500));
    m_title->setText(m_config.title);
    m_status->setStyle(TextStyle(statusColour(), 11, 500));
    m_status->setText(m_config.status.label);
    // The spinner goes just after the favourite button and before any trailing widget. It is
    // created or deleted only when the flag flips.
    if (m_config.status.showsSpinner && !m_spinner) {
        m_spinner = new PickerRowSpinner;
        m_cardRow->insertWidget(m_cardRow->indexOf(m_favorite) + 1, m_spinner);
    } else if (!m_config.status.showsSpinner && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
}

void ServerPickerListRow::setOuterMargin(QMargins from)
{
    // Nothing animates when the margin is unchanged.
    const QMargins to = m_config.margin.value_or(defaultMargin);
    if (from == to)
        return;
    // A change midway starts from where the margin stands now.
    m_marginFrom =
        m_margin->state() == QAbstractAnimation::Running ? m_outer->contentsMargins() : from;
    UiMotion::animate(*m_margin, 0.0, 1.0, UiMotion::durationMs(marginChange),
                      [this, to](qreal) { m_outer->setContentsMargins(to); });
}

QColor ServerPickerListRow::titleColour() const
{
    // Disabled rows use tertiary text. Other rows use a fixed colour that does not come from the
    // theme tokens.
    return m_config.isDisabled ? T::textTertiary(this) : QColor(0xFFF0F4F8u);
}

QColor ServerPickerListRow::statusColour() const
{
    return ServerPickerTile::statusColorFor(m_config.status.kind, this);
}

// The text doubles as the accessible name. The fixed policy keeps the badge at its sizeHint.
PickerBadge::PickerBadge(const QString& text, QColor accent, int weight, QWidget* parent)
    : QWidget(parent), m_text(text), m_accent(accent), m_weight(weight)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PickerBadge::sizeHint() const
{
    // The size is text width plus 20 and line height plus 8, measured with the same 11 px font and
    // weight that paintEvent uses. That leaves 10 px on each side and 4 above and below.
    const QFontMetrics metrics(TextStyle({}, 11, m_weight).font());
    return {metrics.horizontalAdvance(m_text) + 20, metrics.height() + 8};
}

void PickerBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fill and border are the accent at 18% and 42% opacity, and the text is in the primary
    // colour.
    BoxDecoration(withOpacity(m_accent, 0.18), BorderSide{withOpacity(m_accent, 0.42), 1}, 12)
        .paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(TextStyle({}, 11, m_weight).font());
    painter.setPen(T::textPrimary(this));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

QColor ServerPickerTile::statusColorFor(ServerPickerListStatusKind kind, const QWidget* context)
{
    // Connected has its own colour, and paused, connecting and switching share the busy colour.
    // Available and unavailable fall through to the theme's secondary text.
    switch (kind) {
    case ServerPickerListStatusKind::connected:
        return connectedColour;
    case ServerPickerListStatusKind::paused:
    case ServerPickerListStatusKind::connecting:
    case ServerPickerListStatusKind::switching:
        return busyColour;
    case ServerPickerListStatusKind::available:
    case ServerPickerListStatusKind::unavailable:
        break;
    }
    return T::textSecondary(context);
}

ServerPickerListRow* ServerPickerTile::listRow(ServerPickerListRow::Config config)
{
    return new ServerPickerListRow(std::move(config));
}

ServerCard::Config ServerPickerTile::cardConfig(ServerCard::Kind kind, CardFlags flags,
                                                std::function<void()> onFavoriteToggle,
                                                std::function<void()> onTap,
                                                const VpnServer& server, FlagImageCache* cache)
{
    // A connecting server is highlighted like a connected one, and dimming applies only to a
    // disabled server that is neither. Example: a server that is disabled and connecting is
    // highlighted, not dimmed, and keeps its onTap.
    const bool highlighted = flags.isConnected || flags.isConnecting;
    const bool dimmed = flags.isDisabled && !highlighted;
    // Dimmed cards lose their tap handler.
    if (dimmed)
        onTap = {};
    return {kind,
            server,
            dimmed,
            flags.isFavorite,
            highlighted,
            std::move(onFavoriteToggle),
            std::move(onTap),
            PremiumLayoutRules::signalLevelFromServer(server),
            cache};
}

ServerCard* ServerPickerTile::gridVpnServer(CardFlags flags, std::function<void()> onFavoriteToggle,
                                            std::function<void()> onTap, const VpnServer& server,
                                            FlagImageCache* cache)
{
    return new ServerCard(cardConfig(ServerCard::Kind::gridTile, flags, std::move(onFavoriteToggle),
                                     std::move(onTap), server, cache));
}

ServerCard* ServerPickerTile::recommendedVpnServer(CardFlags flags,
                                                   std::function<void()> onFavoriteToggle,
                                                   std::function<void()> onTap,
                                                   const VpnServer& server, FlagImageCache* cache)
{
    return new ServerCard(cardConfig(ServerCard::Kind::recommended, flags,
                                     std::move(onFavoriteToggle), std::move(onTap), server, cache));
}

PickerBadge* ServerPickerTile::activeServerBadge(const AppLocalizations& l10n,
                                                 const std::optional<ActiveServerBadgeInfo>& info)
{
    // No info gives no badge, so callers get null and must skip it.
    if (!info)
        return nullptr;
    return new PickerBadge(l10n.activeServerBadge(info->label), badgeAmber, 600);
}

PickerBadge* ServerPickerTile::availableServerCountBadge(const AppLocalizations& l10n, int count)
{
    // A count below 1 gives no badge.
    if (count < 1)
        return nullptr;
    return new PickerBadge(l10n.availableServersBadge(count), connectedColour, 700);
}

ServerPickerHeader::ServerPickerHeader(Config config, const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    if (config.leading) {
        row->addWidget(config.leading);
        row->addSpacing(12);
    }
    m_title =
        oneLine(TextStyle(P::pickerTitleColorOf(this), config.titlePixelSize, config.titleWeight),
                config.title);
    row->addWidget(m_title, 1);
    // Actions follow the title, with 8 px before the first action and 4 px between the others.
    for (int i = 0; i < config.actions.size(); ++i) {
        row->addSpacing(i == 0 ? 8 : 4);
        row->addWidget(config.actions[i]);
    }
    column->addLayout(row);
    // The count rides under the title with the active badge: beside it, in the side panel's
    // width, it cut the title short.
    m_count = config.availableCount > 0
                  ? ServerPickerTile::availableServerCountBadge(l10n, config.availableCount)
                  : nullptr;
    // Either badge may be null. The badge row and its top spacing are added only when at least one
    // badge exists.
    m_active = ServerPickerTile::activeServerBadge(l10n, config.badge);
    if (m_count || m_active) {
        column->addSpacing(config.badgeTopSpacing);
        auto* badgeRow = new QHBoxLayout;
        badgeRow->setSpacing(6);
        // With a leading widget, the badge row is indented by 44 px.
        if (config.leading)
            badgeRow->addSpacing(44);
        for (QWidget* badge : {static_cast<QWidget*>(m_count), static_cast<QWidget*>(m_active)})
            if (badge)
                badgeRow->addWidget(badge);
        badgeRow->addStretch(1);
        column->addLayout(badgeRow);
    }
}

ServerPickerScroll::Reveal ServerPickerScroll::revealTarget(int top, int height, int viewport,
                                                            int offset, int maxOffset)
{
    // A section taller than tallFactor viewports scrolls to its top and is flagged tall. Otherwise
    // the view scrolls the least amount that shows the section whole, or not at all if it is
    // already visible. Example, for a section that is not tall: top 900, height 200, viewport 600,
    // offset 400 gives a bottom of 1100, past 1000, so the target is 500.
    const bool tall = height > tallFactor * viewport;
    int target = offset;
    if (tall)
        target = top;
    else if (top + height > offset + viewport)
        target = top + height - viewport;
    else if (top < offset)
        target = top;
    // The target is clamped to [0, maxOffset], and a negative maxOffset is treated as 0.
    return {std::clamp(target, 0, std::max(0, maxOffset)), tall};
}

std::optional<int> ServerPickerScroll::nudgeTarget(int sectionBottom, int viewport, int offset,
                                                   int maxOffset, int bottomInset)
{
    // The nudge acts only when the offset is within restingSlack of the point where the section's
    // bottom meets the viewport's bottom. It then goes past that point by the clamped inset plus
    // breathingRoom, and a target less than 1 px away is dropped.
    const int resting = sectionBottom - viewport;
    if (std::abs(offset - resting) > restingSlack)
        return std::nullopt;
    const int inset = std::clamp(bottomInset, 0, maxBottomInset);
    const int target = std::clamp(resting + inset + breathingRoom, 0, std::max(0, maxOffset));
    if (std::abs(target - offset) < 1)
        return std::nullopt;
    return target;
}

namespace {

void animateScroll(QScrollBar* bar, int target, std::chrono::milliseconds duration,
                   std::function<void()> done)
{
    const int ms = UiMotion::durationMs(duration);
    // With zero duration (motion off), or with the bar already at the target, the bar jumps and
    // `done` runs at once.
    if (ms <= 0 || bar->value() == target) {
        bar->setValue(target);
        if (done)
            done();
        return;
    }
    // The animation is parented to the bar and deletes itself when stopped, so neither it nor its
    // connections outlive the bar.
    auto* animation = new QVariantAnimation(bar);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->setEasingCurve(UiMotion::easeOutCubic());
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                     [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    QObject::connect(animation, &QVariantAnimation::finished, bar, [done = std::move(done)] {
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void ServerPickerScroll::ensureExpandedSectionVisible(QScrollArea* area, QWidget* section,
                                                      std::function<bool()> mounted)
{
    QPointer<QScrollArea> guardArea(area);
    QPointer<QWidget> guardSection(section);
    // Everything is rechecked when the timer fires, because the scroll area, the section or the
    // owner may be gone by then.
    auto run = [guardArea, guardSection, mounted = std::move(mounted)] {
        if (!mounted || !mounted() || !guardArea || !guardSection || !guardArea->widget())
            return;
        QWidget* content = guardArea->widget();
        // adjustSize brings the content's size up to date before the section's position and the
        // scroll maximum are read.
        content->adjustSize();
        // A section with no height yet is not scrolled to.
        if (guardSection->height() <= 0)
            return;
        const int top = guardSection->mapTo(content, QPoint(0, 0)).y();
        const int height = guardSection->height();
        QScrollBar* bar = guardArea->verticalScrollBar();
        const int viewport = guardArea->viewport()->height();
        const Reveal reveal = revealTarget(top, height, viewport, bar->value(), bar->maximum());
        // After the reveal, a section that fit gets the nudge step, computed from the bar's new
        // value. A tall section stays at its top.
        animateScroll(bar, reveal.offset, revealDuration,
                      [guardArea, guardSection, mounted, reveal, top, height] {
                          if (reveal.tall || !mounted() || !guardArea || !guardSection)
                              return;
                          QScrollBar* scrollBar = guardArea->verticalScrollBar();
                          const auto nudge =
                              nudgeTarget(top + height, guardArea->viewport()->height(),
                                          scrollBar->value(), scrollBar->maximum());
                          if (nudge)
                              animateScroll(scrollBar, *nudge, nudgeDuration, {});
                      });
    };
    // The wait is settleDelay, or 0 with motion off, and the area is the timer's context, so the
    // callback is dropped if the area is destroyed first.
    QTimer::singleShot(UiMotion::animationsEnabled() ? int(settleDelay.count()) : 0, area,
                       std::move(run));
}

// Parented to the watched child, so the listener is destroyed with it.
HapticReorderableDelayedDragStartListener::HapticReorderableDelayedDragStartListener(int index,
                                                                                     QWidget* child)
    : QObject(child), m_index(index)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(hapticDelay);
    // No haptic engine on the desktop: the expiry has nothing to do.
    QObject::connect(&m_timer, &QTimer::timeout, this, [] {});
    child->installEventFilter(this);
}

// A press starts the delay timer, and a release or hide cancels it. The base filter returns false,
// so the event is never consumed and the child still gets every mouse event.
bool HapticReorderableDelayedDragStartListener::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressed = true;
        m_timer.start();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
        m_pressed = false;
        m_timer.stop();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmo
