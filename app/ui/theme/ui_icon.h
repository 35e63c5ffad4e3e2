#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace velmo {

// A one-colour icon: an SVG resource drawn in whatever colour the control asks for. The
// tinted pictures are cached per file, size, colour and pixel ratio.
class UiIcon {
public:
    UiIcon() = default;
    explicit UiIcon(QString resource) : m_resource(std::move(resource)) {}

    // The controls' own icons.
    static UiIcon backArrow();
    static UiIcon chevronRight();
    static UiIcon chevronDown();
    static UiIcon chevronUp();
    static UiIcon copy();
    static UiIcon infoOutline();
    static UiIcon globe();
    static UiIcon cloudOff();
    static UiIcon heart();
    static UiIcon heartOutline();
    static UiIcon search();
    static UiIcon close();
    static UiIcon power();
    static UiIcon arrowDown();
    static UiIcon arrowUp();

    bool isNull() const { return m_resource.isEmpty(); }
    const QString& resource() const { return m_resource; }

    // The icon `size` logical pixels square in `colour`; null for a null icon or a file that
    // does not render.
    QPixmap pixmap(int size, QColor colour, qreal devicePixelRatio = 1.0) const;
    // Draws the icon centred in `rect` at `size`; `mirrored` flips it for right-to-left.
    void paint(QPainter& painter, const QRectF& rect, int size, QColor colour,
               bool mirrored = false) const;

    bool operator==(const UiIcon&) const = default;

private:
    QString m_resource;
};

} // namespace velmo
