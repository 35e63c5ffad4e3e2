/*
 * Pieces of the premium home header and picker: a flag in a shadowed disc with a gloss overlay,
 * square header action buttons, chrome pills, captions, signal bars and the brand wordmark.
 * FlagCircle asks PremiumLayoutRules for a flag source and either hosts a FlagWidget sized to the
 * inner circle or paints a globe itself; a FlagGloss child raised above it paints the highlight
 * and the ring and lets clicks through. PremiumLayout's static builders create these widgets
 * without a parent from their arguments.
 */
#include "ui/premium/premium_layout.h"

#include "core/preview/premium_layout_rules.h"
#include "ui/premium/flag_widget.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/shadow_blur.h"
#include "ui/widgets/velmo_logo.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace velmo {

namespace {

using T = PremiumUiTokens;

int whole(double size)
{
    // Rounds up to whole pixels: 27.2 becomes 28.
    return static_cast<int>(std::ceil(size));
}

// The ring and the gloss over the flag; clicks go through it.
class FlagGloss : public QWidget {
public:
    explicit FlagGloss(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    // Set by FlagCircle::placeChildren; because the gloss covers the whole parent, this rectangle
    // is the same in both coordinate systems.
    QRectF circle;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath disc;
        disc.addEllipse(circle);
        // A light falling from the top left, gone by the middle of the disc.
        QLinearGradient light(circle.topLeft(), circle.center());
        light.setColorAt(0.0, whiteAt(34));
        light.setColorAt(0.55, whiteAt(8));
        light.setColorAt(1.0, whiteAt(0));
        // The highlight is clipped to the disc, and clipping is then turned off so the ring, inset
        // by half its 0.8 stroke, is drawn in full.
        painter.setClipPath(disc);
        painter.fillPath(disc, light);
        painter.setClipping(false);
        const double ring = 0.8;
        painter.setPen(QPen(whiteAt(16), ring));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
};

// The product name of the wordmark, with its shadow when it has one.
class WordmarkName : public QWidget {
public:
    WordmarkName(TextStyle style, QWidget* parent) : QWidget(parent), m_style(std::move(style))
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_style.font());
        // The width is the name's advance plus 2, rounded up; the height is the font size times
        // the line height, at least one line.
        return {whole(metrics.horizontalAdvance(VelmoLogo::productName()) + 2),
                whole(m_style.size * std::max(1.0, m_style.height))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ShadowText::draw(painter, QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeading,
                         VelmoLogo::productName(), m_style);
    }

private:
    TextStyle m_style;
};

ChromePill* brandPill(QWidget* content)
{
    // Shared by the wordmark and the chip, so both pills get the same padding.
    return PremiumLayout::chromePill(content, QMargins(10, 6, 18, 6));
}

} // namespace

FlagCircle::FlagCircle(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(whole(m_config.size), whole(m_config.size));
    // Unset optionals reach the rules as null pointers.
    const auto source = PremiumLayoutRules::flagBadgeSource(
        m_config.vpnServer ? &*m_config.vpnServer : nullptr,
        m_config.server ? &*m_config.server : nullptr, m_config.countryCode);
    // For a globe no FlagWidget is made and m_flag stays null; paintEvent draws the globe instead.
    if (!source.isGlobe) {
        const double inner = m_config.size - inset;
        // A radius of half the side makes the FlagWidget a circle, and it also meets FlagWidget's
        // round-fallback test, so a fallback emoji covers the disc.
        m_flag = new FlagWidget(
            {source.imageUrl, source.fallbackText, inner, inner, inner / 2, m_config.cache}, this);
    }
    // The gloss is created last and raised in placeChildren, so it always sits above the flag.
    m_gloss = new FlagGloss(this);
    placeChildren();
}

QSize FlagCircle::sizeHint() const
{
    return {whole(m_config.size), whole(m_config.size)};
}

QRectF FlagCircle::innerCircle() const
{
    const double inner = m_config.size - inset;
    // Centres the inner circle: a size of 40 with an inner side of 36 puts it at (2, 2).
    const double at = (m_config.size - inner) / 2;
    return {at, at, inner, inner};
}

void FlagCircle::resizeEvent(QResizeEvent*)
{
    placeChildren();
}

void FlagCircle::placeChildren()
{
    const QRectF inner = innerCircle();
    // Positions are floored to whole pixels, while FlagWidget rounds its own size up.
    if (m_flag)
        m_flag->move(static_cast<int>(std::floor(inner.left())),
                     static_cast<int>(std::floor(inner.top())));
    m_gloss->setGeometry(rect());
    static_cast<FlagGloss*>(m_gloss)->circle = inner;
    m_gloss->raise();
}

void FlagCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BoxDecoration disc(
        discFill, std::nullopt, 0, BoxShape::circle,
        {BoxShadow{blackAt(55), {-1, -1}, 4}, BoxShadow{blackAt(25), {0, 2}, 6}});
    // The disc and its two shadows are always painted; the flag, a child widget, covers the
    // middle.
    disc.paint(painter, QRectF(0, 0, m_config.size, m_config.size));
    if (!showsGlobe())
        return;
    const QRectF inner = innerCircle();
    QPainterPath clip;
    clip.addEllipse(inner);
    // Only the globe case darkens the inner circle and draws the icon at 46% of the circle's size.
    painter.fillPath(clip, blackAt(32));
    UiIcon::globe().paint(painter, inner, static_cast<int>(std::lround(0.46 * m_config.size)),
                          T::textTertiary(this));
}

HeaderActionButton::HeaderActionButton(Config config, QWidget* parent)
    : PremiumPressable(parent), m_config(std::move(config))
{
    // The button is a fixed square; a child, when given, is centred in it and replaces the icon.
    setFixedSize(side, side);
    setOnTap(m_config.onTap);
    setOnLongPress(m_config.onLongPress);
    if (m_config.child) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_config.child, 0, Qt::AlignCenter);
    }
}

QPainterPath HeaderActionButton::inkShape() const
{
    QPainterPath path;
    // Uses the same rounded rectangle as the chip decoration, so the press ink matches the visible
    // shape.
    path.addRoundedRect(QRectF(rect()), T::radiusChip, T::radiusChip);
    return path;
}

void HeaderActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PremiumLayout::headerChipDecoration(this).paint(painter, QRectF(rect()));
    paintInk(painter);
    if (!m_config.child)
        m_config.icon.paint(painter, QRectF(rect()), 20, m_config.iconColour);
}

ChromePill::ChromePill(QWidget* child, QMargins padding, QWidget* parent)
    : QWidget(parent), m_child(child)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    settings_kit::setDirectionalMargins(layout, padding.left(), padding.top(), padding.right(),
                                        padding.bottom());
    layout->addWidget(child);
    // The Maximum policy lets the pill shrink below its content's hint but never grow past it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ChromePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PremiumLayout::headerChipDecoration(this).paint(painter, QRectF(rect()));
}

CaptionLabel::CaptionLabel(const QString& text, const TextStyle& style, int spaceBelow,
                           QWidget* parent)
    : QWidget(parent), m_label(new settings_kit::KitText(this))
{
    m_label->setText(text);
    m_label->setStyle(style);
    m_label->setAlign(settings_kit::KitText::Align::centre);
    auto* layout = new QVBoxLayout(this);
    // spaceBelow becomes the bottom margin under the centred text.
    layout->setContentsMargins(0, 0, 0, spaceBelow);
    layout->setSpacing(0);
    layout->addWidget(m_label);
}

QString CaptionLabel::text() const
{
    return m_label->text();
}

SignalBars::SignalBars(Config config, QWidget* parent) : QWidget(parent), m_config(config)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is fixed from the config at construction.
    setFixedSize(sizeHint());
}

int SignalBars::litBars() const
{
    return PremiumLayoutRules::litSignalBars(m_config.level);
}

double SignalBars::barHeight(int index) const
{
    // Each bar grows by 18% of the maximum height: index 0 is 45% of it and index 1 is 63%.
    return m_config.maxHeight * (0.45 + 0.18 * index);
}

QSize SignalBars::sizeHint() const
{
    const int bars = PremiumLayoutRules::kSignalBars;
    // The width holds every bar and the gaps between them; the height is that of the tallest, last
    // bar.
    return {whole(bars * m_config.barWidth + (bars - 1) * gap), whole(barHeight(bars - 1))};
}

void SignalBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double base = height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < PremiumLayoutRules::kSignalBars; ++i) {
        const double h = barHeight(i);
        const double offset = i * (m_config.barWidth + gap);
        // Bars stand on the bottom edge; in right-to-left layouts they are mirrored, so bar 0 sits
        // at the right edge.
        const double x = rtl ? width() - offset - m_config.barWidth : offset;
        // Bars below the lit count are plain green; the rest take the dimmed green.
        painter.setBrush(i < litBars() ? T::green : colourAt(T::green, 22));
        painter.drawRoundedRect(QRectF(x, base - h, m_config.barWidth, h), cornerRadius,
                                cornerRadius);
    }
}

FlagCircle* PremiumLayout::flagCircle(const VpnServer* vpnServer, double size, const Server* server,
                                      const QString& countryCode, FlagImageCache* cache)
{
    FlagCircle::Config config;
    // The servers are copied into the config; a null pointer leaves its optional empty.
    if (vpnServer)
        config.vpnServer = *vpnServer;
    if (server)
        config.server = *server;
    config.countryCode = countryCode;
    config.size = size;
    config.cache = cache;
    return new FlagCircle(std::move(config));
}

HeaderActionButton* PremiumLayout::headerAction(UiIcon icon, QColor iconColour,
                                                std::function<void()> onTap,
                                                std::function<void()> onLongPress, QWidget* child)
{
    return new HeaderActionButton(
        {std::move(icon), iconColour, std::move(onTap), std::move(onLongPress), child});
}

ChromePill* PremiumLayout::chromePill(QWidget* child, QMargins padding)
{
    return new ChromePill(child, padding);
}

bool PremiumLayout::wordmarkHasShadow(const QWidget* context, QColor textColour)
{
    // A dark theme always gets the shadow. Otherwise the text colour's relative luminance (sRGB
    // channels made linear, then weighted) decides it: white gives 1.0 and gets a shadow, while
    // mid grey at 0.5 per channel gives about 0.21 and does not.
    if (T::isDark(context))
        return true;
    const auto linear = [](float channel) {
        return channel <= 0.03928f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(textColour.redF()) +
                             0.7152 * linear(textColour.greenF()) +
                             0.0722 * linear(textColour.blueF());
    return luminance > 0.55;
}

ChromePill* PremiumLayout::brandWordmark(const QWidget* context, QColor textColour)
{
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new VelmoIcon(28);
    // The icon owns the opacity effect, which fades it slightly against the pill.
    auto* fade = new QGraphicsOpacityEffect(icon);
    fade->setOpacity(0.96);
    icon->setGraphicsEffect(fade);
    layout->addWidget(icon);
    TextStyle name(colourAt(textColour, 96), 20, 800, 1.2, 1.0);
    if (wordmarkHasShadow(context, textColour))
        name.shadows = {TextShadow{blackAt(40), {0, 1}, 10}};
    layout->addWidget(new WordmarkName(name, row));
    return brandPill(row);
}

ChromePill* PremiumLayout::brandChip()
{
    return brandPill(new VelmoLogo(36, 28));
}

CaptionLabel* PremiumLayout::sectionLabel(const QWidget* context, const QString& text,
                                          const std::optional<QString>& trailing)
{
    const TextStyle style(colourAt(T::textSecondary(context), 72), 12, 400, 0.3);
    // The caption text comes from the rules, which combine the text and its optional trailing
    // part, with 14 pixels of space below.
    return new CaptionLabel(PremiumLayoutRules::sectionCaption(text, trailing), style, 14);
}

SignalBars* PremiumLayout::signalBars(int level, double maxHeight, double barWidth)
{
    return new SignalBars({level, maxHeight, barWidth});
}

BoxDecoration PremiumLayout::headerChipDecoration(const QWidget* context)
{
    // The header action buttons and the chrome pills share this decoration.
    return T::homeChromeTileDecoration(context, T::radiusChip);
}

} // namespace velmo
