#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The values the support screens pass around, read leniently from the service's answers:
// most fields under a snake_case key or its camelCase alternate, with defaults for what is
// missing. A field of the wrong JSON kind (a non-integer "id", a non-boolean "eligible", a
// non-text "subject") fails the read with FormatError.

// The last message of a ticket as the inbox shows it; it carries no time.
struct SupportTicketLastMessage {
    qint64 id = 0;
    QString body;
    bool fromStaff = false;

    static SupportTicketLastMessage fromJson(const nlohmann::json& object);
    friend bool operator==(const SupportTicketLastMessage&,
                           const SupportTicketLastMessage&) = default;
};

struct SupportTicketMessage {
    qint64 id = 0;
    QString body;
    bool fromStaff = false;
    std::optional<QDateTime> createdAt;

    static SupportTicketMessage fromJson(const nlohmann::json& object);
    friend bool operator==(const SupportTicketMessage&, const SupportTicketMessage&) = default;
};

// The service's invitation to rate a closed ticket.
struct SupportTicketReviewPrompt {
    bool eligible = false;
    bool submitted = false;
    // Carried, not interpreted.
    std::optional<QString> type;
    qint64 scoreMin = 1;
    qint64 scoreMax = 5;
    // None: no limit.
    std::optional<qint64> commentMaxLength;
    // None: the default review path.
    std::optional<QString> submitPath;

    // Anything but an object gives the default prompt (not eligible, scores 1 to 5).
    static SupportTicketReviewPrompt fromJson(const nlohmann::json& value);
    friend bool operator==(const SupportTicketReviewPrompt&,
                           const SupportTicketReviewPrompt&) = default;
};

// One ticket with its thread.
struct SupportTicketDetail {
    QString ticketNumber;
    QString subject;
    QString status = QStringLiteral("open");
    bool isClosed = false;
    std::optional<QDateTime> closedAt;
    // In the order received, shown top to bottom.
    QList<SupportTicketMessage> messages;
    SupportTicketReviewPrompt reviewPrompt;

    // A payload with a "ticket" object is read from that object.
    static SupportTicketDetail fromJson(const nlohmann::json& payload);
    bool isAwaitingUserResponse() const;
    friend bool operator==(const SupportTicketDetail&, const SupportTicketDetail&) = default;
};

// One row of the inbox.
struct SupportTicketSummary {
    QString ticketNumber;
    QString subject;
    QString status = QStringLiteral("open");
    std::optional<QDateTime> updatedAt;
    bool isClosed = false;
    std::optional<QDateTime> closedAt;
    std::optional<SupportTicketLastMessage> lastMessage;

    static SupportTicketSummary fromJson(const nlohmann::json& object);
    // What a ticket screen hands back to the inbox: status "closed" when closed, the closed
    // time or else the last message's time as the update time.
    static SupportTicketSummary fromDetail(const SupportTicketDetail& detail);
    bool isAwaitingUserResponse() const;
    friend bool operator==(const SupportTicketSummary&, const SupportTicketSummary&) = default;
};

} // namespace velmo
