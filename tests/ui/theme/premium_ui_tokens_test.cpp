/*
 * Pins the theme tokens to exact values and checks the painting helpers built on them. A Contexts
 * pair gives one widget under the app theme and one under a light palette, so each context token
 * is read both ways. Other tests compare cached box painting with direct painting pixel by pixel,
 * check that timer digits get equal advances with the Inter font, and confirm that the theme is a
 * fresh value on each call and still holds for widgets shown later.
 */
#include "ui/theme/app_themes.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/tabular_text.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace velmo {
namespace {

using T = PremiumUiTokens;

// A widget under the app's theme, and one under a light palette.
struct Contexts {
    Contexts()
    {
        // The dark widget gets the whole theme, while the light one only has its window and text
        // colours set.
        AppThemes::theme().applyTo(dark);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0xFFF5F5F5u));
        palette.setColor(QPalette::WindowText, QColor(0xFF111111u));
        light.setPalette(palette);
    }
    QWidget dark;
    QWidget light;
};

TEST(PremiumUiTokens, ContextTokensGiveTheDarkValueUnderTheThemeAndTheLightOneElsewhere)
{
    Contexts contexts;
    ASSERT_TRUE(T::isDark(&contexts.dark));
    ASSERT_FALSE(T::isDark(&contexts.light));
    EXPECT_TRUE(T::isDark(nullptr)) << "the app has only the dark theme";

    struct Case {
        const char* token;
        // Each token is a function of the widget, so one table covers them all.
        QColor (*get)(const QWidget*);
        QColor dark;
        QColor light;
    };
    const std::vector<Case> cases{
        {"textPrimary", &T::textPrimary, QColor(0xFFF0F4F8u), QColor(0xFFF0F4F8u)},
        {"textSecondary", &T::textSecondary, QColor(0xFFB8C5D8u), QColor(0xFFD0D8E8u)},
        {"textTertiary", &T::textTertiary, QColor(0xFF94A3B8u), QColor(0xFFB8C5D8u)},
        {"surfaceFor", &T::surfaceFor, QColor(0xFF003A94u), QColor(0xFF4D8FFFu)},
        {"surfaceMutedFor", &T::surfaceMutedFor, QColor(0xFF1A5FCCu), QColor(0xFF6BA0FFu)},
        {"borderSubtleFor", &T::borderSubtleFor, QColor(0xFF4D8FFFu), QColor(0xFF8AB4FFu)},
        {"settingsCardColor", &T::settingsCardColor, QColor(0xFF003A94u), QColor(0xFF3A7AEFu)},
        {"homeChromeBorderColor", &T::homeChromeBorderColor, whiteAt(38), whiteAt(34)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.get(&contexts.dark), c.dark) << c.token;
        EXPECT_EQ(c.get(&contexts.light), c.light) << c.token;
    }
    // Percentages keep their fraction, not the nearest of 256 steps.
    EXPECT_NEAR(T::homeChromeBorderColor(&contexts.dark).alphaF(), 0.38, 1e-4);
    EXPECT_NEAR(T::mainScreenHeroText().alphaF(), 0.96, 1e-4);
}

TEST(PremiumUiTokens, ButtonGlowScalesItsThreeOpacitiesWithTheIntensity)
{
    const auto off = T::buttonGlow(0);
    // Zero intensity still yields three shadows, each fully transparent.
    ASSERT_EQ(off.size(), 3u);
    for (const BoxShadow& shadow : off)
        EXPECT_EQ(shadow.colour.alpha(), 0);

    const auto full = T::buttonGlow(1);
    const auto half = T::buttonGlow(0.5);
    const double opacities[] = {0.38, 0.22, 0.10};
    const double blurs[] = {28, 52, 88};
    const double spreads[] = {-2, 2, 8};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(full[i].colour.alphaF(), opacities[i], 1e-4);
        // Intensity scales only the alpha, so half gives 0.19, 0.11 and 0.05.
        EXPECT_NEAR(half[i].colour.alphaF(), opacities[i] / 2, 1e-4);
        EXPECT_EQ(full[i].colour.rgb(), QColor(0xFFF7C80Au).rgb());
        // Blur and spread do not depend on intensity, so checking them at half is enough.
        EXPECT_EQ(half[i].blurRadius, blurs[i]);
        EXPECT_EQ(half[i].spreadRadius, spreads[i]);
        EXPECT_EQ(full[i].offset, QPointF());
    }
}

TEST(PremiumUiTokens, TileDecorationsKeepTheirColoursAcrossRadii)
{
    Contexts contexts;
    const BoxDecoration standard = T::mockupDarkTileDecoration(&contexts.dark);
    EXPECT_EQ(standard.radius, 14);
    EXPECT_EQ(standard.colour, colourAt(QColor(0xFF16325Eu), 72));
    EXPECT_EQ(standard.border, (BorderSide{whiteAt(8), 1}));
    BoxDecoration wide = T::mockupDarkTileDecoration(&contexts.dark, 22);
    EXPECT_EQ(wide.radius, 22);
    // Setting the radius back to 14 shows that the radius is the only field the second argument
    // changes.
    wide.radius = 14;
    EXPECT_EQ(wide, standard);

    // The metric tile matches the chrome tile under the dark theme but not under the light
    // palette.
    EXPECT_EQ(T::mockupSolidMetricTileDecoration(&contexts.dark, 12),
              T::homeChromeTileDecoration(&contexts.dark, 12));
    EXPECT_NE(T::mockupSolidMetricTileDecoration(&contexts.light, 12),
              T::homeChromeTileDecoration(&contexts.light, 12));
    EXPECT_EQ(T::mockupSpeedIconWellDecoration(&contexts.dark).shape, BoxShape::circle);
}

TEST(PremiumUiTokens, StatusStylesCarryTheirShadowOnlyWhenDark)
{
    Contexts contexts;
    const TextStyle dark = T::statusHeadline(&contexts.dark);
    // Under the dark theme the headline carries exactly one shadow, and under the light palette
    // none.
    ASSERT_EQ(dark.shadows.size(), 1u);
    EXPECT_NEAR(dark.shadows[0].colour.alphaF(), 0.5, 1e-4);
    EXPECT_EQ(dark.shadows[0].blurRadius, 8);
    EXPECT_TRUE(T::statusHeadline(&contexts.light).shadows.empty());
    // The card status title is the dark headline itself.
    EXPECT_EQ(premiumCardStatusTitle(&contexts.dark), dark);

    const QFont font = T::connectionTimerHero().font();
    EXPECT_EQ(font.pixelSize(), 48);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps spacing in 64ths of a pixel.
    EXPECT_NEAR(font.letterSpacing(), 1.6, 1.0 / 64);
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // All four channels count, alpha included.
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// A box copied from its cached picture lands where the drawn one would, with the same edges,
// wherever it sits in its first pixel and whatever its look; the cache keeps the looks apart.
TEST(BoxDecoration, CachedPaintingLooksLikeDrawingAtEveryPlacement)
{
    // The border widths of 0.85 and 1.15 are fractional, so their antialiased edges depend on
    // where the box falls within a pixel.
    const BoxDecoration card(QColor(0xFF1B2B4Au), BorderSide{colourAt(Qt::white, 30), 0.85}, 16);
    const BoxDecoration amber(QColor(0xFF3A2A10u), BorderSide{QColor(0xFFF7C80Au), 1.15}, 16,
                              BoxShape::rectangle,
                              {BoxShadow{colourAt(Qt::yellow, 14), {}, 14, -3}});
    const BoxDecoration disc(colourAt(Qt::white, 40), BorderSide{Qt::black, 1}, 0,
                             BoxShape::circle);
    struct Case {
        const char* name;
        const BoxDecoration* look;
        QRectF box;
        QTransform transform;
    };
    // Half-pixel boxes and a translation of 7.25 move the box within its first pixel, and the
    // scaled case must still match direct drawing.
    const Case cases[] = {
        {"whole pixels", &card, QRectF(10, 10, 120, 60), {}},
        {"half pixels, the same size", &card, QRectF(10.5, 10.5, 120, 60), {}},
        {"moved by the painter", &card, QRectF(0.5, 0.5, 120, 60),
         QTransform::fromTranslate(7.25, 3)},
        {"another colour, the same size", &amber, QRectF(10.5, 10.5, 120, 60), {}},
        {"a circle", &disc, QRectF(20, 20, 44, 44), {}},
        {"scaled: drawn as it is", &card, QRectF(5, 5, 60, 30), QTransform::fromScale(1.5, 1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage drawn(160, 100, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(QColor(0xFF0B1426u));
        // copied is taken before drawn is painted, so both begin from the bare background.
        QImage copied = drawn;
        {
            QPainter painter(&drawn);
            painter.setTransform(c.transform);
            c.look->paint(painter, c.box);
        }
        // Two rounds: the first may fill the cache, and the second copies from it.
        for (int round = 0; round < 2; ++round) {
            QImage again = copied;
            QPainter painter(&again);
            painter.setTransform(c.transform);
            c.look->paintCached(painter, c.box);
            // end() finishes the painting before the images are compared.
            painter.end();
            // Blending a picture rounds once more than drawing in place.
            EXPECT_LE(largestDifference(drawn, again), 2) << "round " << round;
        }
    }
}

TEST(TabularText, EveryDigitOfTheTimerTakesTheSameAdvanceWithInter)
{
    // The test stops at once if the font is absent, because fallback metrics would not test Inter.
    ASSERT_TRUE(QFontDatabase::families().contains("Inter"))
        << "the Inter font is missing; scripts/setup installs fonts-inter";
    const QFont font = T::connectionTimerHero().font();
    // QFontInfo reports the family actually matched, not the one asked for.
    ASSERT_EQ(QFontInfo(font).family(), "Inter");

    // Inter's own digits differ, so a plain clock would shift.
    const QFontMetricsF metrics(font);
    EXPECT_NE(metrics.horizontalAdvance("11:11:11"), metrics.horizontalAdvance("00:00:00"));

    // One advance is returned per character of the text.
    const auto advances = TabularText::advances(font, "0123456789");
    for (const double advance : advances)
        EXPECT_DOUBLE_EQ(advance, advances.front());
    // With equal digit cells, any two clocks of one pattern are equally wide.
    EXPECT_DOUBLE_EQ(TabularText::width(font, "11:11:11"), TabularText::width(font, "08:48:00"));
    EXPECT_DOUBLE_EQ(TabularText::width(font, "1d 11:11:11"),
                     TabularText::width(font, "9d 00:00:00"));
    // A Latin clock's cell is its widest digit: the Arabic-Indic ones, which Inter lacks, are
    // not measured (that loads a fallback font the clock never draws).
    double widest = 0;
    // A QByteArray's range covers its size, so the ten digits are read without a terminating null.
    for (const char digit : QByteArrayLiteral("0123456789"))
        widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
    EXPECT_DOUBLE_EQ(advances.front(), widest);
    // The Arabic clock's digits share one cell, as wide as any digit either clock writes.
    const auto arabic = TabularText::advances(font, QString::fromUtf16(u"\u0661\u0668:\u0664"));
    EXPECT_DOUBLE_EQ(arabic[0], arabic[1]);
    EXPECT_DOUBLE_EQ(arabic[0], arabic[3]);
    EXPECT_GE(arabic[0], widest);
    EXPECT_DOUBLE_EQ(TabularText::width(font, QString::fromUtf16(u"\u0661\u0661:\u0661\u0661")),
                     TabularText::width(font, QString::fromUtf16(u"\u0660\u0668:\u0664\u0668")));
}

TEST(AppThemes, TheThemeIsDarkAndBuiltAfreshOnEachCall)
{
    const AppTheme theme = AppThemes::theme();
    EXPECT_TRUE(theme.dark);
    EXPECT_EQ(theme.seed, QColor(0xFF005CE5u));
    EXPECT_EQ(theme.palette.color(QPalette::Window), QColor(0xFF005CE5u));
    EXPECT_EQ(theme.palette.color(QPalette::WindowText), QColor(0xFFF0F4F8u));
    EXPECT_EQ(theme.palette.color(QPalette::Highlight), QColor(0xFF0047B3u));
    EXPECT_EQ(theme.cardColour, QColor(0xFF003F9Eu));
    EXPECT_EQ(theme.modalSheetBackground, QColor(0xFF003A94u));
    EXPECT_EQ(theme.titleLarge, (TextStyle{QColor(0xFFF0F4F8u), 20, 600}));
    // The style sheet must name the accent colour in lower-case hex.
    EXPECT_TRUE(theme.styleSheet.contains("#f7c80a")) << "no focused input border";

    // Changing a returned copy must leave the next call's palette untouched.
    AppTheme changed = AppThemes::theme();
    changed.palette.setColor(QPalette::Window, Qt::red);
    EXPECT_EQ(AppThemes::theme().palette.color(QPalette::Window), QColor(0xFF005CE5u));
}

TEST(AppThemes, ShownStockWidgetsKeepTheThemesPaletteUnderItsStyleSheet)
{
    QWidget root;
    AppThemes::theme().applyTo(root);
    auto* field = new QLineEdit(&root);
    // Made after the theme was applied, as pages pushed later are.
    auto* plain = new QWidget(&root);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    // A child made after applyTo still gets the theme's window colour once shown.
    EXPECT_EQ(plain->palette().color(QPalette::Window), QColor(0xFF005CE5u));
    // The stock line edit keeps the theme's text colour under the style sheet.
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(0xFFF0F4F8u));
    EXPECT_TRUE(PremiumUiTokens::isDark(plain));
}

} // namespace
} // namespace velmo
