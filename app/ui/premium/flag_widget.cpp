/*
 * Draws a country flag in a rounded box as an image, a loading spinner or a text fallback. The
 * constructor settles the state: an empty trimmed address gives noAddress, a hit in the image
 * cache gives image at once, and anything else gives loading with a spinner and a detached fetch
 * stamped with a new generation. land accepts the fetch's result only while that generation is
 * current, stops the spinner and moves to image or failed. The fallback text is drawn into a
 * QPixmapCache entry keyed on everything that changes its picture and then copied; when the emoji
 * font lacks a glyph, paintGlobe draws an outline globe instead.
 */
#include "ui/premium/flag_widget.h"

#include "core/services/catalog/flag_image_cache.h"
#include "core/utils/async_utils.h"
#include "ui/ui_motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

const QString& emojiFamily()
{
    static const QString family = QStringLiteral("Noto Color Emoji");
    return family;
}

// The pixel size is rounded and never falls below 1, so a tiny or zero size still yields a usable
// font: 0.4 rounds to 0 and becomes 1.
QFont emojiFont(double pixelSize)
{
    QFont font;
    font.setFamilies({emojiFamily()});
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    return font;
}

// One full spinner turn, 0 to 360 degrees, takes this long; the loop count of -1 makes it repeat
// until stopped.
constexpr int kSpinMs = 900;

} // namespace

// Draws in the largest square centred in the box and returns with nothing drawn when that square
// has no area. The stroke is 7.5% of the side and at least 1 pixel wide.
void paintGlobe(QPainter& painter, const QRectF& box, QColor colour)
{
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    const QRectF disc(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, std::max(1.0, side * 0.075));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole stroke inside the disc: a side of 20 gives a
    // 1.5 pen and an inset of 0.75 on each edge.
    const QRectF outline =
        disc.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2);
    painter.drawEllipse(outline);
    // The equator and a meridian.
    painter.drawLine(QPointF(outline.left(), outline.center().y()),
                     QPointF(outline.right(), outline.center().y()));
    // A narrower full-height ellipse, 42% of the outline's width, reads as a curved line of
    // longitude.
    const double meridian = outline.width() * 0.42;
    painter.drawEllipse(
        QRectF(outline.center().x() - meridian / 2, outline.top(), meridian, outline.height()));
    painter.restore();
}

FlagWidget::FlagWidget(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Fractional sizes round up, so 28.2 by 20 becomes 29 by 20 and the painted box always fits
    // inside the widget.
    setFixedSize(static_cast<int>(std::ceil(m_config.width)),
                 static_cast<int>(std::ceil(m_config.height)));
    // A missing address and a blank one both end in noAddress; in that case no spinner is created
    // and no fetch starts.
    const QString url = m_config.flagUrl.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        m_state = State::noAddress;
        return;
    }
    FlagImageCache& cache = m_config.cache ? *m_config.cache : FlagImageCache::shared();
    // The decode size is part of the cache lookup, so only an image decoded at this pixel size
    // counts as a hit.
    const QSize size = decodeSize();
    if (auto ready = cache.cached(url, size)) {
        m_image = *ready;
        m_state = State::image;
        return;
    }
    m_state = State::loading;
    m_spinner = new QVariantAnimation(this);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setLoopCount(-1);
    m_spinner->setDuration(kSpinMs);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toReal();
        update();
    });
    // With animations off the spinner exists but never runs, so m_spin stays 0 and the arc is
    // drawn standing still.
    if (UiMotion::animationsEnabled())
        m_spinner->start();
    // The generation is raised before the fetch starts, and land drops any result whose ticket no
    // longer matches it.
    fetch(this, cache, url, size, ++m_generation);
}

FlagWidget::~FlagWidget() = default;

void FlagWidget::fetch(FlagWidget* self, FlagImageCache& cache, QString url, QSize size,
                       quint64 generation)
{
    // The widget may be destroyed before the image arrives: only a live widget is told.
    auto task = [](QPointer<FlagWidget> widget, FlagImageCache& images, QString address,
                   QSize decodeSize, quint64 ticket) -> QCoro::Task<void> {
        auto image = co_await images.load(address, decodeSize);
        if (widget)
            widget->land(std::move(image), ticket);
    };
    // The coroutine's parameters live in its own frame, but the cache is held by reference, so it
    // must outlive the load.
    startDetached(task(QPointer<FlagWidget>(self), cache, std::move(url), size, generation),
                  QStringLiteral("flag image"));
}

void FlagWidget::land(std::optional<QImage> image, quint64 generation)
{
    // A stale result changes nothing: the spinner and the current state are left as they are.
    if (generation != m_generation)
        return;
    if (m_spinner) {
        m_spinner->stop();
        // deleteLater defers destruction to the event loop instead of deleting the animation
        // inside this call.
        m_spinner->deleteLater();
        m_spinner = nullptr;
    }
    // Both an empty optional and a null image count as failure, which switches painting to the
    // fallback.
    if (image && !image->isNull()) {
        m_image = std::move(*image);
        m_state = State::image;
    } else {
        m_state = State::failed;
    }
    update();
}

// For example, 28 by 20 at a pixel ratio of 1.5 gives 42 by 30.
QSize FlagWidget::decodeSize() const
{
    const qreal ratio = devicePixelRatioF();
    return {static_cast<int>(std::lround(m_config.width * ratio)),
            static_cast<int>(std::lround(m_config.height * ratio))};
}

double FlagWidget::fallbackFontSize() const
{
    // With a width of 28 this is 16.8 without an address and 11.2 in every other state.
    return (m_state == State::noAddress ? 0.6 : 0.4) * m_config.width;
}

bool FlagWidget::fallbackHasGlyphs() const
{
    const QFontMetricsF metrics(emojiFont(fallbackFontSize()));
    const QList<uint> codes = m_config.fallbackText.toUcs4();
    // Empty text counts as lacking glyphs, which would make drawFallback choose the globe.
    if (codes.isEmpty())
        return false;
    for (const uint code : codes) {
        // Joiners and variation selectors draw nothing of their own.
        if (code == 0x200D || (code >= 0xFE00 && code <= 0xFE0F))
            continue;
        if (!metrics.inFontUcs4(code))
            return false;
    }
    return true;
}

QSize FlagWidget::sizeHint() const
{
    return size();
}

void FlagWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_config.width, m_config.height);
    QPainterPath clip;
    clip.addRoundedRect(box, m_config.borderRadius, m_config.borderRadius);
    // Every state draws inside this clip, so the image, the fills and the fallback all share the
    // rounded corners.
    painter.setClipPath(clip);
    switch (m_state) {
    case State::image: {
        // Scaled to cover, centred.
        const QSizeF source = m_image.size();
        // The larger ratio makes the image cover the box: a 60 by 40 image in a 28 by 20 box takes
        // max(0.467, 0.5) = 0.5, becomes 30 by 20, sits 1 pixel past each side and is trimmed by
        // the clip.
        const double scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF drawn = source * scale;
        const QRectF target(box.center().x() - drawn.width() / 2,
                            box.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
        painter.drawImage(target, m_image);
        break;
    }
    case State::loading:
        painter.fillRect(box, loadingFill);
        paintSpinner(painter, box);
        break;
    case State::failed:
    case State::noAddress:
        painter.fillRect(box, fallbackFill);
        paintFallback(painter, box);
        break;
    }
}

void FlagWidget::paintSpinner(QPainter& painter, const QRectF& box) const
{
    constexpr double side = 12;
    constexpr double stroke = 1.5;
    // The 12-pixel ring is inset by half the stroke so the stroke stays inside it.
    const QRectF ring(box.center().x() - side / 2 + stroke / 2,
                      box.center().y() - side / 2 + stroke / 2, side - stroke, side - stroke);
    QPen pen(spinnerColour, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts in sixteenths of a degree, anticlockwise.
    painter.drawArc(ring, static_cast<int>((90 - m_spin) * 16), 270 * 16);
}

void FlagWidget::paintFallback(QPainter& painter, const QRectF& box) const
{
    // Without text only the fallback fill from paintEvent shows.
    if (m_config.fallbackText.isEmpty())
        return;
    // The emoji font's glyphs are pictures the font engine decodes on every draw: drawn once
    // per text and size, then copied.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("velmo.flagFallback:%1:%2:%3:%4:%5:%6")
                            .arg(m_config.fallbackText)
                            .arg(fallbackFontSize())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(m_config.borderRadius)
                            .arg(ratio);
    // A round badge's emoji overflows the box on every side; the clip cuts it.
    const QPointF overflow = roundFallback(box) ? QPointF(box.width(), box.height()) : QPointF();
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const QSize pixels(static_cast<int>(std::ceil((box.width() + 2 * overflow.x()) * ratio)),
                           static_cast<int>(std::ceil((box.height() + 2 * overflow.y()) * ratio)));
        picture = QPixmap(pixels);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        onPicture.setRenderHints(painter.renderHints());
        onPicture.translate(overflow);
        drawFallback(onPicture, QRectF(QPointF(0, 0), box.size()));
        onPicture.end();
        QPixmapCache::insert(key, picture);
    }
    painter.drawPixmap(box.topLeft() - overflow, picture);
}

bool FlagWidget::roundFallback(const QRectF& box) const
{
    // Round means the radius is at least about half the shorter side, with half a pixel of slack:
    // in a 24 by 24 box a radius of 12 passes because 24 ≥ 23.5, while 11.7 fails because 23.4 <
    // 23.5.
    return 2 * m_config.borderRadius >= std::min(box.width(), box.height()) - 0.5;
}

void FlagWidget::drawFallback(QPainter& painter, const QRectF& box) const
{
    const double pixels = fallbackFontSize();
    // The globe takes a square the size of the font, centred in the box.
    if (!fallbackHasGlyphs()) {
        const QRectF globe(box.center().x() - pixels / 2, box.center().y() - pixels / 2, pixels,
                           pixels);
        paintGlobe(painter, globe, QColor(0xFF64748Bu));
        return;
    }
    // A small glyph on the pale fill reads as an empty disc in a round badge: there the flag
    // covers the circle as its picture would.
    const bool round = roundFallback(box);
    painter.setFont(emojiFont(round ? roundFallbackScale * box.width() : pixels));
    painter.setPen(Qt::black);
    // In a round badge the text rectangle grows by a whole box on every side, so the oversized
    // glyph stays centred and the text rectangle does not cut it; this matches the margin that
    // paintFallback leaves in the picture.
    painter.drawText(round ? box.adjusted(-box.width(), -box.height(), box.width(), box.height())
                           : box,
                     Qt::AlignCenter | Qt::TextSingleLine, m_config.fallbackText);
}

} // namespace velmo
