/*
 * Checks the motion helpers and the shadow blur against references computed independently. The
 * easing curves are compared with a bisection solve of their cubic Béziers, the duration switch
 * with a fixed value, and stackBlur with a direct box filter run twice along rows and twice along
 * columns. Mirror helpers measure the symmetry of a blurred dot and of a painted box shadow.
 */
#include "ui/theme/shadow_blur.h"
#include "ui/ui_motion.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmo {
namespace {

// y at x of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1) and (x2,y2).
double cubicAt(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of the curve whose end points are 0 and 1, weighted by the two control values
    // a and b.
    const auto coordinate = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double low = 0;
    double high = 1;
    // For control x values in [0,1], x grows with t, so bisection finds the t at which x is
    // reached. Sixty halvings shrink the interval below double precision.
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (coordinate(x1, x2, mid) < x ? low : high) = mid;
    }
    // y is read at the midpoint of the final interval.
    return coordinate(y1, y2, (low + high) / 2);
}

TEST(UiMotion, NamedCurvesFollowTheirCubics)
{
    struct Curve {
        const char* name;
        QEasingCurve curve;
        double x1, y1, x2, y2;
    };
    const std::vector<Curve> curves{
        {"easeOut", UiMotion::easeOut(), 0.25, 0.1, 0.25, 1.0},
        {"easeIn", UiMotion::easeIn(), 0.42, 0.0, 1.0, 1.0},
        {"easeInOut", UiMotion::easeInOut(), 0.42, 0.0, 0.58, 1.0},
        {"easeOutCubic", UiMotion::easeOutCubic(), 0.215, 0.61, 0.355, 1.0},
        {"decelerate", UiMotion::decelerate(), 0.0, 0.0, 0.2, 1.0},
    };
    for (const Curve& c : curves) {
        // Every curve must start at 0 and end at 1.
        EXPECT_NEAR(c.curve.valueForProgress(0), 0, 1e-6) << c.name;
        EXPECT_NEAR(c.curve.valueForProgress(1), 1, 1e-6) << c.name;
        // The tolerance of 2e-3 allows for QEasingCurve's own approximation of the cubic.
        for (const double x : {0.1, 0.25, 0.5, 0.75, 0.9})
            EXPECT_NEAR(c.curve.valueForProgress(x), cubicAt(c.x1, c.y1, c.x2, c.y2, x), 2e-3)
                << c.name << " at " << x;
    }
}

TEST(UiMotion, TheSwitchTurnsEveryDurationToZero)
{
    using namespace std::chrono_literals;
    // A chrono duration comes back in whole milliseconds, and with animations off every duration
    // is zero.
    EXPECT_EQ(UiMotion::durationMs(250ms), 250);
    UiMotion::setAnimationsEnabled(false);
    EXPECT_EQ(UiMotion::durationMs(250ms), 0);
    // Animations are a global switch, so the test restores them for later tests.
    UiMotion::setAnimationsEnabled(true);
}

bool mirroredBothWays(const QImage& image)
{
    // Exact equality with both mirrors, so a single differing pixel fails.
    return image == image.mirrored(true, false) && image == image.mirrored(false, true);
}

// The largest difference of opacity between a pixel and its mirror image either way.
int mirrorDifference(const QImage& image)
{
    int largest = 0;
    // The first mirror flips left to right and the second flips top to bottom. Only alpha is
    // compared.
    for (const QImage& mirror : {image.mirrored(true, false), image.mirrored(false, true)}) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                largest = std::max(
                    largest, std::abs(qAlpha(image.pixel(x, y)) - qAlpha(mirror.pixel(x, y))));
    }
    return largest;
}

TEST(ShadowBlur, ABlurSpreadsEvenlyToBothSidesAndKeepsItsInk)
{
    // The odd size puts pixel 20 at the exact centre, and three pixels at 19, 20 and 21 keep the
    // shape symmetric.
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(20, 20, qRgba(255, 255, 255, 255));
    dot.setPixel(19, 20, qRgba(255, 255, 255, 255));
    dot.setPixel(21, 20, qRgba(255, 255, 255, 255));
    QImage blurred = dot;
    // At radius 6, ink must reach row 14, six above the centre, but not row 5, fifteen above it.
    stackBlur(blurred, 6);
    EXPECT_TRUE(mirroredBothWays(blurred));
    EXPECT_LT(qAlpha(blurred.pixel(20, 20)), 255);
    EXPECT_GT(qAlpha(blurred.pixel(20, 14)), 0) << "the blur does not reach its radius";
    EXPECT_EQ(qAlpha(blurred.pixel(20, 5)), 0) << "the blur reaches beyond its radius";
    long total = 0;
    for (int y = 0; y < blurred.height(); ++y)
        for (int x = 0; x < blurred.width(); ++x)
            total += qAlpha(blurred.pixel(x, y));
    // The total alpha must stay within 10% of the 765 from three opaque pixels.
    EXPECT_NEAR(total, 3 * 255, 3 * 255 * 0.1) << "the blur lost or made ink";
}

// Each box pass by its definition: every pixel the rounded mean of the 2k+1 around it,
// transparent outside the image.
void referenceBoxPass(QImage& image, int k, bool alongRows)
{
    // Reads come from a copy, so each output sees only the previous pass's values.
    const QImage before = image;
    const int width = 2 * k + 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int d = -k; d <= k; ++d) {
                const int sx = alongRows ? x + d : x;
                const int sy = alongRows ? y : y + d;
                // Samples outside the image add nothing, but the divisor stays 2k+1, so the edges
                // fade.
                if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height())
                    continue;
                // Four bytes per pixel. Each byte is summed on its own, whatever its channel
                // order.
                const uchar* pixel = before.constScanLine(sy) + sx * 4;
                for (int channel = 0; channel < 4; ++channel)
                    sum[channel] += pixel[channel];
            }
            uchar* out = image.scanLine(y) + x * 4;
            for (int channel = 0; channel < 4; ++channel)
                out[channel] = static_cast<uchar>((sum[channel] + width / 2) / width);
        }
    }
}

TEST(ShadowBlur, TheBlurIsTwoExactBoxPassesEachWay)
{
    // A fixed seed makes the random images the same on every run.
    std::srand(7);
    // The sizes include a single pixel and images narrower than the kernel in one direction.
    for (const QSize size : {QSize(37, 23), QSize(3, 50), QSize(1, 1), QSize(60, 2)}) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Colour channels never exceed alpha, as the premultiplied format requires.
                const int alpha = std::rand() % 256;
                image.setPixel(x, y,
                               qRgba(std::rand() % (alpha + 1), std::rand() % (alpha + 1),
                                     std::rand() % (alpha + 1), alpha));
            }
        for (const int radius : {1, 2, 6, 25}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 radius %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(radius)
                             .toStdString());
            QImage expected = image;
            // A radius r becomes the half-width k = max(1, (r+1)/2): 1 gives 1, 2 gives 1, 6 gives
            // 3 and 25 gives 13.
            const int k = std::max(1, (radius + 1) / 2);
            for (const bool alongRows : {true, true, false, false})
                referenceBoxPass(expected, k, alongRows);
            QImage blurred = image;
            stackBlur(blurred, radius);
            // Exact equality allows no rounding slack.
            EXPECT_EQ(blurred, expected);
        }
    }
}

TEST(ShadowBlur, ABoxShadowIsSymmetricAroundItsBox)
{
    QImage canvas(200, 160, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // The first of the three glow shadows, at full intensity.
        const BoxShadow glow = PremiumUiTokens::buttonGlow(1)[0];
        // The box is centred on (100, 80), the centre of the canvas, so both mirrors map it onto
        // itself.
        paintBoxShadow(painter, QRectF(60, 50, 80, 60), 12, glow);
    }
    // The blur is exact; the antialiased corners of the sharp shape may differ by a step.
    EXPECT_LE(mirrorDifference(canvas), 2);
    // Row 40 lies ten pixels above the box's top at 50.
    EXPECT_GT(qAlpha(canvas.pixel(100, 40)), 0) << "no glow above the box";
}

} // namespace
} // namespace velmo
