/*
 * Holds the colour helpers, the painting of BoxDecoration, the font building of TextStyle and the
 * bodies of the design tokens. Tokens that take a widget call isDark, which looks for the nearest
 * ancestor tagged with kDarkThemeProperty and otherwise compares the palette's lightness; pick
 * then returns the dark or the light value. BoxDecoration::paint draws shadows through
 * paintBoxShadow and then the body. paintCached draws the shadows the same way but copies the body
 * from a pixmap kept in QPixmapCache, and falls back to paint whenever a copy could not match a
 * direct drawing.
 */
#include "ui/theme/premium_ui_tokens.h"

#include "ui/theme/shadow_blur.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

const QColor kWhite(0xFFFFFFFFu);
const QColor kBlack(0xFF000000u);

// Inter first; Arabic falls back to DejaVu Sans, emoji to the colour emoji font.
const QStringList& fontFamilies()
{
    // Built once on first use and shared by every TextStyle::font call.
    static const QStringList families{QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"),
                                      QStringLiteral("Noto Color Emoji")};
    return families;
}

double logicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the usual 96 dpi is assumed, so fractional sizes still convert to
    // points.
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

QColor pick(const QWidget* context, QColor dark, QColor light)
{
    return PremiumUiTokens::isDark(context) ? dark : light;
}

} // namespace

// Replaces the alpha and does not scale it: colourAt of a colour already at 50 % with percent 82
// gives 82 %, not 41 %.
QColor colourAt(QColor colour, double percent)
{
    colour.setAlphaF(static_cast<float>(percent / 100.0));
    return colour;
}

QColor whiteAt(double percent)
{
    return colourAt(kWhite, percent);
}

QColor blackAt(double percent)
{
    return colourAt(kBlack, percent);
}

QColor mixColours(const QColor& from, const QColor& to, double t)
{
    // t is applied to red, green, blue and alpha alike; t = 0.5 between black and white gives 0.5
    // in each colour channel.
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    QColor colour;
    colour.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                   lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
    return colour;
}

double BoxDecoration::cornerRadius(const QRectF& rect) const
{
    // The radius never passes half the shorter side: radiusPill 999 on a 100×40 box gives 20, and
    // a circle always takes that half.
    return shape == BoxShape::circle ? std::min(rect.width(), rect.height()) / 2
                                     : std::min(radius, std::min(rect.width(), rect.height()) / 2);
}

void BoxDecoration::paintBody(QPainter& painter, const QRectF& rect, double corners) const
{
    QPainterPath path;
    path.addRoundedRect(rect, corners, corners);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, colour);
    if (border && border->width > 0) {
        // The stroke is centred on its path, so insetting by half the width keeps the whole border
        // inside rect; width 0.9 with corners 16 gives inset 0.45 and an inner radius of 15.55.
        const double inset = border->width / 2;
        QPainterPath stroke;
        const double inner = std::max(0.0, corners - inset);
        stroke.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), inner, inner);
        painter.setPen(QPen(border->colour, border->width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(stroke);
    }
    painter.restore();
}

void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const
{
    // Shadows go first so the fill covers the part of them that lies under the box.
    const double r = cornerRadius(rect);
    for (const BoxShadow& shadow : shadows)
        paintBoxShadow(painter, rect, r, shadow);
    paintBody(painter, rect, r);
}

void BoxDecoration::paintCached(QPainter& painter, const QRectF& rect) const
{
    // A copy matches the drawing only where the painter moves by whole device pixels, without
    // scaling, and blends over.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 0.0;
    // Fallback cases: no device (ratio 0), a fractional ratio, any scale or rotation, a
    // non-default blend, or an empty rect all draw directly.
    if (ratio <= 0 || ratio != std::floor(ratio) ||
        painter.transform().type() > QTransform::TxTranslate ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || rect.isEmpty()) {
        paint(painter, rect);
        return;
    }
    const double r = cornerRadius(rect);
    // Shadows are not cached; only fill and border go into the pixmap, so the key needs neither
    // shadows nor shape, and the shape only shows through r.
    for (const BoxShadow& shadow : shadows)
        paintBoxShadow(painter, rect, r, shadow);
    // The box's place within its first pixel shapes its antialiased edges, which reach a
    // pixel beyond the box.
    const QPointF at = painter.transform().map(rect.topLeft());
    // The fractional part of the device position plus one pixel of margin; a top-left that maps to
    // (10.25, 4) gives an offset of (1.25, 1).
    const QPointF offset(at.x() - std::floor(at.x()) + 1, at.y() - std::floor(at.y()) + 1);
    const QString key = QStringLiteral("velmo.box:%1:%2:%3:%4:%5x%6:%7,%8:%9")
                            .arg(quint64(colour.rgba64()), 0, 16)
                            .arg(border ? quint64(border->colour.rgba64()) : 0, 0, 16)
                            .arg(border ? border->width : 0.0)
                            .arg(r)
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture =
            QPixmap(QSize(static_cast<int>(std::ceil((offset.x() + rect.width() + 1) * ratio)),
                          static_cast<int>(std::ceil((offset.y() + rect.height() + 1) * ratio))));
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        onPicture.setRenderHints(painter.renderHints());
        paintBody(onPicture, QRectF(offset, rect.size()), r);
        onPicture.end();
        QPixmapCache::insert(key, picture);
    }
    // Drawing at topLeft minus offset puts the cached body exactly over rect.
    painter.drawPixmap(rect.topLeft() - offset, picture);
}

QFont TextStyle::font() const
{
    QFont font;
    font.setFamilies(fontFamilies());
    // Whole sizes are set in pixels; fractional ones go through points, because pixel sizes are
    // integers: 12.5 at 96 dpi gives 9.375 pt.
    if (size == std::floor(size))
        font.setPixelSize(static_cast<int>(size));
    else
        font.setPointSizeF(size * 72.0 / logicalDpi());
    // Weights are clamped to 100–900 before the cast; 950 becomes 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double TextStyle::lineHeight() const
{
    // A set factor scales the pixel size: rowTitle gives 15 × 1.25 = 18.75; with no factor the
    // font's own line spacing is measured.
    if (height > 0)
        return size * height;
    return QFontMetricsF(font()).lineSpacing();
}

TextStyle TextStyle::withSize(double pixels) const
{
    TextStyle copy = *this;
    copy.size = pixels;
    return copy;
}

TextStyle TextStyle::withColour(QColor other) const
{
    TextStyle copy = *this;
    copy.colour = other;
    return copy;
}

bool PremiumUiTokens::isDark(const QWidget* context)
{
    // The app has one theme and it is dark. The nearest themed ancestor tells; a widget
    // outside any theme tells by the palette in force on it.
    if (!context)
        return true;
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        const QVariant dark = widget->property(kDarkThemeProperty);
        if (dark.isValid())
            return dark.toBool();
    }
    const QPalette& palette = context->palette();
    // No tag anywhere up the chain: a window darker than its text counts as dark.
    return palette.color(QPalette::Window).lightnessF() <
           palette.color(QPalette::WindowText).lightnessF();
}

QColor PremiumUiTokens::textPrimary(const QWidget*)
{
    // Primary text is the same in both modes, so the context is ignored.
    return primaryText;
}

QColor PremiumUiTokens::textSecondary(const QWidget* context)
{
    return pick(context, secondaryText, QColor(0xFFD0D8E8u));
}

QColor PremiumUiTokens::textTertiary(const QWidget* context)
{
    return pick(context, tertiaryText, secondaryText);
}

QColor PremiumUiTokens::surfaceFor(const QWidget* context)
{
    return pick(context, surfaceBlue, subtleBorder);
}

QColor PremiumUiTokens::surfaceMutedFor(const QWidget* context)
{
    return pick(context, mutedSurface, QColor(0xFF6BA0FFu));
}

QColor PremiumUiTokens::borderSubtleFor(const QWidget* context)
{
    return pick(context, subtleBorder, QColor(0xFF8AB4FFu));
}

QColor PremiumUiTokens::settingsCardColor(const QWidget* context)
{
    return pick(context, surfaceBlue, QColor(0xFF3A7AEFu));
}

QColor PremiumUiTokens::homeChromeBorderColor(const QWidget* context)
{
    return isDark(context) ? whiteAt(38) : whiteAt(34);
}

QColor PremiumUiTokens::mainScreenHeroText()
{
    return whiteAt(96);
}

QColor PremiumUiTokens::mainScreenHeroTextSecondary()
{
    return whiteAt(82);
}

BoxDecoration PremiumUiTokens::homeChromeTileDecoration(const QWidget* context, double radius)
{
    // The same tile for either mode; only the surface and the border alpha follow the context.
    return BoxDecoration{surfaceFor(context), BorderSide{homeChromeBorderColor(context), 0.9},
                         radius};
}

BoxDecoration PremiumUiTokens::mockupSolidMetricTileDecoration(const QWidget* context,
                                                               double radius)
{
    if (isDark(context))
        return homeChromeTileDecoration(context, radius);
    return BoxDecoration{whiteAt(55), BorderSide{whiteAt(50), 1}, radius};
}

BoxDecoration PremiumUiTokens::mockupSpeedIconWellDecoration(const QWidget* context)
{
    // Circles ignore the radius argument, so 0 is passed.
    if (isDark(context))
        return BoxDecoration{wellBlue, BorderSide{whiteAt(10), 0.9}, 0, BoxShape::circle};
    return BoxDecoration{colourAt(QColor(0xFF3A7AEFu), 85), BorderSide{whiteAt(18), 0.9}, 0,
                         BoxShape::circle};
}

BoxDecoration PremiumUiTokens::mockupDarkTileDecoration(const QWidget* context, double radius)
{
    if (isDark(context))
        return BoxDecoration{colourAt(darkTileFill, 72), BorderSide{whiteAt(8), 1}, radius};
    return BoxDecoration{QColor(0xFF6BA0FFu), BorderSide{QColor(0xFF8AB4FFu), 1}, radius};
}

BoxDecoration PremiumUiTokens::settingsPanelDecoration(const QWidget* context, double radius)
{
    const QColor border = isDark(context) ? whiteAt(10) : whiteAt(16);
    return BoxDecoration{settingsCardColor(context), BorderSide{border, 0.9}, radius};
}

TextStyle PremiumUiTokens::statusHeadline(const QWidget* context)
{
    TextStyle style{primaryText, 16, 600, 0.2, 1.2};
    // The soft shadow behind the headline is added only in dark mode.
    if (isDark(context))
        style.shadows = {TextShadow{blackAt(50), {}, 8}};
    return style;
}

TextStyle PremiumUiTokens::connectionStateHeroMessage(const QWidget* context)
{
    return TextStyle{textSecondary(context), 17, 400, 0.1, 1.2};
}

TextStyle PremiumUiTokens::connectionTimerHero()
{
    TextStyle style{kWhite, 48, 700, 1.6, 1.0};
    // Among these tokens only the timer and speedTileValue set tabularFigures.
    style.tabularFigures = true;
    return style;
}

std::vector<TextShadow> PremiumUiTokens::mainScreenHeroTextShadow()
{
    return {TextShadow{blackAt(35), {}, 10}};
}

std::vector<BoxShadow> PremiumUiTokens::buttonGlow(double intensity)
{
    const auto glow = [&](double opacity, double blur, double spread) {
        QColor colour = yellowAccent;
        // Each layer's opacity is scaled by intensity and held to 0–1: intensity 2 gives 0.76,
        // 0.44 and 0.20, and intensity 3 clamps the first to 1.
        colour.setAlphaF(static_cast<float>(std::clamp(opacity * intensity, 0.0, 1.0)));
        return BoxShadow{colour, {}, blur, spread};
    };
    return {glow(0.38, 28, -2), glow(0.22, 52, 2), glow(0.10, 88, 8)};
}

TextStyle PremiumUiTokens::rowTitle()
{
    return TextStyle{primaryText, 15, 600, -0.1, 1.25};
}

TextStyle PremiumUiTokens::rowSubtitle(const QWidget* context)
{
    return TextStyle{textSecondary(context), 12.5, 400, 0, 1.35};
}

TextStyle PremiumUiTokens::sectionCaption(const QWidget* context)
{
    // colourAt replaces the alpha of textSecondary, so the caption always sits at 82 % of it.
    return TextStyle{colourAt(textSecondary(context), 82), 12, 600, 0.6};
}

TextStyle PremiumUiTokens::cardHeaderTitle()
{
    return TextStyle{primaryText, 14, 600, -0.1};
}

TextStyle PremiumUiTokens::statusChip(QColor chipColour)
{
    return TextStyle{chipColour, 11, 600, 0.2};
}

TextStyle PremiumUiTokens::scaffoldTitle(std::optional<QColor> foreground)
{
    // With no foreground given, the title uses primary text at 92 %.
    return TextStyle{foreground.value_or(colourAt(primaryText, 92)), 16, 600, -0.2};
}

TextStyle PremiumUiTokens::speedTileValue()
{
    TextStyle style{whiteAt(96), 18, 700, -0.2, 1.1};
    style.tabularFigures = true;
    return style;
}

TextStyle PremiumUiTokens::pickerGroupTitle()
{
    return TextStyle{primaryText, 16, 700, -0.2, 1.15};
}

TextStyle premiumCardSectionTitle(const QWidget*)
{
    return TextStyle{PremiumUiTokens::primaryText, 14, 600, -0.1};
}

TextStyle premiumCardStatusTitle(const QWidget* context)
{
    // statusHeadline is already 16 pixels, so this keeps its size, weight and the dark-mode
    // shadow.
    return PremiumUiTokens::statusHeadline(context).withSize(16);
}

} // namespace velmo
