#pragma once

#include "support/api_stand_in.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <optional>

namespace velmo::test {

// The account's support tickets on a stand-in service: list, read, open, reply, close and
// review under /account/support/tickets, with the service's refusals ("ticket_not_found",
// "ticket_closed_cannot_reply", "ticket_already_closed", "ticket_not_closed",
// "ticket_review_already_submitted"). Answers come in any of the shapes the client accepts;
// tests replace single routes for error bodies (JSON, HTML, Retry-After).
class SupportServiceStandIn {
public:
    struct Message {
        qint64 id = 0;
        QString body;
        bool fromStaff = false;
        std::optional<QDateTime> createdAt;
    };

    struct Ticket {
        QString number;
        QString subject;
        QString status = QStringLiteral("open");
        bool closed = false;
        std::optional<QDateTime> closedAt;
        QList<Message> messages;
        // The review prompt as the service sends it; null for none.
        nlohmann::json reviewPrompt;
        // The prompt the ticket carries once closed; null keeps the one it has.
        nlohmann::json promptWhenClosed;
        // What a review sent: {"score": n, "comment": ...}.
        nlohmann::json review;
    };

    // How the answers are shaped.
    struct Shapes {
        // The list under {"data": {"tickets"}}, {"data": {"data"}} or a top-level "tickets".
        enum class List { dataTickets, dataData, topTickets } list = List::dataTickets;
        // A ticket under {"data": {"ticket"}}, or the ticket itself as "data".
        bool ticketWrapped = true;
        // Where the thread goes: "messages", "replies" or "comments".
        const char* threadKey = "messages";
        // Staff told by an "is_staff" flag, or by an "author_type" role.
        bool staffByRole = false;
        // Whether a close answer carries its closed time.
        bool closeGivesTime = true;
    };

    // Requests whose bearer `acceptsBearer` refuses get 401.
    SupportServiceStandIn(ApiStandIn& standIn,
                          std::function<bool(const QString& token)> acceptsBearer);
    SupportServiceStandIn(const SupportServiceStandIn&) = delete;
    SupportServiceStandIn& operator=(const SupportServiceStandIn&) = delete;

    static QString path(const QString& suffix = {});

    // Appended after the tickets there are; one the user opens comes first, as the newest.
    Ticket& addTicket(Ticket ticket);
    // None for an unknown number.
    const Ticket* ticket(const QString& number) const;
    const QList<Ticket>& tickets() const { return m_tickets; }

    Shapes shapes;
    // The time the service stamps on new tickets, replies and closings.
    std::function<QDateTime()> now = [] {
        return QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
    };
    // The review prompt a ticket opened through the service carries once closed; null for none.
    nlohmann::json promptForNewTickets;

    // The service's JSON for a ticket in the current shapes.
    nlohmann::json ticketJson(const Ticket& ticket) const;

    // Error answers the service sends.
    static StandInAnswer refusal(int status, const QString& code, const QString& message);
    static StandInAnswer htmlPage(int status);
    static StandInAnswer rateLimited(int seconds);

private:
    StandInAnswer list(const RecordedRequest& request) const;
    StandInAnswer create(const RecordedRequest& request);
    // The calls on one ticket, after the bearer and the ticket number were checked.
    using Action = StandInAnswer (SupportServiceStandIn::*)(Ticket&, const RecordedRequest&);
    StandInAnswer onTicket(const RecordedRequest& request, Action action);
    StandInAnswer show(Ticket& ticket, const RecordedRequest& request);
    StandInAnswer reply(Ticket& ticket, const RecordedRequest& request);
    StandInAnswer close(Ticket& ticket, const RecordedRequest& request);
    StandInAnswer review(Ticket& ticket, const RecordedRequest& request);

    bool authorized(const RecordedRequest& request) const;
    Ticket* find(const RecordedRequest& request);
    StandInAnswer detailAnswer(const Ticket& ticket, int status = 200) const;
    nlohmann::json messageJson(const Message& message) const;

    std::function<bool(const QString&)> m_acceptsBearer;
    QList<Ticket> m_tickets;
    qint64 m_nextMessageId = 1000;
    int m_nextNumber = 5000;
};

} // namespace velmo::test
