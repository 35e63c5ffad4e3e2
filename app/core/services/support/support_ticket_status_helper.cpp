/*
 * Normalizes ticket status text and decides whether an open ticket waits for the user, either
 * because its status names a waiting state or because staff wrote last.
 */
#include "core/services/support/support_ticket_status_helper.h"

#include <QStringList>

namespace velmo {

QString SupportTicketStatusHelper::normalize(const QString& status)
{
    // " Waiting-On-User " becomes "waiting_on_user", which the awaiting list holds.
    return status.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool SupportTicketStatusHelper::isAwaitingStatus(const QString& normalizedStatus)
{
    static const QStringList awaiting{
        QStringLiteral("awaiting_response"),      QStringLiteral("awaiting_user"),
        QStringLiteral("awaiting_user_response"), QStringLiteral("waiting_for_customer"),
        QStringLiteral("waiting_on_customer"),    QStringLiteral("waiting_for_user"),
        QStringLiteral("waiting_on_user"),        QStringLiteral("needs_response"),
        QStringLiteral("pending_user"),           QStringLiteral("pending_user_response"),
    };
    // Matching is exact and case-sensitive, so callers pass the normalized form.
    return awaiting.contains(normalizedStatus);
}

bool SupportTicketStatusHelper::isAwaitingUserResponse(bool isClosed, bool lastMessageFromStaff,
                                                       const QString& status)
{
    if (isClosed)
        return false;
    return isAwaitingStatus(normalize(status)) || lastMessageFromStaff;
}

} // namespace velmo
