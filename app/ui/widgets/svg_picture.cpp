/*
 * Renders its SVG resource, stretched to the fixed size-by-size square, on every paint; the
 * renderer is loaded once at construction and held as a member.
 */
#include "ui/widgets/svg_picture.h"

#include <QPainter>

namespace velmo {

SvgPicture::SvgPicture(const QString& resource, int size, QWidget* parent)
    : QWidget(parent), m_renderer(resource, this), m_size(size)
{
    setFixedSize(size, size);
}

void SvgPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&painter, QRectF(0, 0, m_size, m_size));
}

} // namespace velmo
