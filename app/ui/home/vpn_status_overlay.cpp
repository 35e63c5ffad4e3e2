/*
 * Shows the connection status on the home screen: a large running timer, a title line, a subtitle
 * line and an optional slot for a location row, stacked in one column. VpnStatusOverlay takes a
 * whole config through apply and pushes its parts into its HeroTimer and HeroLine children, while
 * setDuration updates only the timer. ConnectionDurationBuilder reads the current duration from a
 * source, listens to its ticks and calls its builder once per change of whole second.
 * VpnConnectedStatusOverlay joins the two, feeding the builder's durations into an overlay that
 * never shows a subtitle. KillSwitchActiveBanner is a zero-size widget that lets clicks through.
 */
#include "ui/home/vpn_status_overlay.h"

#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/localized_format.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"
#include "ui/theme/tabular_text.h"
#include "utils/format_utils.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <numeric>
#include <utility>

namespace velmo {

namespace {

constexpr double kTimerSize = 46;

// The hero timer style, fixed at 46 px, weight 700 and line height 1, so the text box matches the
// widget's fixed height.
TextStyle timerStyle()
{
    TextStyle style = PremiumUiTokens::connectionTimerHero();
    style.size = kTimerSize;
    style.weight = 700;
    style.letterSpacing = 1.8;
    style.height = 1.0;
    return style;
}

std::vector<TextShadow> timerShadows()
{
    // A dark shadow with blur 14 and no offset goes first, under the hero shadows; its index 0 is
    // also part of each tile's cache key.
    std::vector<TextShadow> shadows{TextShadow{blackAt(50), {}, 14}};
    for (const TextShadow& hero : PremiumUiTokens::mainScreenHeroTextShadow())
        shadows.push_back(hero);
    return shadows;
}

TextStyle titleStyle()
{
    TextStyle style(colourAt(PremiumUiTokens::mainScreenHeroText(), 94), 14, 500, 0.2, 1.15);
    style.shadows = PremiumUiTokens::mainScreenHeroTextShadow();
    return style;
}

TextStyle subtitleStyle()
{
    TextStyle style(colourAt(PremiumUiTokens::mainScreenHeroTextSecondary(), 80), 12, 400, 0.15,
                    1.15);
    style.shadows = PremiumUiTokens::mainScreenHeroTextShadow();
    return style;
}

QString formattedDuration(const VpnStatusOverlayConfig& config)
{
    // Uses the localized form when a language table is given, otherwise the general formatter.
    return config.l10n ? LocalizedFormat::duration(*config.l10n, config.duration)
                       : FormatUtils::formatDuration(config.duration);
}

qint64 wholeSeconds(std::chrono::milliseconds duration)
{
    // Truncates: 1999 ms gives 1, so ticks inside one second compare equal.
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

bool VpnStatusOverlayConfig::showsLocation() const
{
    // A country code counts only when it is present, non-empty and not "XX". Any one of a
    // non-blank title, a server, such a code or a tap handler shows the row.
    const bool hasCode = countryCode && !countryCode->isEmpty() && *countryCode != u"XX";
    return !locationTitle.trimmed().isEmpty() || vpnServer || server || hasCode ||
           static_cast<bool>(onLocationTap);
}

// The running clock, scaled down to fit the width. Its shadows are put together from each
// character's blurred shadow, blurred once per character and kept: a blur is linear, so the
// shadow of a text is the sum of its characters' shadows, and a new second costs a few
// copies instead of a blur of the whole line. Only the characters that changed repaint.
class VpnStatusOverlay::HeroTimer : public QWidget {
public:
    explicit HeroTimer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("statusTimer"));
        // Fixed at ceil(46) = 46 px, the style's size at line height 1.
        setFixedHeight(static_cast<int>(std::ceil(kTimerSize)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        // The composite shadow is dropped, so the next paint rebuilds it from the cached tiles.
        const QString old = std::exchange(m_text, text);
        m_shadow = QImage();
        const TextStyle style = timerStyle();
        const Layout layout = layoutFor(style);
        // Repainting only the changed characters needs the same length and the same cell widths;
        // otherwise the whole widget repaints.
        if (old.size() != text.size() || layoutFor(style, old).cells != layout.cells) {
            update();
            return;
        }
        qsizetype first = 0;
        // text differs from old and has the same size, so both scans stop inside the string.
        // "00:00:09" to "00:00:10" gives first 6 and last 7.
        while (old[first] == text[first])
            ++first;
        qsizetype last = text.size() - 1;
        while (old[last] == text[last])
            --last;
        // The dirty strip runs from the start of cell first to the end of cell last, widened by
        // the scaled blur padding on each side.
        const double pad = kShadowPad * layout.scale;
        const double from = layout.left + layout.scale * layout.cellStart(first) - pad;
        const double to = layout.left + layout.scale * layout.cellStart(last + 1) + pad;
        update(QRectF(from, 0, to - from, height()).toAlignedRect());
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TextStyle style = timerStyle();
        const Layout layout = layoutFor(style);
        // The text is drawn in natural, unscaled units: translated to the centred origin and then
        // scaled, so the box is the text's natural width.
        painter.translate(layout.left, layout.top);
        painter.scale(layout.scale, layout.scale);
        const QRectF box(0, 0, layout.natural, height());
        paintShadows(painter, box, style, layout);
        TabularText::draw(painter, box, Qt::AlignCenter, m_text, style);
    }

private:
    // Room around each glyph, in logical pixels, for the blur to spread into.
    static constexpr int kShadowPad = 32;

    // Where the text goes: the cells of its characters, scaled down to fit the width.
    struct Layout {
        std::vector<double> cells;
        double natural = 0;
        double scale = 1;
        double left = 0;
        double top = 0;

        double cellStart(qsizetype index) const
        {
            // The sum of the cell widths before index; cellStart(size) is the full width.
            return std::accumulate(cells.begin(), cells.begin() + index, 0.0);
        }
    };

    Layout layoutFor(const TextStyle& style) const { return layoutFor(style, m_text); }
    Layout layoutFor(const TextStyle& style, const QString& text) const
    {
        Layout layout;
        layout.cells = TabularText::advances(style.font(), text);
        layout.natural = std::accumulate(layout.cells.begin(), layout.cells.end(), 0.0);
        // The line only shrinks. A natural width of 300 in a width of 240 gives scale 0.8 and left
        // 0; a natural width of 200 gives scale 1 and left 20.
        layout.scale =
            layout.natural > width() && layout.natural > 0 ? width() / layout.natural : 1.0;
        layout.left = width() / 2.0 - layout.natural * layout.scale / 2;
        // Centres the scaled line height: a height of 46 at scale 0.8 gives top 4.6.
        layout.top = height() / 2.0 - height() * layout.scale / 2;
        return layout;
    }

    void paintShadows(QPainter& painter, const QRectF& box, const TextStyle& style,
                      const Layout& layout)
    {
        const qreal ratio = devicePixelRatioF();
        // Tiles are in device pixels, so any change of pixel ratio drops them all.
        if (ratio != m_tileRatio) {
            m_tiles.clear();
            m_tileRatio = ratio;
        }
        if (m_shadow.isNull()) {
            // The composite covers the text box plus the pad on every side, in device pixels.
            const QSize size =
                (box.size().toSize() + QSize(2 * kShadowPad, 2 * kShadowPad)) * ratio;
            m_shadow = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_shadow.setDevicePixelRatio(ratio);
            m_shadow.fill(Qt::transparent);
            QImage layer(size, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            const std::vector<TextShadow> shadows = timerShadows();
            for (std::size_t index = 0; index < shadows.size(); ++index) {
                layer.fill(Qt::transparent);
                {
                    QPainter into(&layer);
                    // Within one shadow the tiles are added, so where padded tiles overlap, their
                    // blurred edges sum.
                    into.setCompositionMode(QPainter::CompositionMode_Plus);
                    double x = 0;
                    for (qsizetype i = 0; i < m_text.size(); ++i) {
                        const double cell = layout.cells[static_cast<std::size_t>(i)];
                        // On whole device pixels: a shift of under half a pixel is lost in
                        // the blur.
                        into.drawImage(QPointF(std::round(x * ratio) / ratio, 0),
                                       characterShadow(shadows[index], index, m_text[i], cell,
                                                       box.height(), style, ratio));
                        x += cell;
                    }
                }
                QPainter onto(&m_shadow);
                // Each finished shadow is laid over the ones before with normal blending, so
                // separate shadows stack instead of adding.
                onto.drawImage(QPointF(0, 0), layer);
            }
        }
        // Shifted back by the pad, so the glyphs inside the tiles line up with the text drawn in
        // the box.
        painter.drawImage(box.topLeft() - QPointF(kShadowPad, kShadowPad), m_shadow);
    }

    // One character's shadow as it lies in its cell, with the blur's room around it.
    const QImage& characterShadow(const TextShadow& shadow, std::size_t index, QChar character,
                                  double cell, double height, const TextStyle& style, qreal ratio)
    {
        // Keyed by shadow index and character only, so a digit's tile is reused at every position.
        // The cache holds at most one tile per shadow per distinct character until the pixel ratio
        // changes.
        const auto key = std::make_pair(index, character.unicode());
        if (const auto found = m_tiles.find(key); found != m_tiles.end())
            return found->second;
        const QSize size = QSizeF(cell + 2 * kShadowPad, height + 2 * kShadowPad).toSize() * ratio;
        QImage tile(size, QImage::Format_ARGB32_Premultiplied);
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        {
            QPainter into(&tile);
            into.setRenderHint(QPainter::Antialiasing);
            // The glyph is drawn in the shadow colour at the pad plus the shadow's offset, centred
            // in a cell of the given width.
            TabularText::draw(
                into, QRectF(QPointF(kShadowPad, kShadowPad) + shadow.offset, QSizeF(cell, height)),
                Qt::AlignCenter, QString(character), style.withColour(shadow.colour));
        }
        // The blur radius is scaled to device pixels, since the tile's pixels are device pixels.
        stackBlur(tile, stackRadiusForBlur(shadow.blurRadius * ratio));
        return m_tiles.emplace(key, std::move(tile)).first->second;
    }

    QString m_text;
    QImage m_shadow;
    std::map<std::pair<std::size_t, char16_t>, QImage> m_tiles;
    qreal m_tileRatio = 0;
};

// One line of hero text cut with an ellipsis.
class VpnStatusOverlay::HeroLine : public QWidget {
public:
    HeroLine(TextStyle style, int lineHeight, const QString& name, QWidget* parent)
        : QWidget(parent), m_style(std::move(style))
    {
        setObjectName(name);
        setFixedHeight(lineHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Empty text paints nothing.
        if (m_text.isEmpty())
            return;
        QPainter painter(this);
        // The line reads in its own direction, not the painter's: an Arabic sentence in a
        // left-to-right paragraph would show its full stop at its start.
        painter.setLayoutDirection(m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // The text is elided to the widget width in this line's own font, so long text ends in an
        // ellipsis.
        const QString shown =
            QFontMetricsF(m_style.font()).elidedText(m_text, Qt::ElideRight, width());
        ShadowText::draw(painter, rect(), Qt::AlignCenter, shown, m_style);
    }

private:
    TextStyle m_style;
    QString m_text;
};

VpnStatusOverlay::VpnStatusOverlay(VpnStatusOverlayConfig config, QWidget* parent)
    : QWidget(parent), m_timer(new HeroTimer(this)),
      m_title(new HeroLine(titleStyle(), 17, QStringLiteral("statusTitle"), this)),
      m_subtitle(new HeroLine(subtitleStyle(), 16, QStringLiteral("statusSubtitle"), this)),
      m_locationGap(new QWidget(this)), m_locationSlot(new QWidget(this)),
      m_slotLayout(new QVBoxLayout(m_locationSlot))
{
    setObjectName(QStringLiteral("vpnStatusOverlay"));
    m_slotLayout->setContentsMargins(0, 0, 0, 0);
    m_locationGap->setFixedHeight(14);
    m_locationSlot->setObjectName(QStringLiteral("selectedLocationSlot"));
    // The column holds the timer, a 10 px gap, the title, the subtitle, a 14 px gap widget and
    // then the location slot; the gap and the slot show and hide together.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_timer);
    column->addSpacing(10);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addWidget(m_locationGap);
    column->addWidget(m_locationSlot);
    apply(std::move(config));
}

void VpnStatusOverlay::apply(VpnStatusOverlayConfig config)
{
    // The whole config is replaced, and every child is updated from it, not only the fields that
    // changed.
    m_config = std::move(config);
    m_timer->setText(formattedDuration(m_config));
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle.value_or(QString()));
    const bool location = m_config.showsLocation();
    m_locationGap->setVisible(location);
    m_locationSlot->setVisible(location);
}

void VpnStatusOverlay::setDuration(std::chrono::milliseconds duration)
{
    // Only the timer changes; the title, subtitle and location stay as they are.
    m_config.duration = duration;
    m_timer->setText(formattedDuration(m_config));
}

QString VpnStatusOverlay::timerText() const
{
    return m_timer->text();
}

void VpnStatusOverlay::setLocationRow(QWidget* row)
{
    // The old row goes later: its own tap may be what replaces it.
    while (QLayoutItem* item = m_slotLayout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    // A null row leaves the slot empty; adding a row to the layout reparents it to the slot.
    if (row)
        m_slotLayout->addWidget(row);
}

ConnectionDurationSource ConnectionDurationSource::of(UnifiedVpnService& service)
{
    // The service is captured by reference, so it must outlive the source and anything holding it.
    return {[&service] { return service.getConnectionDurationAsDuration(); },
            &service.connectionDurationStream()};
}

ConnectionDurationBuilder::ConnectionDurationBuilder(ConnectionDurationSource source,
                                                     Builder builder, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_builder(std::move(builder))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    subscribe();
}

void ConnectionDurationBuilder::setSource(ConnectionDurationSource source)
{
    // The old subscription is cancelled first, so ticks from the previous stream stop arriving.
    m_subscription.cancel();
    m_source = std::move(source);
    subscribe();
}

void ConnectionDurationBuilder::subscribe()
{
    // Without a current getter, the duration starts at zero; the builder runs once right away,
    // before any tick.
    m_duration = m_source.current ? m_source.current() : std::chrono::milliseconds(0);
    ++m_rebuilds;
    if (m_builder)
        m_builder(m_duration);
    if (m_source.ticks) {
        // The guard drops ticks that arrive after this widget is gone.
        m_subscription = m_source.ticks->listen([guard = QPointer<ConnectionDurationBuilder>(this)](
                                                    const std::chrono::milliseconds& tick) {
            if (guard)
                guard->onTick(tick);
        });
    }
}

void ConnectionDurationBuilder::onTick(std::chrono::milliseconds tick)
{
    // Compares with the last accepted value in whole seconds: after 12.3 s, a tick of 12.9 s does
    // nothing and a tick of 13.0 s rebuilds.
    if (wholeSeconds(tick) == wholeSeconds(m_duration))
        return;
    m_duration = tick;
    ++m_rebuilds;
    if (m_builder)
        m_builder(m_duration);
}

VpnConnectedStatusOverlay::VpnConnectedStatusOverlay(VpnStatusOverlayConfig config,
                                                     ConnectionDurationSource source,
                                                     QWidget* parent)
    : QWidget(parent), m_overlay(new VpnStatusOverlay({}, this)), m_builder(nullptr)
{
    setObjectName(QStringLiteral("vpnConnectedStatusOverlay"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_overlay);
    // The connected overlay never shows a subtitle.
    config.subtitle = std::nullopt;
    m_overlay->apply(std::move(config));
    // The builder is created after apply, and its constructor calls the builder function with the
    // source's current duration, which replaces the config's duration in the timer.
    m_builder = new ConnectionDurationBuilder(
        std::move(source),
        [overlay = QPointer<VpnStatusOverlay>(m_overlay)](std::chrono::milliseconds duration) {
            if (overlay)
                overlay->setDuration(duration);
        },
        this);
    // Hidden; it only forwards durations.
    m_builder->hide();
}

void VpnConnectedStatusOverlay::apply(VpnStatusOverlayConfig config)
{
    config.subtitle = std::nullopt;
    // Keeps the builder's latest duration, so a new config does not set the timer back to the
    // config's own value.
    config.duration = m_builder->duration();
    m_overlay->apply(std::move(config));
}

KillSwitchActiveBanner::KillSwitchActiveBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("killSwitchActiveBanner"));
    // Zero size and click-through: the banner takes no space and no input.
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace velmo
