#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace velmo {

class FlagImageCache;

// A country flag: the image at `flagUrl` through the process's flag image cache, a spinner
// while it loads, and `fallbackText` (usually the flag emoji) when there is no address or the
// image cannot be had. The text is drawn with the emoji font; when that font lacks the glyph a
// globe is drawn instead. Nothing waits on the UI thread, and the widget may go away while its
// image is still being fetched.
class FlagWidget : public QWidget {
public:
    struct Config {
        std::optional<QString> flagUrl;
        QString fallbackText;
        double width = 28;
        double height = 20;
        // All four corners.
        double borderRadius = 2;
        // The cache to load through; the process's one cache when not set.
        FlagImageCache* cache = nullptr;
    };

    enum class State { loading, image, failed, noAddress };

    static inline const QColor loadingFill{0xFFEEEEEEu};
    static inline const QColor spinnerColour{0xFFBDBDBDu};
    static inline const QColor fallbackFill{0xFFF5F5F5u};
    // The fallback emoji's size in a round badge, by the badge's width: the flag covers it.
    static constexpr double roundFallbackScale = 1.35;

    explicit FlagWidget(Config config, QWidget* parent = nullptr);
    ~FlagWidget() override;

    const Config& config() const { return m_config; }
    State state() const { return m_state; }
    const QImage& image() const { return m_image; }
    // The pixel size the image is decoded at: the logical size times the pixel ratio, rounded.
    QSize decodeSize() const;
    // The fallback text's size: 0.4 of the width after a failure, 0.6 without an address.
    double fallbackFontSize() const;
    // Whether the emoji font draws every character of the fallback text (else the globe).
    bool fallbackHasGlyphs() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void fetch(FlagWidget* self, FlagImageCache& cache, QString url, QSize size,
                      quint64 generation);
    void land(std::optional<QImage> image, quint64 generation);
    void paintSpinner(QPainter& painter, const QRectF& box) const;
    void paintFallback(QPainter& painter, const QRectF& box) const;
    void drawFallback(QPainter& painter, const QRectF& box) const;
    // A round badge: the fallback emoji covers it as the flag's picture would.
    bool roundFallback(const QRectF& box) const;

    Config m_config;
    State m_state = State::noAddress;
    QImage m_image;
    quint64 m_generation = 0;
    qreal m_spin = 0;
    QVariantAnimation* m_spinner = nullptr;
};

// Draws a globe outline in `colour` filling `box`: the fallback when no font draws a flag.
void paintGlobe(QPainter& painter, const QRectF& box, QColor colour);

} // namespace velmo
