#pragma once

#include <QWidget>

namespace velmo {

// The application icon, painted: a white shield with the brand's V on the brand blue. It fills
// its `size` square.
class VelmoIcon : public QWidget {
public:
    explicit VelmoIcon(double size, QWidget* parent = nullptr);

    double iconSize() const { return m_size; }
    QSize sizeHint() const override;

    // Paints the icon into `square`, the same at every size.
    static void paint(QPainter& painter, const QRectF& square);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

// The icon in a rounded square followed by the product name, which is the same in every
// language. The row takes only the width it needs and cuts the name with an ellipsis when it
// is given less.
class VelmoLogo : public QWidget {
public:
    VelmoLogo(double boxSize, double iconSize, QWidget* parent = nullptr);

    static const QString& productName();

    double boxSize() const { return m_boxSize; }
    double iconSize() const { return m_iconSize; }
    double cornerRadius() const { return 0.22 * m_iconSize; }
    double gap() const { return 0.28 * m_boxSize; }
    double nameFontSize() const { return 0.46 * m_boxSize; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double nameWidth() const;

    double m_boxSize;
    double m_iconSize;
};

} // namespace velmo
