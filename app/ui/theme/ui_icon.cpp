/*
 * Renders SVG resources into square, one-colour pixmaps and keeps them in a process-wide hash
 * keyed by resource, logical size, colour and pixel ratio. The named factories only wrap fixed
 * resource paths. pixmap does the rendering and caching, and paint asks it for a pixmap at the
 * painter's device ratio and places the result centred, flipped if asked.
 */
#include "ui/theme/ui_icon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace velmo {

namespace {

// A plain hash with no eviction of its own; pixmap keeps it in bounds by clearing it at
// kCacheLimit.
QHash<QString, QPixmap>& cache()
{
    static QHash<QString, QPixmap> pictures;
    return pictures;
}

// Enough for every icon a window shows at a few pixel ratios; past it the cache starts over.
constexpr qsizetype kCacheLimit = 512;

} // namespace

// Each factory wraps one fixed resource path; whether the file renders is only found out when
// pixmap runs.
UiIcon UiIcon::backArrow()
{
    return UiIcon(QStringLiteral(":/assets/icons/back_arrow.svg"));
}

UiIcon UiIcon::chevronRight()
{
    return UiIcon(QStringLiteral(":/assets/icons/chevron_right.svg"));
}

UiIcon UiIcon::chevronDown()
{
    return UiIcon(QStringLiteral(":/assets/icons/chevron_down.svg"));
}

UiIcon UiIcon::chevronUp()
{
    return UiIcon(QStringLiteral(":/assets/icons/chevron_up.svg"));
}

UiIcon UiIcon::copy()
{
    return UiIcon(QStringLiteral(":/assets/icons/copy.svg"));
}

UiIcon UiIcon::infoOutline()
{
    return UiIcon(QStringLiteral(":/assets/icons/info_outline.svg"));
}

UiIcon UiIcon::cloudOff()
{
    return UiIcon(QStringLiteral(":/assets/icons/cloud_off.svg"));
}

UiIcon UiIcon::globe()
{
    return UiIcon(QStringLiteral(":/assets/icons/globe.svg"));
}

UiIcon UiIcon::heart()
{
    return UiIcon(QStringLiteral(":/assets/icons/heart.svg"));
}

UiIcon UiIcon::heartOutline()
{
    return UiIcon(QStringLiteral(":/assets/icons/heart_outline.svg"));
}

UiIcon UiIcon::search()
{
    return UiIcon(QStringLiteral(":/assets/icons/search.svg"));
}

UiIcon UiIcon::close()
{
    return UiIcon(QStringLiteral(":/assets/icons/close.svg"));
}

UiIcon UiIcon::power()
{
    return UiIcon(QStringLiteral(":/assets/icons/power.svg"));
}

UiIcon UiIcon::arrowDown()
{
    return UiIcon(QStringLiteral(":/assets/icons/arrow_down.svg"));
}

UiIcon UiIcon::arrowUp()
{
    return UiIcon(QStringLiteral(":/assets/icons/arrow_up.svg"));
}

QPixmap UiIcon::pixmap(int size, QColor colour, qreal devicePixelRatio) const
{
    if (isNull() || size <= 0)
        return {};
    // The colour goes in as 32-bit ARGB hex, so two colours that are equal at 8 bits per channel
    // share one picture.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(m_resource)
                            .arg(size)
                            .arg(colour.rgba64().toArgb32(), 0, 16)
                            .arg(devicePixelRatio);
    auto& pictures = cache();
    // A hit returns the stored pixmap without touching the SVG.
    if (const auto found = pictures.constFind(key); found != pictures.cend())
        return *found;

    QSvgRenderer renderer(m_resource);
    // A missing or unreadable file returns null and caches nothing, so every call tries to load it
    // again.
    if (!renderer.isValid())
        return {};
    // Device pixels, rounded up: size 20 at ratio 1.5 renders 30 pixels square.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the drawn shape, take the colour: the file's own colour does not matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // With SourceIn, each pixel takes the fill colour scaled by the icon's coverage there, so
        // the antialiased edges keep their softness.
        painter.fillRect(image.rect(), colour);
    }
    QPixmap picture = QPixmap::fromImage(image);
    // The ratio makes the pixmap count as `size` logical pixels when drawn.
    picture.setDevicePixelRatio(devicePixelRatio);
    if (pictures.size() >= kCacheLimit)
        pictures.clear();
    pictures.insert(key, picture);
    return picture;
}

void UiIcon::paint(QPainter& painter, const QRectF& rect, int size, QColor colour,
                   bool mirrored) const
{
    // Without a paint device the picture renders at ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap picture = pixmap(size, colour, ratio);
    if (picture.isNull())
        return;
    // Centred on rect's centre at `size` logical pixels, whatever rect's own size.
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    painter.save();
    if (mirrored) {
        // Translating by twice the centre and then scaling x by -1 maps x to 2cx - x, a flip about
        // the target's vertical centre line.
        painter.translate(target.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    painter.drawPixmap(target, picture, QRectF(picture.rect()));
    painter.restore();
}

} // namespace velmo
