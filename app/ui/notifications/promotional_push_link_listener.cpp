#include "ui/notifications/promotional_push_link_listener.h"

#include "ui/notifications/promotional_push_handler.h"
#include "ui/root/repaint_frames.h"

#include <QVBoxLayout>

namespace velmo {

PromotionalPushLinkListener::PromotionalPushLinkListener(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("promotionalPushLinkListener"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Guarded by this wrapper: a root torn down before its first frame delivers nothing.
    afterFrame(this, [] { PromotionalPushHandler::flushPendingNavigation(); });
}

} // namespace velmo
