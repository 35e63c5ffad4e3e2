// Renders an SVG picture into a square PNG of the given side, for the desktop's icon theme.
//
// Usage: velmo_icon_render SVG SIDE PNG
// Shapes only: text in the picture would need a font database, which needs an application.

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmo_icon_render SVG SIDE PNG\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    bool isNumber = false;
    const int side = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    if (!isNumber || side < 1 || side > 4096) {
        std::fprintf(stderr, "velmo_icon_render: the side must be 1 to 4096 pixels: %s\n", argv[2]);
        return 2;
    }
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velmo_icon_render: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "velmo_icon_render: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
