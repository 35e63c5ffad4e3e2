/*
 * Filters the scroll area's viewport input to detect a pull at the top: upward wheel steps are
 * summed while the bar is at zero, and a press made at the top keeps its start height. When either
 * reaches the distance and ready() agrees, onPull runs and the event is consumed. The filter is a
 * child of the scroll area, so it is destroyed with it.
 */
#include "ui/widgets/pull_to_refresh.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace velmo {

PullToRefresh::PullToRefresh(QScrollArea& scroll, int distance, std::function<bool()> ready,
                             std::function<void()> onPull)
    : QObject(&scroll), m_scroll(scroll), m_distance(distance), m_ready(std::move(ready)),
      m_onPull(std::move(onPull)), m_viewport(scroll.viewport())
{
    m_viewport->installEventFilter(this);
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    // Only input is looked at: other events also come while the scroll area is being taken
    // apart.
    const QEvent::Type type = event->type();
    if (watched != m_viewport || (type != QEvent::Wheel && type != QEvent::MouseButtonPress &&
                                  type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    const bool atTop = m_scroll.verticalScrollBar()->value() == 0;
    switch (type) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Devices with pixel deltas report those; others report angle steps, commonly 120 per
        // notch, so with a distance of 240 two notches up pull.
        const int up =
            wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        // Scrolling down, or scrolling while away from the top, starts the count afresh.
        if (!atTop || up <= 0) {
            m_pullAccumulated = 0;
            break;
        }
        m_pullAccumulated += up;
        if (m_pullAccumulated >= m_distance && m_ready()) {
            m_pullAccumulated = 0;
            m_onPull();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        m_dragStartY = atTop ? std::optional<int>(static_cast<QMouseEvent*>(event)->position().y())
                             : std::nullopt;
        break;
    case QEvent::MouseMove:
        // Unlike the wheel, the drag is measured from the press rather than summed, and the top is
        // checked again on each move.
        if (m_dragStartY && atTop && m_ready() &&
            static_cast<QMouseEvent*>(event)->position().y() - *m_dragStartY >= m_distance) {
            m_dragStartY.reset();
            m_onPull();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragStartY.reset();
        break;
    default:
        break;
    }
    return false;
}

} // namespace velmo
