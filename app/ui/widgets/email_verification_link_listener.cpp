/*
 * Wraps a child in a margin-free layout and, on its first paint, queues a zero-delay timer that
 * touches the three link services' instances, so they are created only after that frame is drawn.
 */
#include "ui/widgets/email_verification_link_listener.h"

#include "core/services/account/account_password_reset_link_service.h"
#include "core/services/account/email_verification_link_service.h"
#include "core/services/vpn/vpn_credentials_reset_link_service.h"

#include <QTimer>
#include <QVBoxLayout>

namespace velmo {

EmailVerificationLinkListener::EmailVerificationLinkListener(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void EmailVerificationLinkListener::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The flag is never reset, so only the first paint schedules anything.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Queued behind this frame's painting.
    QTimer::singleShot(0, this, [] {
        EmailVerificationLinkService::instance();
        AccountPasswordResetLinkService::instance();
        VpnCredentialsResetLinkService::instance();
    });
}

} // namespace velmo
