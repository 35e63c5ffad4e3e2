#pragma once

#include <QWidget>

class QVariantAnimation;

namespace velmo {

// The full screen on the brand blue shown while the start gates decide: the brand mark and a
// spinner in the centre, no text, no input. It stays until a gate replaces it.
class BrandSplashLoader : public QWidget {
public:
    explicit BrandSplashLoader(QWidget* parent = nullptr);

    // 58% of the screen's width, at least 220 and at most 340.
    static double markWidth(double screenWidth);
    // The mark's height at `width`: the picture keeps its proportions.
    static double markHeight(double width);

    static constexpr double gap = 28;
    static constexpr double spinnerSide = 44;

    // Where the mark and spinner sit in a screen of `size`.
    static QRectF markRect(const QSizeF& size);
    static QRectF spinnerRect(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_spin;
};

} // namespace velmo
