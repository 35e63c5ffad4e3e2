#pragma once

#include <QString>

namespace velmo {

// The two rules every support screen applies to a ticket's status.
class SupportTicketStatusHelper {
public:
    // Trimmed, lower-cased, every "-" turned into "_".
    static QString normalize(const QString& status);
    // A closed ticket never waits for the user; an open one does when its status says so or
    // when staff wrote last.
    static bool isAwaitingUserResponse(bool isClosed, bool lastMessageFromStaff,
                                       const QString& status);
    // Whether the normalized status is one of those that ask for the user's answer.
    static bool isAwaitingStatus(const QString& normalizedStatus);
};

} // namespace velmo
