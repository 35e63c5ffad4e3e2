/*
 * Renders language flag badges offscreen and checks their pixels. Each parameterised case confirms
 * the flag asset exists, renders a badge at its 36 by 36 size hint, then samples a corner that
 * must stay transparent, a point in the dark inset and a probe inside the flag, which is compared
 * with an expected colour. A second test places one badge in a wider slot to check that it is
 * drawn centred at the top. When an environment variable names a file, it also saves the six
 * badges in a row at three times scale.
 */
#include "core/utils/language_flag.h"
#include "ui/widgets/language_flag_badge.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Starts from a fully transparent premultiplied image, so any pixel the widget leaves unpainted
// keeps alpha 0, which the corner checks rely on.
QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

struct FlagCase {
    const char* code;
    // A point of the badge and the flag's colour there.
    QPoint probe;
    QColor colour;
};

class LanguageFlagBadgeTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(LanguageFlagBadgeTest, DrawsItsFlagInsideTheRoundedBadge)
{
    const auto& param = GetParam();
    // Checks the asset under the ":/" resource prefix first, so a missing flag fails here rather
    // than later as a colour mismatch.
    ASSERT_TRUE(QFile::exists(":/" + LanguageFlag::assetPath(param.code)));

    LanguageFlagBadge badge(param.code);
    EXPECT_EQ(badge.sizeHint(), QSize(36, 36));
    badge.resize(badge.sizeHint());
    const QImage image = render(badge);

    // The rounded corner stays clear, the dark fill shows in the inset, the flag covers the
    // middle.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QColor inset = image.pixelColor(18, 3);
    EXPECT_LT(inset.lightness(), 80) << param.code;
    const QColor seen = image.pixelColor(param.probe);
    // The summed channel distance must stay below 60, so small shifts from scaling and
    // antialiasing the flag pass while a clearly different colour fails.
    EXPECT_LT(std::abs(seen.red() - param.colour.red()) +
                  std::abs(seen.green() - param.colour.green()) +
                  std::abs(seen.blue() - param.colour.blue()),
              60)
        << param.code << " " << seen.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFlagBadgeTest,
                         ::testing::Values(FlagCase{"en", {26, 10}, QColor(0xb2, 0x22, 0x34)},
                                           FlagCase{"es", {18, 18}, QColor(0xff, 0xc4, 0x00)},
                                           FlagCase{"fr", {18, 18}, QColor(0xff, 0xff, 0xff)},
                                           FlagCase{"de", {18, 18}, QColor(0xdd, 0x00, 0x00)},
                                           FlagCase{"ar", {8, 18}, QColor(0x00, 0x6c, 0x35)},
                                           FlagCase{"ru", {18, 18}, QColor(0x00, 0x39, 0xa6)}),
                         [](const auto& testInfo) { return std::string(testInfo.param.code); });

TEST(LanguageFlagBadge, SitsAtTheTopCentreOfAWiderSlot)
{
    LanguageFlagBadge badge("de");
    badge.resize(100, 60);
    const QImage image = render(badge);
    // In a 100 by 60 slot a centred 36-wide badge spans x 32 to 68 and y 0 to 36, so (50, 18) is
    // inside it while (20, 18) and (50, 45) stay clear.
    EXPECT_EQ(qAlpha(image.pixel(20, 18)), 0);
    EXPECT_GT(qAlpha(image.pixel(50, 18)), 0);
    EXPECT_EQ(qAlpha(image.pixel(50, 45)), 0);

    // The six side by side, kept for review when asked for.
    const QByteArray target = qgetenv("VELMO_BADGE_SCREENSHOT");
    if (target.isEmpty())
        return;
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    for (const char* code : {"en", "es", "fr", "de", "ar", "ru"})
        layout->addWidget(new LanguageFlagBadge(code));
    row.setStyleSheet("background: #0f172a;");
    row.setAutoFillBackground(true);
    row.adjustSize();
    // Three times the pixels with a device pixel ratio of 3 keeps the row at its logical size but
    // sharper. Filling with the background colour keeps the margins opaque in the saved file.
    QImage shot(row.size() * 3, QImage::Format_ARGB32);
    shot.setDevicePixelRatio(3);
    shot.fill(QColor(0x0f, 0x17, 0x2a));
    row.render(&shot);
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target)));
}

} // namespace
} // namespace velmo
