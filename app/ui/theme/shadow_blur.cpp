/*
 * Draws blurred box and text shadows by painting each shape sharp into a padded premultiplied
 * image, blurring it in place and caching the result under a string key. paintBoxShadow and
 * ShadowText::draw build the key from what decides the pixels (size, corners or text, font and
 * flags, stack radius, colour) and hand cachedBlur a painting callback. cachedBlur paints the
 * shape, runs stackBlur and keeps the image in one cost-limited cache that both callers share. The
 * caller then draws the image shifted back by the pad, so the sharp shape lands where it would sit
 * unblurred.
 */
#include "ui/theme/shadow_blur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace velmo {

namespace {

// Budget in bytes: each image goes in with its sizeInBytes as cost, so about 16 MiB of blurred
// pixels stay before QCache drops the least recently used.
constexpr int kCacheCost = 16 * 1024 * 1024;

// (sum + width / 2) / width for every sum a box pass of that width can reach: a division per
// channel and pixel was most of a blur's time.
std::vector<uchar> roundedQuotients(int width)
{
    // One entry per reachable sum: a window of width pixels, each at most 255, sums to at most 255
    // * width. For width 5, a sum of 12 maps to (12 + 2) / 5 = 2.
    std::vector<uchar> quotients(static_cast<std::size_t>(255 * width + 1));
    for (std::size_t sum = 0; sum < quotients.size(); ++sum)
        quotients[sum] = static_cast<uchar>((static_cast<int>(sum) + width / 2) / width);
    return quotients;
}

// One running-sum box pass of width 2k+1 over `count` pixels `step` bytes apart; outside
// the image is transparent. The pixels are copied aside first, so each is written once.
void boxPass(uchar* data, int count, qsizetype step, int k, const std::vector<uchar>& quotients,
             std::vector<uchar>& pixels)
{
    // The scratch buffer comes from the caller and is reused across all rows and columns, so it
    // only grows.
    pixels.resize(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i)
        std::copy_n(data + i * step, 4, pixels.data() + static_cast<std::size_t>(i) * 4);
    const uchar* in = pixels.data();
    int sum[4] = {0, 0, 0, 0};
    // Prime the window for pixel 0 with pixels 0..k; the k pixels left of it are outside and count
    // as zero. The min keeps a line shorter than k from reading past the copy.
    for (int i = 0; i <= std::min(k, count - 1); ++i)
        for (int channel = 0; channel < 4; ++channel)
            sum[channel] += in[i * 4 + channel];
    for (int i = 0; i < count; ++i) {
        uchar* out = data + i * step;
        for (int channel = 0; channel < 4; ++channel)
            out[channel] = quotients[static_cast<std::size_t>(sum[channel])];
        // Slide the window for the next pixel: add the one entering at i+k+1 and drop the one
        // leaving at i-k. The sum stays within 0..255*width, so the table index stays in range.
        if (i + k + 1 < count)
            for (int channel = 0; channel < 4; ++channel)
                sum[channel] += in[(i + k + 1) * 4 + channel];
        if (i - k >= 0)
            for (int channel = 0; channel < 4; ++channel)
                sum[channel] -= in[(i - k) * 4 + channel];
    }
}

// A function-local static, built on first use and shared by box and text shadows; the "box:" and
// "text:" key prefixes keep their entries apart.
QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> images(kCacheCost);
    return images;
}

// The blurred picture under `key`, else `draw` paints its sharp form at (pad, pad) into a
// transparent image `size` plus the blur's room on every side.
QImage cachedBlur(const QString& key, QSizeF size, int radius,
                  const std::function<void(QPainter&, const QRectF&)>& draw)
{
    // A hit returns a copy of the cached image and skips painting and blurring.
    if (const QImage* cached = cache().object(key))
        return *cached;
    // The blur spreads 2k pixels with k = (radius + 1) / 2, so a pad of radius + 1 always holds
    // it. For radius 3, k is 2 and the spread is 4, which equals the pad.
    const int pad = radius + 1;
    // Fractional sizes round up, so the sharp shape never gets clipped at its far edge.
    QImage image(QSize(static_cast<int>(std::ceil(size.width())) + 2 * pad,
                       static_cast<int>(std::ceil(size.height())) + 2 * pad),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope so painting is finished before the blur reads the
        // pixels.
        QPainter painter(&image);
        draw(painter, QRectF(QPointF(pad, pad), size));
    }
    stackBlur(image, radius);
    // QCache owns the heap copy and may delete it at once if its cost exceeds the budget; the
    // image returned here is separate either way.
    cache().insert(key, new QImage(image), static_cast<qsizetype>(image.sizeInBytes()));
    return image;
}

} // namespace

// Blurs in place: every row and then every column gets two box passes of width 2k+1. For radius 5,
// k is 3, the window is 7 and the triangle reaches 6 pixels.
void stackBlur(QImage& image, int radius)
{
    // Radius zero or less, or a null image, leaves the image as it is.
    if (radius <= 0 || image.isNull())
        return;
    // The passes treat each pixel as 4 bytes of premultiplied ARGB, so other formats are converted
    // first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two box passes of width 2k+1 make a triangle of radius 2k, centred on each pixel.
    const int k = std::max(1, (radius + 1) / 2);
    // One quotient table for the window 2k+1 serves all four passes over every line.
    const std::vector<uchar> quotients = roundedQuotients(2 * k + 1);
    std::vector<uchar> pixels;
    // Bytes per scan line: the step between vertically neighbouring pixels in the column passes.
    const qsizetype line = image.bytesPerLine();
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        boxPass(row, image.width(), 4, k, quotients, pixels);
        boxPass(row, image.width(), 4, k, quotients, pixels);
    }
    // Column x starts 4 * x bytes into the bits and walks down by the scan-line stride.
    uchar* bits = image.bits();
    for (int x = 0; x < image.width(); ++x) {
        boxPass(bits + static_cast<qsizetype>(x) * 4, image.height(), line, k, quotients, pixels);
        boxPass(bits + static_cast<qsizetype>(x) * 4, image.height(), line, k, quotients, pixels);
    }
}

// Inverts r(r+2)/6 = sigma squared, giving r = sqrt(6 sigma^2 + 1) - 1. Blur radius 10: sigma
// 6.27, sqrt(237.1) - 1 = 14.4, so the stack radius is 14.
int stackRadiusForBlur(double blurRadius)
{
    // Zero or negative blur gives 0, which stackBlur treats as no blur.
    if (blurRadius <= 0)
        return 0;
    // A blur radius B spreads like a Gaussian of sigma 0.577 B + 0.5; a triangle of radius r
    // has a variance of about r(r+2)/6.
    const double sigma = blurRadius * 0.57735 + 0.5;
    // Any positive blur gets at least radius 1.
    return std::max(1, static_cast<int>(std::lround(std::sqrt(6 * sigma * sigma + 1) - 1)));
}

void paintBoxShadow(QPainter& painter, const QRectF& rect, double cornerRadius,
                    const BoxShadow& shadow)
{
    // A fully transparent shadow would paint nothing, so it skips the blur and the cache.
    if (shadow.colour.alpha() == 0)
        return;
    // The shape moves by the offset and grows by the spread on every side; a negative spread
    // shrinks it.
    const QRectF shape = rect.translated(shadow.offset)
                             .adjusted(-shadow.spreadRadius, -shadow.spreadRadius,
                                       shadow.spreadRadius, shadow.spreadRadius);
    // A negative spread can shrink the shape to nothing, and then there is nothing to draw.
    if (shape.width() <= 0 || shape.height() <= 0)
        return;
    // Corners grow and shrink with the spread but never go below zero.
    const double corners = std::max(0.0, cornerRadius + shadow.spreadRadius);
    const int radius = stackRadiusForBlur(shadow.blurRadius);
    const int pad = radius + 1;
    // The key holds size, not position, so the same shape anywhere reuses one image. The colour
    // goes in as hexadecimal ARGB.
    const QString key = QStringLiteral("box:%1x%2:%3:%4:%5")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(corners)
                            .arg(radius)
                            .arg(shadow.colour.rgba(), 0, 16);
    const QImage image =
        cachedBlur(key, shape.size(), radius, [&](QPainter& shapePainter, const QRectF& at) {
            shapePainter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(at, corners, corners);
            shapePainter.fillPath(path, shadow.colour);
        });
    // Shift back by the pad so the unblurred shape's corner falls on shape.topLeft().
    painter.drawImage(shape.topLeft() - QPointF(pad, pad), image);
}

// Each of the style's shadows is drawn blurred in its own colour and offset, in order, and the
// sharp text goes on top. The key holds the text, the font key, the rect size, the flags, the
// radius and the colour, so any of them changing makes a new image.
void ShadowText::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                      const TextStyle& style)
{
    const QFont font = style.font();
    for (const TextShadow& shadow : style.shadows) {
        // Transparent shadows are skipped; the rest still draw.
        if (shadow.colour.alpha() == 0)
            continue;
        const int radius = stackRadiusForBlur(shadow.blurRadius);
        const int pad = radius + 1;
        const QString key = QStringLiteral("text:%1:%2:%3x%4:%5:%6:%7")
                                .arg(text, font.key())
                                .arg(rect.width())
                                .arg(rect.height())
                                .arg(flags)
                                .arg(radius)
                                .arg(shadow.colour.rgba(), 0, 16);
        const QImage image =
            cachedBlur(key, rect.size(), radius, [&](QPainter& textPainter, const QRectF& at) {
                textPainter.setFont(font);
                textPainter.setPen(shadow.colour);
                textPainter.drawText(at, flags, text);
            });
        painter.drawImage(rect.topLeft() + shadow.offset - QPointF(pad, pad), image);
    }
    // Save and restore keep the caller's font and pen after the text is drawn.
    painter.save();
    painter.setFont(font);
    painter.setPen(style.colour);
    painter.drawText(rect, flags, text);
    painter.restore();
}

} // namespace velmo
