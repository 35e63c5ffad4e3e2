#pragma once

#include <QWidget>

namespace velmo {

// Wraps the application's content and shows it unchanged. After its first frame it delivers
// a promotional notification tapped before the UI could navigate; later taps go at once.
class PromotionalPushLinkListener : public QWidget {
public:
    explicit PromotionalPushLinkListener(QWidget* child, QWidget* parent = nullptr);
};

} // namespace velmo
