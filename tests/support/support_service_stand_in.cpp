#include "support/support_service_stand_in.h"

namespace velmo::test {

namespace {

// Converting to UTC first makes the ISO text end in "Z" whatever the time zone of the value passed
// in.
std::string isoText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

StandInAnswer unauthenticated()
{
    return SupportServiceStandIn::refusal(401, QStringLiteral("UNAUTHENTICATED"),
                                          QStringLiteral("Unauthenticated."));
}

StandInAnswer notFound()
{
    return SupportServiceStandIn::refusal(404, QStringLiteral("ticket_not_found"),
                                          QStringLiteral("Ticket not found."));
}

} // namespace

SupportServiceStandIn::SupportServiceStandIn(
    ApiStandIn& standIn, std::function<bool(const QString& token)> acceptsBearer)
    : m_acceptsBearer(std::move(acceptsBearer))
{
    // The auto parameter lets both the const list and the non-const create member pointers
    // through; the returned lambda has the signature a route takes.
    const auto handle = [this](auto member) {
        return [this, member](const RecordedRequest& request) { return (this->*member)(request); };
    };
    standIn.route("GET", path(), handle(&SupportServiceStandIn::list));
    standIn.route("POST", path(), handle(&SupportServiceStandIn::create));
    // Binding every per-ticket member through onTicket means show, reply, close and review never
    // run without a checked bearer and an existing ticket.
    const auto act = [this](Action action) {
        return [this, action](const RecordedRequest& request) { return onTicket(request, action); };
    };
    standIn.route("GET", path("/{number}"), act(&SupportServiceStandIn::show));
    standIn.route("POST", path("/{number}/reply"), act(&SupportServiceStandIn::reply));
    standIn.route("POST", path("/{number}/close"), act(&SupportServiceStandIn::close));
    standIn.route("POST", path("/{number}/review"), act(&SupportServiceStandIn::review));
}

QString SupportServiceStandIn::path(const QString& suffix)
{
    return QStringLiteral("/api/v1/account/support/tickets") + suffix;
}

// A ticket that comes with its own number keeps it and leaves the counter alone; duplicate numbers
// are not checked.
SupportServiceStandIn::Ticket& SupportServiceStandIn::addTicket(Ticket ticket)
{
    if (ticket.number.isEmpty())
        ticket.number = QStringLiteral("T-%1").arg(m_nextNumber++);
    // The returned reference may be invalidated by a later addTicket or create, because both grow
    // the list.
    m_tickets.append(std::move(ticket));
    return m_tickets.last();
}

const SupportServiceStandIn::Ticket* SupportServiceStandIn::ticket(const QString& number) const
{
    // With duplicate numbers, the first ticket in list order is returned.
    for (const Ticket& ticket : m_tickets)
        if (ticket.number == number)
            return &ticket;
    return nullptr;
}

StandInAnswer SupportServiceStandIn::refusal(int status, const QString& code,
                                             const QString& message)
{
    return StandInAnswer::json(status, errorEnvelope(code, message));
}

StandInAnswer SupportServiceStandIn::htmlPage(int status)
{
    // The body is the same fixed gateway page whatever status is asked for, sent as text/html.
    return StandInAnswer::text(status,
                               "<!DOCTYPE html><html><body><h1>Bad gateway</h1></body></html>",
                               "text/html; charset=utf-8");
}

StandInAnswer SupportServiceStandIn::rateLimited(int seconds)
{
    // The header carries the seconds as decimal text; for example, 30 gives "Retry-After: 30".
    return StandInAnswer::json(429, errorEnvelope(QStringLiteral("rate_limited"),
                                                  QStringLiteral("Too many requests.")))
        .withHeader("Retry-After", QByteArray::number(seconds));
}

nlohmann::json SupportServiceStandIn::messageJson(const Message& message) const
{
    nlohmann::json json{{"id", message.id}, {"body", message.body.toStdString()}};
    // Exactly one of the two staff members is written, so a client reading the other form sees no
    // staff marker.
    if (shapes.staffByRole)
        json["author_type"] = message.fromStaff ? "agent" : "customer";
    else
        json["is_staff"] = message.fromStaff;
    // A message without a time still has created_at, set to JSON null instead of being left out.
    json["created_at"] =
        message.createdAt ? nlohmann::json(isoText(*message.createdAt)) : nlohmann::json();
    return json;
}

nlohmann::json SupportServiceStandIn::ticketJson(const Ticket& ticket) const
{
    nlohmann::json thread = nlohmann::json::array();
    for (const Message& message : ticket.messages)
        thread.push_back(messageJson(message));
    nlohmann::json json{{"ticket_number", ticket.number.toStdString()},
                        {"subject", ticket.subject.toStdString()},
                        {"status", ticket.status.toStdString()},
                        {"is_closed", ticket.closed},
                        {shapes.threadKey, thread}};
    // closed_at is always present; it is null until a close stamps it or a test sets it.
    json["closed_at"] =
        ticket.closedAt ? nlohmann::json(isoText(*ticket.closedAt)) : nlohmann::json();
    // A ticket without messages has neither last_message nor updated_at; otherwise updated_at
    // copies the last message's created_at, null included.
    if (!ticket.messages.isEmpty()) {
        json["last_message"] = messageJson(ticket.messages.last());
        json["updated_at"] = json["last_message"]["created_at"];
    }
    // The review_prompt member is left out entirely while the prompt is null.
    if (!ticket.reviewPrompt.is_null())
        json["review_prompt"] = ticket.reviewPrompt;
    return json;
}

bool SupportServiceStandIn::authorized(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // A missing header becomes an empty text and fails the prefix test; mid(7) skips the seven
    // characters of "Bearer ".
    return authorization.startsWith(QStringLiteral("Bearer ")) &&
           m_acceptsBearer(authorization.mid(7));
}

SupportServiceStandIn::Ticket* SupportServiceStandIn::find(const RecordedRequest& request)
{
    const auto number = request.pathParameters.find(QStringLiteral("number"));
    // A route without a {number} parameter finds nothing, and onTicket then answers 404.
    if (number == request.pathParameters.end())
        return nullptr;
    for (Ticket& ticket : m_tickets)
        if (ticket.number == number->second)
            return &ticket;
    return nullptr;
}

StandInAnswer SupportServiceStandIn::detailAnswer(const Ticket& ticket, int status) const
{
    const nlohmann::json json = ticketJson(ticket);
    // With ticketWrapped the ticket sits under data.ticket; without it, the ticket object is data
    // itself.
    return StandInAnswer::json(
        status, successEnvelope(shapes.ticketWrapped ? nlohmann::json{{"ticket", json}} : json));
}

StandInAnswer SupportServiceStandIn::list(const RecordedRequest& request) const
{
    if (!authorized(request))
        return unauthenticated();
    nlohmann::json rows = nlohmann::json::array();
    for (const Ticket& ticket : m_tickets)
        rows.push_back(ticketJson(ticket));
    switch (shapes.list) {
    case Shapes::List::dataTickets:
        return StandInAnswer::json(200, successEnvelope({{"tickets", rows}}));
    case Shapes::List::dataData:
        return StandInAnswer::json(200, successEnvelope({{"data", rows}}));
    case Shapes::List::topTickets:
        break;
    }
    // The topTickets shape skips successEnvelope and puts "tickets" beside "success" at the top
    // level.
    return StandInAnswer::json(200, {{"success", true}, {"tickets", rows}});
}

StandInAnswer SupportServiceStandIn::create(const RecordedRequest& request)
{
    if (!authorized(request))
        return unauthenticated();
    const nlohmann::json body = request.json();
    // Both texts are trimmed before checking, so a subject of "  ab " counts as two characters and
    // is refused.
    const QString subject = textMember(body, "subject").value_or(QString()).trimmed();
    const QString message = textMember(body, "message").value_or(QString()).trimmed();
    if (subject.size() < 3 || message.isEmpty())
        return StandInAnswer::json(
            422, {{"success", false},
                  {"message", "The given data was invalid."},
                  {"error_code", "validation_failed"},
                  {"errors", {{"subject", {"The subject must be at least 3 characters."}}}}});
    Ticket ticket;
    // Create always takes a fresh number. The first message is the customer's own text, stamped
    // with now().
    ticket.number = QStringLiteral("T-%1").arg(m_nextNumber++);
    ticket.subject = subject;
    ticket.messages.append({m_nextMessageId++, message, false, now()});
    // The prompt is copied when the ticket is made, so changing promptForNewTickets later leaves
    // existing tickets as they are.
    ticket.promptWhenClosed = promptForNewTickets;
    m_tickets.prepend(std::move(ticket));
    // The new ticket is at the front after prepend, and the answer gets 201 instead of 200.
    return detailAnswer(m_tickets.first(), 201);
}

StandInAnswer SupportServiceStandIn::onTicket(const RecordedRequest& request, Action action)
{
    if (!authorized(request))
        return unauthenticated();
    Ticket* found = find(request);
    if (!found)
        return notFound();
    return (this->*action)(*found, request);
}

StandInAnswer SupportServiceStandIn::show(Ticket& ticket, const RecordedRequest&)
{
    return detailAnswer(ticket);
}

StandInAnswer SupportServiceStandIn::reply(Ticket& ticket, const RecordedRequest& request)
{
    // Closure is checked before the message, so a closed ticket with an empty reply still gets
    // ticket_closed_cannot_reply.
    if (ticket.closed)
        return refusal(422, QStringLiteral("ticket_closed_cannot_reply"),
                       QStringLiteral("This ticket is closed."));
    const QString message = textMember(request.json(), "message").value_or(QString());
    if (message.trimmed().isEmpty())
        return refusal(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The message field is required."));
    ticket.messages.append({m_nextMessageId++, message, false, now()});
    // Whatever status a test gave the ticket, a customer reply sets it back to "open".
    ticket.status = QStringLiteral("open");
    return detailAnswer(ticket);
}

StandInAnswer SupportServiceStandIn::close(Ticket& ticket, const RecordedRequest&)
{
    if (ticket.closed)
        return refusal(409, QStringLiteral("ticket_already_closed"),
                       QStringLiteral("This ticket is already closed."));
    ticket.closed = true;
    ticket.status = QStringLiteral("closed");
    // A null promptWhenClosed keeps whatever reviewPrompt the ticket already had.
    if (!ticket.promptWhenClosed.is_null())
        ticket.reviewPrompt = ticket.promptWhenClosed;
    Ticket answered = ticket;
    // With closeGivesTime off, closedAt stays as it was, so the answer shows only a time a test
    // set beforehand.
    if (shapes.closeGivesTime)
        ticket.closedAt = answered.closedAt = now();
    return detailAnswer(answered);
}

StandInAnswer SupportServiceStandIn::review(Ticket& ticket, const RecordedRequest& request)
{
    // An open ticket is refused with 422 before the duplicate check, so a second review on an open
    // ticket also gets 422.
    if (!ticket.closed)
        return refusal(422, QStringLiteral("ticket_not_closed"),
                       QStringLiteral("Only closed tickets can be reviewed."));
    if (!ticket.review.is_null())
        return refusal(409, QStringLiteral("ticket_review_already_submitted"),
                       QStringLiteral("Feedback was already submitted."));
    // The body is stored as sent, without checking score or comment.
    ticket.review = request.json();
    // Marking the prompt submitted makes later reads of the ticket show the review as done; a
    // prompt that is not an object is left untouched.
    if (ticket.reviewPrompt.is_object())
        ticket.reviewPrompt["submitted"] = true;
    return detailAnswer(ticket);
}

} // namespace velmo::test
