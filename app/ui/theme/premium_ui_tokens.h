#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointF>

#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QRectF;
class QWidget;

namespace velmo {

// Set by a theme on the widget it is applied to: whether the theme there is dark.
inline constexpr char kDarkThemeProperty[] = "velmoDarkTheme";

// A colour at `percent` % opacity, kept as a float so 38 % is not rounded to 8 bits.
QColor colourAt(QColor colour, double percent);
QColor whiteAt(double percent);
QColor blackAt(double percent);
// The straight blend of two colours, channel by channel: `from` at 0, `to` at 1.
QColor mixColours(const QColor& from, const QColor& to, double t);

struct BoxShadow {
    QColor colour;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    bool operator==(const BoxShadow&) const = default;
};

struct BorderSide {
    QColor colour;
    double width = 0;

    bool operator==(const BorderSide&) const = default;
};

enum class BoxShape { rectangle, circle };

// What a panel paints behind its content: fill, border, corners and shadows.
struct BoxDecoration {
    BoxDecoration(QColor fill = {}, std::optional<BorderSide> side = {}, double corners = 0,
                  BoxShape form = BoxShape::rectangle, std::vector<BoxShadow> shadowList = {})
        : colour(fill), border(side), radius(corners), shape(form), shadows(std::move(shadowList))
    {
    }

    QColor colour;
    std::optional<BorderSide> border;
    double radius = 0;
    BoxShape shape = BoxShape::rectangle;
    std::vector<BoxShadow> shadows;

    bool operator==(const BoxDecoration&) const = default;

    // Paints shadows, fill and border into `rect`.
    void paint(QPainter& painter, const QRectF& rect) const;
    // The same, with fill and border drawn once per look, size and pixel offset and then
    // copied: for boxes painted in bulk, such as the rows of a long list.
    void paintCached(QPainter& painter, const QRectF& rect) const;

private:
    double cornerRadius(const QRectF& rect) const;
    void paintBody(QPainter& painter, const QRectF& rect, double corners) const;
};

struct TextShadow {
    QColor colour;
    QPointF offset;
    double blurRadius = 0;

    bool operator==(const TextShadow&) const = default;
};

// Pixel size, weight on the 100-900 scale, absolute letter spacing in pixels and the line
// height factor (0 keeps the font's own).
struct TextStyle {
    TextStyle(QColor ink = {}, double pixels = 14, int fontWeight = 400, double spacing = 0,
              double lineFactor = 0)
        : colour(ink), size(pixels), weight(fontWeight), letterSpacing(spacing), height(lineFactor)
    {
    }

    QColor colour;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double height = 0;
    bool tabularFigures = false;
    std::vector<TextShadow> shadows;

    bool operator==(const TextStyle&) const = default;

    QFont font() const;
    // The line advance in pixels for this style's font.
    double lineHeight() const;
    TextStyle withSize(double pixels) const;
    TextStyle withColour(QColor other) const;
};

// The design tokens every screen draws with. A token that takes a context reads the theme in
// force on that widget; without one the app's dark theme is assumed.
class PremiumUiTokens {
public:
    PremiumUiTokens() = delete;

    // The palette the tokens and controls share.
    static inline const QColor brandBlue{0xFF005CE5u};
    static inline const QColor deeperBlue{0xFF0047B3u};
    static inline const QColor cardBlue{0xFF003F9Eu};
    static inline const QColor surfaceBlue{0xFF003A94u};
    static inline const QColor wellBlue{0xFF002B7Au};
    static inline const QColor mutedSurface{0xFF1A5FCCu};
    static inline const QColor subtleBorder{0xFF4D8FFFu};
    static inline const QColor darkTileFill{0xFF16325Eu};
    static inline const QColor yellowAccent{0xFFF7C80Au};
    static inline const QColor amber{0xFFE19213u};
    static inline const QColor green{0xFF22C55Eu};
    static inline const QColor destructiveRed{0xFFE53935u};
    static inline const QColor closeRed{0xFFE81123u};
    static inline const QColor primaryText{0xFFF0F4F8u};
    static inline const QColor secondaryText{0xFFB8C5D8u};
    static inline const QColor tertiaryText{0xFF94A3B8u};
    static inline const QColor flagRing{0xFF2A221Cu};
    static inline const QColor onYellowText{0xFF0A0A0Au};

    // Corner radii.
    static constexpr double radiusInput = 8;
    static constexpr double radiusChip = 10;
    static constexpr double radiusButton = 12;
    static constexpr double radiusTile = 14;
    static constexpr double radiusPanel = 16;
    static constexpr double radiusSheet = 18;
    static constexpr double radiusPill = 999;

    // Durations in milliseconds; pass them through UiMotion.
    static constexpr int windowButtonMs = 120;
    static constexpr int pressMs = 150;
    static constexpr int tabChangeMs = 180;
    static constexpr int crossFadeMs = 200;
    static constexpr int copyNoticeMs = 1200;
    static constexpr int sheetSlideMs = 250;

    static bool isDark(const QWidget* context);

    static QColor textPrimary(const QWidget* context);
    static QColor textSecondary(const QWidget* context);
    static QColor textTertiary(const QWidget* context);
    static QColor surfaceFor(const QWidget* context);
    static QColor surfaceMutedFor(const QWidget* context);
    static QColor borderSubtleFor(const QWidget* context);
    static QColor settingsCardColor(const QWidget* context);
    static QColor homeChromeBorderColor(const QWidget* context);
    static QColor mainScreenHeroText();
    static QColor mainScreenHeroTextSecondary();

    static BoxDecoration homeChromeTileDecoration(const QWidget* context, double radius);
    static BoxDecoration mockupSolidMetricTileDecoration(const QWidget* context, double radius);
    static BoxDecoration mockupSpeedIconWellDecoration(const QWidget* context);
    static BoxDecoration mockupDarkTileDecoration(const QWidget* context, double radius = 14);
    static BoxDecoration settingsPanelDecoration(const QWidget* context, double radius);

    static TextStyle statusHeadline(const QWidget* context);
    static TextStyle connectionStateHeroMessage(const QWidget* context);
    static TextStyle connectionTimerHero();

    static std::vector<TextShadow> mainScreenHeroTextShadow();
    static std::vector<BoxShadow> buttonGlow(double intensity);

    // The recurring text roles of the controls.
    static TextStyle rowTitle();
    static TextStyle rowSubtitle(const QWidget* context);
    static TextStyle sectionCaption(const QWidget* context);
    static TextStyle cardHeaderTitle();
    static TextStyle statusChip(QColor chipColour);
    static TextStyle scaffoldTitle(std::optional<QColor> foreground = std::nullopt);
    static TextStyle speedTileValue();
    static TextStyle pickerGroupTitle();
};

TextStyle premiumCardSectionTitle(const QWidget* context);
TextStyle premiumCardStatusTitle(const QWidget* context);

} // namespace velmo
