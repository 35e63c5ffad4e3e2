#include "ui/frame/frame_border.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmo {
namespace {

// The border as one stroke of the whole rounded outline: what it must look like.
void strokeWholeOutline(QPainter& painter, const QRect& rect, int radius, const QColor& colour)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.0));
    painter.drawPath(roundedFrame(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

// Pixels of `painted` off `expected` by more than one step of a channel, and pixels off at all.
struct Difference {
    int beyondOneStep = 0;
    int any = 0;
};

Difference compare(const QImage& painted, const QImage& expected)
{
    Difference difference;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (a == b)
                continue;
            ++difference.any;
            if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                std::abs(qBlue(a) - qBlue(b)) > 1 || std::abs(qAlpha(a) - qAlpha(b)) > 1)
                ++difference.beyondOneStep;
        }
    }
    return difference;
}

QImage canvas(const QSize& size, QRgb background)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

TEST(FrameBorderTest, TheBorderLooksAsOneStrokeOfTheWholeFrame)
{
    struct Case {
        QSize image;
        QRect frame;
        int radius;
        QColor colour;
        QRgb background;
    };
    const QColor translucentWhite(255, 255, 255, 36);
    const Case cases[] = {
        {{420, 842}, {0, 0, 420, 842}, 10, translucentWhite, 0xff005ce5},
        {{421, 843}, {0, 0, 421, 843}, 10, translucentWhite, 0xff005ce5},
        {{900, 700}, {0, 0, 900, 700}, 12, QColor(0x3A, 0x7A, 0xEF), 0x80202020},
        {{300, 200}, {5, 7, 280, 150}, 10, QColor(200, 30, 30, 128), 0xffffffff},
        // Too small for corners apart from the runs between them.
        {{30, 30}, {0, 0, 21, 23}, 10, translucentWhite, 0xff005ce5},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(testing::Message() << sample.frame.width() << "x" << sample.frame.height());
        QImage expected = canvas(sample.image, sample.background);
        QImage painted = expected;
        {
            QPainter painter(&expected);
            strokeWholeOutline(painter, sample.frame, sample.radius, sample.colour);
        }
        {
            QPainter painter(&painted);
            strokeFrameBorder(painter, sample.frame, sample.radius, sample.colour);
        }
        // The rasteriser may round the coverage where an arc meets a straight run one step
        // apart when the outline is cut into pieces.
        const Difference difference = compare(painted, expected);
        EXPECT_EQ(difference.beyondOneStep, 0);
        EXPECT_LE(difference.any, 4);
        // The border is drawn at all: a blank border would match a blank reference.
        EXPECT_NE(painted.pixel(sample.frame.center().x(), sample.frame.top()), sample.background);
    }
}

} // namespace
} // namespace velmo
