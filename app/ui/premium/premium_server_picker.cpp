/*
 * Builds the server picker's pieces: colour lookups that pick a dark or light value from the
 * theme, the sheet background, icon and favourite buttons, server cards, country group headers,
 * segmented tabs, a search field and a drag handle. Cards, buttons and headers derive from
 * PremiumPressable for their tap and ink. Cards and headers lay out their children once in the
 * constructor; their apply() updates in place only when nothing visible beyond state changes, and
 * otherwise returns false so the caller builds a new widget. Animations drive a progress value
 * that paintEvent reads, and callbacks are copied before they run because they may rebuild the
 * widget.
 */
#include "ui/premium/premium_server_picker.h"

#include "core/preview/premium_layout_rules.h"
#include "core/utils/country_utils.h"
#include "l10n/app_localizations.h"
#include "ui/premium/premium_layout.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using P = PremiumServerPicker;
using settings_kit::KitText;

// Chooses between the two colours by the theme of `context`.
QColor pick(const QWidget* context, QRgb dark, QRgb light)
{
    return T::isDark(context) ? QColor(dark) : QColor(light);
}

QPainterPath circlePath(const QRectF& box)
{
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

QPainterPath roundedPath(const QRectF& box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// An address reads left to right in every language: kept as one left-to-right run, so a
// right-to-left line does not move "IP:" behind the address.
QString leftToRight(const QString& line)
{
    // U+202A (left-to-right embedding) opens the run and U+202C (pop directional formatting)
    // closes it.
    return QChar(0x202A) + line + QChar(0x202C);
}

// maxLines caps how many lines the label may wrap to.
KitText* text(const QString& shown, const TextStyle& style, int maxLines, QWidget* parent)
{
    auto* label = new KitText(parent);
    label->setText(shown);
    label->setStyle(style);
    label->setMaxLines(maxLines);
    return label;
}

// The number of servers of a group in a green, fully rounded pill.
class CountPill : public QWidget {
public:
    CountPill(QString count, QWidget* parent) : QWidget(parent), m_count(std::move(count))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // The size follows the text, so the pill widens as the count gains digits.
        setFixedSize(sizeHint());
    }

    static TextStyle style() { return TextStyle(T::green, 12, 700, 0, 1.0); }

    void setCount(const QString& count)
    {
        // An unchanged count skips the resize and repaint.
        if (count == m_count)
            return;
        m_count = count;
        setFixedSize(sizeHint());
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(style().font());
        // Width is the text advance plus 9 on each side, at least 28: an advance of 7.3 gives 8 +
        // 18 = 26, raised to 28. Height is the line height plus 5 above and below.
        const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_count))) + 18;
        return {std::max(28, width), static_cast<int>(std::ceil(metrics.height())) + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Fill and border are tints of the same green as the count text.
        const BoxDecoration pill(colourAt(T::green, 14), BorderSide{colourAt(T::green, 22), 1},
                                 T::radiusPill);
        pill.paintCached(painter, QRectF(rect()));
        painter.setFont(style().font());
        painter.setPen(style().colour);
        painter.drawText(rect(), Qt::AlignCenter, m_count);
    }

private:
    QString m_count;
};

// A downward chevron in a circle, turned by `turns` of a full turn.
class TurningChevron : public QWidget {
public:
    explicit TurningChevron(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(32, 32);
    }

    // 0 points the chevron down and 0.5 points it up; CountryGroupHeader sets it and repaints.
    qreal turns = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const BoxDecoration circle(P::pickerSurfaceColorOf(this),
                                   BorderSide{T::borderSubtleFor(this), 1}, 0, BoxShape::circle);
        circle.paintCached(painter, QRectF(rect()));
        // Rotating about the centre turns the chevron in place; the circle is painted before the
        // rotation.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(turns * 360.0);
        painter.translate(-width() / 2.0, -height() / 2.0);
        UiIcon::chevronDown().paint(painter, QRectF(rect()), 20, P::pickerLabelColorOf(this));
    }
};

} // namespace

// Colours ------------------------------------------------------------------------------------

QColor PremiumServerPicker::pickerSurfaceColorOf(const QWidget* context)
{
    return pick(context, 0xFF0047B3u, 0xFF8AB4FFu);
}

QColor PremiumServerPicker::pickerLabelColorOf(const QWidget* context)
{
    // On the dark theme this is the fixed secondary text colour; on the light theme the theme is
    // asked through `context`.
    return T::isDark(context) ? T::secondaryText : T::textSecondary(context);
}

QColor PremiumServerPicker::pickerTitleColorOf(const QWidget*)
{
    return T::primaryText;
}

QColor PremiumServerPicker::pickerCardColorOf(const QWidget* context)
{
    return pick(context, 0xFF003F9Eu, 0xFF4588F5u);
}

QColor PremiumServerPicker::pickerCardSelectedOf(const QWidget* context)
{
    return pick(context, 0xFF005CE5u, 0xFF6BA0FFu);
}

QColor PremiumServerPicker::pickerSearchColorOf(const QWidget* context)
{
    return pick(context, 0xFF002B7Au, 0xFF3A7AEFu);
}

QColor PremiumServerPicker::pickerTabActiveTextOf(const QWidget* context)
{
    return pick(context, 0xFF003A94u, 0xFFF0F4F8u);
}

BoxDecoration PremiumServerPicker::serverPickerCardDecoration(const QWidget* context, bool selected)
{
    // An unselected card has a thin subtle border; a selected one gets a brighter fill, a yellow
    // border and two centred glows, one yellow and one amber.
    if (!selected)
        return BoxDecoration(pickerCardColorOf(context),
                             BorderSide{colourAt(T::borderSubtleFor(context), 72), 0.85},
                             T::radiusPanel);
    return BoxDecoration(pickerCardSelectedOf(context),
                         BorderSide{colourAt(T::yellowAccent, 55), 1.15}, T::radiusPanel,
                         BoxShape::rectangle,
                         {BoxShadow{colourAt(T::yellowAccent, 14), {0, 0}, 14, -3},
                          BoxShadow{colourAt(T::amber, 8), {0, 0}, 20, -4}});
}

BoxDecoration PremiumServerPicker::pickerSheetDecoration(const QWidget* context)
{
    return BoxDecoration(T::surfaceFor(context), std::nullopt, T::radiusSheet);
}

void PremiumServerPicker::paintSheetBackground(QPainter& painter, const QRectF& rect,
                                               const QWidget* context)
{
    // The rounded box runs on below the rectangle, so only its top corners show.
    painter.save();
    // The restore below lifts this clip, so the caller's later painting is not cut to the sheet.
    painter.setClipRect(rect);
    pickerSheetDecoration(context).paint(painter, rect.adjusted(0, 0, 0, T::radiusSheet));
    painter.restore();
}

// Icon buttons --------------------------------------------------------------------------------

PickerIconButton::PickerIconButton(UiIcon icon, std::function<void()> onTap, const QString& tooltip,
                                   QWidget* parent)
    : PremiumPressable(parent), m_icon(std::move(icon))
{
    // The hit area is larger than the drawn disc, which circle() centres inside it.
    setFixedSize(hitSide, hitSide);
    setOnTap(std::move(onTap));
    // An empty tooltip leaves both tooltip and accessible name unset; the close button passes none
    // and sets them in retranslate.
    if (!tooltip.isEmpty()) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
    }
}

QRectF PickerIconButton::circle() const
{
    // The same offset on both axes, half the difference of the two sides, centres the disc.
    const double at = (hitSide - circleSide) / 2.0;
    return {at, at, circleSide, circleSide};
}

QPainterPath PickerIconButton::inkShape() const
{
    return circlePath(circle());
}

void PickerIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BoxDecoration disc(P::pickerCardColorOf(this), BorderSide{T::borderSubtleFor(this), 1}, 0,
                             BoxShape::circle);
    // Disc, then ink, then icon, so the wash lies under the icon and, through inkShape, stays
    // inside the disc.
    disc.paint(painter, circle());
    paintInk(painter);
    m_icon.paint(painter, circle(), 14, P::pickerLabelColorOf(this));
}

PickerCloseButton::PickerCloseButton(std::function<void()> onTap, LocalizationHost& localization,
                                     QWidget* parent)
    : PickerIconButton(UiIcon::close(), std::move(onTap), {}, parent)
{
    // The constructor passes no tooltip; retranslate fills in the tooltip and accessible name in
    // the current language.
    bindLocalization(*this, localization);
}

void PickerCloseButton::retranslate(const AppLocalizations& l10n)
{
    setToolTip(l10n.close());
    setAccessibleName(l10n.close());
}

FavoriteButton::FavoriteButton(bool favorite, std::function<void()> onToggle, int size,
                               QWidget* parent)
    : PremiumPressable(parent), m_favorite(favorite), m_size(size),
      m_swapAnimation(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    // A tap only calls onToggle; the shown state changes when the owner calls setFavorite.
    setOnTap(std::move(onToggle));
    m_swapAnimation->setEasingCurve(UiMotion::easeOut());
    connect(m_swapAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_swap = value.toReal();
        update();
    });
}

void FavoriteButton::setFavorite(bool favorite)
{
    // Setting the state already shown starts no animation.
    if (favorite == m_favorite)
        return;
    m_favorite = favorite;
    // m_swap runs from 0 to 1: the old heart shrinks as the new one grows.
    UiMotion::animate(*m_swapAnimation, 0.0, 1.0, UiMotion::durationMs(iconSwap), [this](qreal v) {
        m_swap = v;
        update();
    });
}

QPainterPath FavoriteButton::inkShape() const
{
    return circlePath(QRectF(rect()));
}

void FavoriteButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BoxDecoration disc(P::pickerSurfaceColorOf(this), BorderSide{T::borderSubtleFor(this), 1},
                             0, BoxShape::circle);
    disc.paint(painter, QRectF(rect()));
    paintInk(painter);
    // At a swap of 0.3 the old heart is drawn at 0.7 and the new one at 0.3; at 1 only the new one
    // is drawn.
    if (m_swap < 1.0)
        paintHeart(painter, !m_favorite, 1.0 - m_swap);
    paintHeart(painter, m_favorite, m_swap);
}

void FavoriteButton::paintHeart(QPainter& painter, bool filled, qreal scale)
{
    if (scale <= 0.0)
        return;
    // The heart is 44% of the button: 0.44 × 28 = 12.32 rounds to 12 on a tile, 0.44 × 36 = 15.84
    // to 16 on the recommended card.
    const int iconSize = static_cast<int>(std::lround(0.44 * m_size));
    const QPointF centre = QRectF(rect()).center();
    painter.save();
    // Translating to the centre and back makes the scaling shrink toward the centre rather than
    // the corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    if (filled)
        UiIcon::heart().paint(painter, QRectF(rect()), iconSize, T::amber);
    else
        UiIcon::heartOutline().paint(painter, QRectF(rect()), iconSize, T::textSecondary(this));
    painter.restore();
}

// Server cards --------------------------------------------------------------------------------

ServerCard::ServerCard(Config config, QWidget* parent)
    : PremiumPressable(parent), m_config(std::move(config))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const VpnServer& server = m_config.server;
    // Only the recommended kind uses the large sizes and the two-line title.
    const bool large = m_config.kind == Kind::recommended;
    // Tiles sit under their country's header, so they name the place or the server; the
    // recommended card stands alone and names the country too.
    const QString place =
        CountryUtils::getServerPlaceLabel(server.city, server.name, server.country);
    const QString country = server.country.trimmed();
    // A recommended card with place "Paris" and country "France" reads "Paris, France"; when the
    // country is empty or equals the place, only the place is shown.
    const QString title = large && !country.isEmpty() && place != country
                              ? place + QStringLiteral(", ") + country
                              : place;
    const QString ip = leftToRight(PremiumLayoutRules::serverIpLine(server));
    const int level = m_config.signalLevel;

    // Recommended: a 52 flag, a 36 favourite button and bars of 12 by 2.8; tile: 38, 28 and 10 by
    // 2.5.
    m_flag = PremiumLayout::flagCircle(&server, large ? 52 : 38, nullptr, {}, m_config.cache);
    m_favorite = new FavoriteButton(m_config.favorite, m_config.onFavoriteToggle, large ? 36 : 28);
    m_bars = large ? PremiumLayout::signalBars(level, 12, 2.8)
                   : PremiumLayout::signalBars(level, 10, 2.5);
    const QColor label = P::pickerLabelColorOf(this);

    auto* ipRow = new QHBoxLayout;
    ipRow->setSpacing(8);
    // The IP text takes the stretch and up to two lines, pushing the bars to the end; both sit on
    // the bottom of the row.
    ipRow->addWidget(
        text(ip, TextStyle(label, large ? 12 : 11, 400, 0, large ? 1.25 : 1.2), 2, this), 1,
        Qt::AlignBottom);
    ipRow->addWidget(m_bars, 0, Qt::AlignBottom);

    // The recommended card sets the flag beside a column of title and favourite over the IP row; a
    // tile stacks flag and favourite over the title, with a stretch pushing the IP row to the
    // bottom.
    if (large) {
        m_title = text(title, TextStyle(T::primaryText, 17, 700, -0.2, 1.15), 2, this);
        auto* outer = new QHBoxLayout(this);
        settings_kit::setDirectionalMargins(outer, 16, 14, 16, 14);
        outer->setSpacing(14);
        outer->addWidget(m_flag, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        titleRow->addWidget(m_title, 1);
        titleRow->addWidget(m_favorite, 0, Qt::AlignTop);
        column->addLayout(titleRow);
        column->addLayout(ipRow);
        outer->addLayout(column, 1);
    } else {
        m_title = text(title, TextStyle(T::primaryText, 15, 700, -0.15, 1.15), 1, this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->addWidget(m_flag, 0, Qt::AlignTop);
        top->addStretch(1);
        top->addWidget(m_favorite, 0, Qt::AlignTop);
        column->addLayout(top);
        column->addSpacing(9);
        column->addWidget(m_title);
        column->addStretch(1);
        column->addLayout(ipRow);
    }

    // applyDimming also installs the tap callback; without this call an undimmed card would never
    // react to taps.
    applyDimming();
}

// Joins every server field a card or single-server header shows, with missing ones as empty
// strings; two servers with the same key look the same on screen.
QString serverShownKey(const VpnServer& server)
{
    return QStringList{server.id,
                       server.name,
                       server.country,
                       server.city.value_or(QString()),
                       server.countryCode.value_or(QString()),
                       server.flag.value_or(QString()),
                       server.effectiveFlagUrl().value_or(QString()),
                       PremiumLayoutRules::serverIpLine(server),
                       QString::number(PremiumLayoutRules::signalLevelFromServer(server))}
        .join(u'|');
}

bool ServerCard::apply(Config config)
{
    // Anything that changes layout, flag, text or signal makes apply refuse, so the caller must
    // build a new card; only favourite, callbacks, dimming and selection are updated in place.
    if (config.kind != m_config.kind || config.cache != m_config.cache ||
        config.signalLevel != m_config.signalLevel ||
        serverShownKey(config.server) != serverShownKey(m_config.server))
        return false;
    m_config = std::move(config);
    // The heart animates only when the favourite state actually changed.
    m_favorite->setFavorite(m_config.favorite);
    m_favorite->setOnTap(m_config.onFavoriteToggle);
    applyDimming();
    // Repaints for a changed selection, which paintEvent reads from m_config.
    update();
    return true;
}

void ServerCard::applyDimming()
{
    // A dimmed card is drawn through an opacity effect and loses its tap; the favourite button
    // inside keeps its own callback.
    if (m_config.dimmed) {
        // The effect is created once and kept while the card stays dimmed.
        if (!m_dim) {
            m_dim = new QGraphicsOpacityEffect(this);
            m_dim->setOpacity(dimmedOpacity);
            setGraphicsEffect(m_dim);
        }
        setOnTap({});
        return;
    }
    if (m_dim) {
        // Replacing the effect makes the widget delete the old one, so the pointer is cleared
        // rather than left dangling.
        setGraphicsEffect(nullptr);
        m_dim = nullptr;
    }
    setOnTap(m_config.onTap);
}

qreal ServerCard::opacity() const
{
    // 1.0 when no dimming effect is installed.
    return m_dim ? m_dim->opacity() : 1.0;
}

QString ServerCard::title() const
{
    return m_title->text();
}

QPainterPath ServerCard::inkShape() const
{
    return roundedPath(QRectF(rect()), T::radiusPanel);
}

void ServerCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The selection-dependent background, then the ink; the child widgets are painted over both.
    P::serverPickerCardDecoration(this, m_config.selected).paintCached(painter, QRectF(rect()));
    paintInk(painter);
}

// Country group header ------------------------------------------------------------------------

CountryGroupHeader::CountryGroupHeader(Config config, QWidget* parent)
    : PremiumPressable(parent), m_config(std::move(config)), m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(m_config.onTap);
    m_turn->setEasingCurve(UiMotion::easeOutCubic());
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyTurns(v.toReal()); });
    // A header built expanded starts with the chevron already turned up, without animating.
    m_turns = m_config.expanded ? 0.5 : 0.0;

    const VpnServer& primary = m_config.primaryServer;
    auto* row = new QHBoxLayout(this);
    settings_kit::setDirectionalMargins(row, 14, 12, 12, 12);
    row->setSpacing(0);
    row->addWidget(PremiumLayout::flagCircle(&primary, 44, nullptr, {}, m_config.cache), 0,
                   Qt::AlignVCenter);
    row->addSpacing(12);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // Centred beside the flag, whether the name stands alone or over its details.
    column->addStretch(1);
    m_title = text(m_config.label, T::pickerGroupTitle(), 1, this);
    column->addWidget(m_title);
    // Without the count pill, the header shows the primary server's address and signal under the
    // name.
    if (!showsCountPill()) {
        auto* details = new QHBoxLayout;
        details->setSpacing(8);
        // The plain line is kept for ipLine(); only the shown text gets the direction marks.
        m_ipLine = PremiumLayoutRules::serverIpLine(primary);
        m_ip = text(leftToRight(m_ipLine), TextStyle(P::pickerLabelColorOf(this), 12, 400, 0, 1.2),
                    1, this);
        m_bars =
            PremiumLayout::signalBars(PremiumLayoutRules::signalLevelFromServer(primary), 11, 2.6);
        details->addWidget(m_ip, 1);
        details->addWidget(m_bars, 0, Qt::AlignVCenter);
        column->addLayout(details);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addSpacing(8);

    if (showsCountPill()) {
        m_pill = new CountPill(countText(), this);
        row->addWidget(m_pill, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        auto* chevron = new TurningChevron(this);
        // The chevron starts at the header's current angle.
        chevron->turns = m_turns;
        m_chevron = chevron;
    } else {
        auto* chevron = new settings_kit::KitIcon(UiIcon::chevronRight(), 22,
                                                  colourAt(P::pickerLabelColorOf(this), 85), this);
        // Mirrored in right-to-left layouts so it keeps pointing toward the end of the row.
        chevron->setMirroredInRtl(true);
        m_chevron = chevron;
    }
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
}

bool CountryGroupHeader::apply(const Config& config)
{
    // The fields that decide the flag: if they match, the existing flag circle can stay.
    const auto flagOf = [](const VpnServer& server) {
        return QStringList{server.flag.value_or(QString()),
                           server.effectiveFlagUrl().value_or(QString()),
                           server.countryCode.value_or(QString()), server.country}
            .join(u'|');
    };
    // The layout with the pill and the layout with address and bars cannot be swapped in place.
    const bool sameShape = (config.serverCount > 1) == showsCountPill();
    // A single server's header shows its own address and signal.
    const bool sameDetails = showsCountPill() || serverShownKey(config.primaryServer) ==
                                                     serverShownKey(m_config.primaryServer);
    // A different cache or flag also refuses, because the flag circle is built once in the
    // constructor.
    if (!sameShape || !sameDetails || config.cache != m_config.cache ||
        flagOf(config.primaryServer) != flagOf(m_config.primaryServer))
        return false;
    // Expansion is kept from the widget, not taken from `config`; only setExpanded changes it,
    // with its animation.
    const bool expanded = m_config.expanded;
    m_config = config;
    m_config.expanded = expanded;
    setOnTap(m_config.onTap);
    m_title->setText(m_config.label);
    // m_pill is only set when the pill is shown, so it is a CountPill whenever it is non-null.
    if (m_pill)
        static_cast<CountPill*>(m_pill)->setCount(countText());
    return true;
}

void CountryGroupHeader::setExpanded(bool expanded)
{
    if (m_config.expanded == expanded)
        return;
    m_config.expanded = expanded;
    // The turn starts from the current angle, so toggling mid-turn reverses smoothly.
    UiMotion::animate(*m_turn, m_turns, expanded ? 0.5 : 0.0, UiMotion::durationMs(chevronTurn),
                      [this](qreal value) { applyTurns(value); });
}

void CountryGroupHeader::applyTurns(qreal value)
{
    m_turns = value;
    // In the single-server layout the chevron is a KitIcon, so the turn is recorded but nothing
    // rotates.
    if (auto* chevron = dynamic_cast<TurningChevron*>(m_chevron)) {
        chevron->turns = value;
        chevron->update();
    }
}

QString CountryGroupHeader::countText() const
{
    // Empty when the header shows no count pill.
    return showsCountPill() ? QString::number(m_config.serverCount) : QString();
}

QString CountryGroupHeader::ipLine() const
{
    return m_ipLine;
}

QPainterPath CountryGroupHeader::inkShape() const
{
    return roundedPath(QRectF(rect()), T::radiusPanel);
}

void CountryGroupHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Only the ink: the header has no fill of its own and its children draw over it.
    paintInk(painter);
}

// Segmented tabs ------------------------------------------------------------------------------

namespace {

// The inset between the bar's edge and its segments, used by both segmentRect and sizeHint.
constexpr int kTabsPadding = 4;
constexpr double kTabsRadius = 14;
constexpr double kSegmentRadius = 10;
constexpr int kSegmentPaddingY = 11;

TextStyle segmentLabel(QColor colour, bool selected)
{
    return TextStyle(colour, 13, selected ? 600 : 500);
}

} // namespace

SegmentedTabs::SegmentedTabs(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_fill(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An even fade: the fill has no curve of its own.
    m_fill->setEasingCurve(QEasingCurve::Linear);
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

void SegmentedTabs::setLabels(const QStringList& labels)
{
    m_config.labels = labels;
    updateGeometry();
    update();
}

void SegmentedTabs::setSelectedIndex(int index)
{
    if (index == m_config.selectedIndex)
        return;
    // The previous index is kept so its fill fades out while the new one fades in.
    m_previous = m_config.selectedIndex;
    m_config.selectedIndex = index;
    m_progress = 0;
    UiMotion::animate(*m_fill, 0.0, 1.0, UiMotion::durationMs(fillChange), [this](qreal value) {
        m_progress = value;
        update();
    });
    update();
}

qreal SegmentedTabs::fillOf(int index) const
{
    // Switching from 0 to 2 at a progress of 0.25: segment 2 is filled 0.25, segment 0 is filled
    // 0.75, every other segment 0.
    if (index == m_config.selectedIndex)
        return m_progress;
    if (index == m_previous)
        return 1.0 - m_progress;
    return 0.0;
}

QRect SegmentedTabs::segmentRect(int index) const
{
    const int count = static_cast<int>(m_config.labels.size());
    // An empty label list or an index out of range gives an empty rectangle, which paints nothing
    // and contains no point.
    if (count == 0 || index < 0 || index >= count)
        return {};
    // At a width of 248 with 3 labels, inner is 240: slot 0 spans 4 to 84; in right-to-left, index
    // 0 takes slot 2 and spans 164 to 244. Each edge is rounded on its own, so neighbours share
    // edges with no gaps.
    const double inner = width() - 2 * kTabsPadding;
    const int slot = layoutDirection() == Qt::RightToLeft ? count - 1 - index : index;
    const int left = kTabsPadding + static_cast<int>(std::lround(inner * slot / count));
    const int right = kTabsPadding + static_cast<int>(std::lround(inner * (slot + 1) / count));
    return {left, kTabsPadding, right - left, height() - 2 * kTabsPadding};
}

QSize SegmentedTabs::sizeHint() const
{
    // Height is the selected label's line height plus 11 above and below it and 4 of bar inset on
    // each side; the width of 240 is only a hint since the tabs expand.
    const double line = segmentLabel({}, true).lineHeight();
    return {240, static_cast<int>(std::ceil(line)) + 2 * kSegmentPaddingY + 2 * kTabsPadding};
}

int SegmentedTabs::segmentAt(QPoint point) const
{
    for (int i = 0; i < m_config.labels.size(); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    // -1 for a point in the inset or outside every segment.
    return -1;
}

void SegmentedTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BoxDecoration bar(P::pickerSurfaceColorOf(this), BorderSide{T::borderSubtleFor(this), 1},
                            kTabsRadius);
    bar.paint(painter, QRectF(rect()));
    // White on the dark theme and blue on the light one, faded by each segment's fill amount.
    const QColor fill = T::isDark(this) ? T::primaryText : QColor(0xFF4588F5u);
    for (int i = 0; i < m_config.labels.size(); ++i) {
        const QRectF segment = segmentRect(i);
        if (const qreal amount = fillOf(i); amount > 0) {
            QColor shown = fill;
            // Scaling the alpha fades the fill in and out without changing its hue.
            shown.setAlphaF(static_cast<float>(fill.alphaF() * amount));
            painter.fillPath(roundedPath(segment, kSegmentRadius), shown);
        }
        const bool selected = i == m_config.selectedIndex;
        const TextStyle style = segmentLabel(
            selected ? P::pickerTabActiveTextOf(this) : P::pickerLabelColorOf(this), selected);
        painter.setFont(style.font());
        painter.setPen(style.colour);
        // Long labels are cut with an ellipsis, leaving 8 of the segment's width as margin.
        const QString shown = QFontMetricsF(style.font())
                                  .elidedText(m_config.labels.at(i), Qt::ElideRight,
                                              segment.width() - 8, Qt::TextSingleLine);
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}

void SegmentedTabs::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // -1 when the press lands outside every segment.
    m_pressed = segmentAt(event->position().toPoint());
    event->accept();
}

void SegmentedTabs::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is cleared whatever the outcome of this release.
    const int pressed = std::exchange(m_pressed, -1);
    // Selection needs the release in the same segment as the press; the tabs do not change
    // selectedIndex themselves, the owner calls setSelectedIndex.
    if (event->button() != Qt::LeftButton || pressed < 0 ||
        segmentAt(event->position().toPoint()) != pressed || !m_config.onSelected)
        return;
    // A copy: the callback may rebuild the tabs.
    const auto onSelected = m_config.onSelected;
    onSelected(pressed);
}

// Search field --------------------------------------------------------------------------------

PickerSearchField::PickerSearchField(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_editor(new QLineEdit(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = new settings_kit::KitIcon(UiIcon::search(), 22, P::pickerLabelColorOf(this), this);
    icon->setFixedSize(48, 22);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    m_editor->setFrame(false);
    m_editor->setFont(TextStyle(T::primaryText, 15, 400).font());
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setAutoFillBackground(false);
    // No box of the field's own: the themed one of stock line edits is undone here.
    m_editor->setStyleSheet(QStringLiteral("QLineEdit, QLineEdit:focus { background: transparent;"
                                           " border: none; border-radius: 0; padding: 0; }"));
    // The 14 above and below the text set the field's height.
    m_editor->setTextMargins(0, 14, 0, 14);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    // The text colour is the cursor's too.
    palette.setColor(QPalette::Text, T::primaryText);
    palette.setColor(QPalette::Highlight, colourAt(T::green, 18));
    palette.setColor(QPalette::HighlightedText, T::primaryText);
    palette.setColor(QPalette::PlaceholderText, colourAt(P::pickerLabelColorOf(this), 85));
    m_editor->setPalette(palette);
    m_editor->setPlaceholderText(m_config.hint);
    row->addWidget(m_editor, 1);
    row->addSpacing(12);
    // The callback is copied before running, in case it replaces the field's config.
    QObject::connect(m_editor, &QLineEdit::textChanged, this, [this](const QString& current) {
        if (m_config.onChanged) {
            const auto onChanged = m_config.onChanged;
            onChanged(current);
        }
    });
}

void PickerSearchField::setHint(const QString& hint)
{
    m_config.hint = hint;
    // Kept in the config as well so it matches what the editor shows.
    m_editor->setPlaceholderText(hint);
}

void PickerSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BoxDecoration box(P::pickerSearchColorOf(this), BorderSide{T::borderSubtleFor(this), 1},
                            kTabsRadius);
    // The same corner radius as the tabs bar, so the two match when stacked.
    box.paint(painter, QRectF(rect()));
}

// Small pieces and builders -------------------------------------------------------------------

PickerDragHandle::PickerDragHandle(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PickerDragHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 38 by 4 bar centred across the width, 10 from the top of the 20-high handle; a radius of 2
    // rounds its ends fully.
    const QRectF bar((width() - 38) / 2.0, 10, 38, 4);
    painter.fillPath(roundedPath(bar, 2), whiteAt(18));
}

PickerDragHandle* PremiumServerPicker::serverPickerDragHandle()
{
    return new PickerDragHandle;
}

QWidget* PremiumServerPicker::serverPickerSectionLabel(const QWidget* context, const QString& text)
{
    // The caption is centred with 10 of space below it.
    return new CaptionLabel(text, TextStyle(pickerLabelColorOf(context), 13, 500, 0.1), 10);
}

PickerIconButton* PremiumServerPicker::serverPickerIconButton(UiIcon icon,
                                                              std::function<void()> onTap,
                                                              const QString& tooltip)
{
    return new PickerIconButton(std::move(icon), std::move(onTap), tooltip);
}

PickerCloseButton* PremiumServerPicker::serverPickerCloseButton(std::function<void()> onTap,
                                                                LocalizationHost& localization)
{
    return new PickerCloseButton(std::move(onTap), localization);
}

namespace {

ServerCard* serverCard(ServerCard::Kind kind, bool dimmed, bool favorite,
                       std::function<void()> onFavoriteToggle, std::function<void()> onTap,
                       bool selected, const VpnServer& server, int signalLevel,
                       FlagImageCache* cache)
{
    // The arguments follow the order of ServerCard::Config's fields, so changing that order
    // changes which value lands where.
    return new ServerCard({kind, server, dimmed, favorite, selected, std::move(onFavoriteToggle),
                           std::move(onTap), signalLevel, cache});
}

} // namespace

ServerCard* PremiumServerPicker::serverGridTile(bool dimmed, bool favorite,
                                                std::function<void()> onFavoriteToggle,
                                                std::function<void()> onTap, bool selected,
                                                const VpnServer& server, FlagImageCache* cache)
{
    // Grid tiles take their signal level from the server; the recommended card is given its level
    // by the caller.
    return serverCard(ServerCard::Kind::gridTile, dimmed, favorite, std::move(onFavoriteToggle),
                      std::move(onTap), selected, server,
                      PremiumLayoutRules::signalLevelFromServer(server), cache);
}

ServerCard* PremiumServerPicker::serverRecommendedCard(bool dimmed, bool favorite,
                                                       std::function<void()> onFavoriteToggle,
                                                       std::function<void()> onTap, bool selected,
                                                       const VpnServer& server, int signalLevel,
                                                       FlagImageCache* cache)
{
    return serverCard(ServerCard::Kind::recommended, dimmed, favorite, std::move(onFavoriteToggle),
                      std::move(onTap), selected, server, signalLevel, cache);
}

CountryGroupHeader* PremiumServerPicker::countryGroupHeader(const QString& label, bool expanded,
                                                            std::function<void()> onTap,
                                                            int serverCount,
                                                            const VpnServer& primaryServer,
                                                            FlagImageCache* cache)
{
    // The group starts with the given expansion; later changes go through setExpanded.
    return new CountryGroupHeader(
        {label, expanded, std::move(onTap), serverCount, primaryServer, cache});
}

SegmentedTabs* PremiumServerPicker::segmentedTabs(const QStringList& labels,
                                                  std::function<void(int)> onSelected,
                                                  int selectedIndex)
{
    return new SegmentedTabs({labels, std::move(onSelected), selectedIndex});
}

PickerSearchField* PremiumServerPicker::searchField(const QString& hint,
                                                    std::function<void(const QString&)> onChanged)
{
    return new PickerSearchField({hint, std::move(onChanged)});
}

} // namespace velmo
