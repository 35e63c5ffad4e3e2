/*
 * Tests a physical client point against the top strip; both x edges count as inside.
 */
#include "host/drag_strip.h"

namespace velmo {

bool isInDragStrip(QPoint clientPoint, int clientRightEdge)
{
    return clientPoint.y() >= 0 && clientPoint.y() < kDragStripRows && clientPoint.x() >= 0 &&
           clientPoint.x() <= clientRightEdge;
}

} // namespace velmo
