#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace velmo {

// A small painted picture from a multi-colour SVG, `size` square.
class SvgPicture : public QWidget {
public:
    SvgPicture(const QString& resource, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_renderer;
    int m_size;
};

} // namespace velmo
