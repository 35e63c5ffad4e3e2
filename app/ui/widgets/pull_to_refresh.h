#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QScrollArea;

namespace velmo {

// Pulling a list down at its top reloads it: a wheel turned up by `distance` or a press
// dragged down that far while the list shows its top, each time `ready` allows. The gesture
// that pulls is not passed on to the list.
class PullToRefresh : public QObject {
public:
    PullToRefresh(QScrollArea& scroll, int distance, std::function<bool()> ready,
                  std::function<void()> onPull);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea& m_scroll;
    int m_distance;
    std::function<bool()> m_ready;
    std::function<void()> m_onPull;
    QObject* m_viewport;
    int m_pullAccumulated = 0;
    std::optional<int> m_dragStartY;
};

} // namespace velmo
