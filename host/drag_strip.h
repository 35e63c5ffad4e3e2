#pragma once

#include <QPoint>

namespace velmo {

// The top rows of the window's client area by which the window is dragged: the application
// draws its own title bar there. Measured in physical pixels, not scaled by the display.
constexpr int kDragStripRows = 61;

// A point in client coordinates, physical pixels: rows 0 to 60 across the whole width, the
// right edge included.
bool isInDragStrip(QPoint clientPoint, int clientRightEdge);

} // namespace velmo
