/*
 * Reads support ticket JSON into the value types leniently: each field is looked up under
 * alternate keys, the first present non-null one wins, and missing fields take defaults. Summary
 * and detail share one reader for their common fields. A summary keeps the service's last message
 * and update time, while a detail builds its thread from the first non-empty message array.
 * fromDetail turns a loaded detail back into an inbox row, and both types decide awaiting-user
 * through the shared status rule.
 */
#include "core/services/support/support_ticket_models.h"

#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"
#include "core/services/support/support_ticket_status_helper.h"

#include "platform/json.h"

#include <initializer_list>

namespace velmo {

namespace {

// The first of `keys` that is present and not null.
const nlohmann::json* firstPresent(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys)
{
    // Keys are tried in the order given, so the snake_case key wins when both spellings carry a
    // value; a null under the first key lets the next one count.
    for (const char* key : keys) {
        const nlohmann::json* value = JsonFields::member(object, key);
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

std::optional<QString> textOf(const nlohmann::json& object, std::initializer_list<const char*> keys)
{
    const nlohmann::json* value = firstPresent(object, keys);
    if (!value)
        return std::nullopt;
    return JsonFields::textForm(*value);
}

std::optional<QDateTime> dateOf(const nlohmann::json& object,
                                std::initializer_list<const char*> keys)
{
    // The first non-null key decides even if its text does not parse; later keys are not tried
    // then.
    const std::optional<QString> text = textOf(object, keys);
    if (!text)
        return std::nullopt;
    return parseIsoDateTime(*text);
}

std::optional<qint64> integerOf(const nlohmann::json& object,
                                std::initializer_list<const char*> keys)
{
    // Unlike textOf, a key for which JsonFields::integer yields no value is passed over, so a
    // later key can still supply the number.
    for (const char* key : keys)
        if (const auto value = JsonFields::integer(object, key))
            return value;
    return std::nullopt;
}

std::optional<bool> flagValue(const nlohmann::json& flag)
{
    if (flag.is_boolean())
        return flag.get<bool>();
    // Any non-zero number counts as true, so 2 and 0.5 both read as true.
    if (flag.is_number())
        return flag.get<double>() != 0;
    // Strings are trimmed and lower-cased first: " Yes " reads true, while "maybe" gives no
    // answer.
    if (flag.is_string()) {
        const QString text = QString::fromStdString(flag.get<std::string>()).trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") ||
            text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") ||
            text == QLatin1String("no"))
            return false;
    }
    return std::nullopt;
}

bool isStaff(const nlohmann::json& object)
{
    // Only the first non-null flag key is consulted: with {"is_staff": "maybe", "is_agent": true}
    // the flag is unreadable, later flag keys are not tried, and the role decides.
    if (const nlohmann::json* flag =
            firstPresent(object, {"is_staff", "from_staff", "is_agent", "isAgent"}))
        if (const auto value = flagValue(*flag))
            return *value;
    const QString role = textOf(object, {"author_type", "sender_type", "author_role", "role"})
                             .value_or(QString())
                             .trimmed()
                             .toLower();
    // Roles must match whole after trimming and lower-casing: "Agent " is staff, "support_agent"
    // is not.
    for (const char* staff : {"staff", "agent", "support", "admin", "team"})
        if (role == QLatin1String(staff))
            return true;
    return false;
}

QString messageBody(const nlohmann::json& object)
{
    return textOf(object, {"body", "message"}).value_or(QString());
}

// The fields summary and detail read alike.
struct SharedTicketFields {
    QString ticketNumber;
    QString subject;
    QString status;
    bool isClosed = false;
    std::optional<QDateTime> closedAt;
    std::optional<SupportTicketLastMessage> lastMessage;
    SupportTicketReviewPrompt reviewPrompt;
};

bool isClosedOf(const nlohmann::json& object, const QString& status)
{
    const nlohmann::json* flag = firstPresent(object, {"is_closed", "isClosed"});
    // Only a boolean flag decides; a string such as "true" falls through to the status words, so a
    // status of "Resolved" still closes the ticket.
    if (flag && flag->is_boolean())
        return flag->get<bool>();
    const QString normalized = SupportTicketStatusHelper::normalize(status);
    return normalized == QLatin1String("closed") || normalized == QLatin1String("resolved") ||
           normalized == QLatin1String("done");
}

SharedTicketFields sharedFields(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a support ticket");
    SharedTicketFields fields;
    // A missing or null status reads as "open", matching the struct defaults.
    fields.status = textOf(object, {"status"}).value_or(QStringLiteral("open"));
    const nlohmann::json* last = firstPresent(object, {"last_message", "lastMessage"});
    if (last && last->is_object())
        fields.lastMessage = SupportTicketLastMessage::fromJson(*last);
    fields.ticketNumber =
        textOf(object, {"ticket_number", "ticketNumber"}).value_or(QString()).trimmed();
    fields.subject = JsonFields::text(object, "subject").value_or(QString());
    fields.isClosed = isClosedOf(object, fields.status);
    fields.closedAt = dateOf(object, {"closed_at", "closedAt"});
    const nlohmann::json* prompt = firstPresent(object, {"review_prompt", "reviewPrompt"});
    // A null prompt is skipped by firstPresent, and a non-object one gives the default prompt, so
    // both leave the ticket not eligible.
    fields.reviewPrompt =
        prompt ? SupportTicketReviewPrompt::fromJson(*prompt) : SupportTicketReviewPrompt{};
    return fields;
}

QList<SupportTicketMessage> threadOf(const nlohmann::json& ticket)
{
    // The first of these keys whose array holds at least one object wins; an empty array, or one
    // of only non-objects, lets the next key be tried.
    for (const char* key : {"messages", "replies", "comments"}) {
        const nlohmann::json* list = JsonFields::member(ticket, key);
        if (!list || !list->is_array())
            continue;
        QList<SupportTicketMessage> messages;
        for (const auto& element : *list)
            if (element.is_object())
                messages.append(SupportTicketMessage::fromJson(element));
        if (!messages.isEmpty())
            return messages;
    }
    // A ticket without a thread stands for its own first message.
    const QString text = textOf(ticket, {"message", "body"}).value_or(QString());
    // Blank text gives an empty thread rather than a message with no body.
    if (text.trimmed().isEmpty())
        return {};
    SupportTicketMessage only;
    only.body = text;
    only.createdAt = dateOf(ticket, {"created_at"});
    return {only};
}

} // namespace

SupportTicketLastMessage SupportTicketLastMessage::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a support message");
    return {JsonFields::integer(object, "id").value_or(0), messageBody(object), isStaff(object)};
}

SupportTicketMessage SupportTicketMessage::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a support message");
    return {JsonFields::integer(object, "id").value_or(0), messageBody(object), isStaff(object),
            dateOf(object, {"created_at"})};
}

SupportTicketReviewPrompt SupportTicketReviewPrompt::fromJson(const nlohmann::json& value)
{
    SupportTicketReviewPrompt prompt;
    if (!value.is_object())
        return prompt;
    prompt.eligible = JsonFields::boolean(value, "eligible").value_or(false);
    prompt.submitted = JsonFields::boolean(value, "submitted").value_or(false);
    prompt.type = textOf(value, {"type"});
    // Scores default to the range 1 to 5 when the prompt leaves them out.
    prompt.scoreMin = integerOf(value, {"score_min", "scoreMin"}).value_or(1);
    prompt.scoreMax = integerOf(value, {"score_max", "scoreMax"}).value_or(5);
    prompt.commentMaxLength = integerOf(value, {"comment_max_length", "commentMaxLength"});
    prompt.submitPath = textOf(value, {"submit_path", "submitPath"});
    return prompt;
}

SupportTicketDetail SupportTicketDetail::fromJson(const nlohmann::json& payload)
{
    JsonFields::requireObject(payload, "a support ticket answer");
    const nlohmann::json* inner = JsonFields::member(payload, "ticket");
    // {"ticket": {...}} is unwrapped; a "ticket" that is not an object leaves the whole payload as
    // the ticket.
    const nlohmann::json& ticket = inner && inner->is_object() ? *inner : payload;
    SharedTicketFields fields = sharedFields(ticket);
    SupportTicketDetail detail;
    detail.ticketNumber = std::move(fields.ticketNumber);
    detail.subject = std::move(fields.subject);
    detail.status = std::move(fields.status);
    detail.isClosed = fields.isClosed;
    detail.closedAt = fields.closedAt;
    // The shared last message is not used here; the thread comes from threadOf instead.
    detail.messages = threadOf(ticket);
    detail.reviewPrompt = std::move(fields.reviewPrompt);
    return detail;
}

bool SupportTicketDetail::isAwaitingUserResponse() const
{
    // Staff wrote last when the final message in received order is from staff; an empty thread
    // counts as not.
    const bool staffLast = !messages.isEmpty() && messages.last().fromStaff;
    return SupportTicketStatusHelper::isAwaitingUserResponse(isClosed, staffLast, status);
}

SupportTicketSummary SupportTicketSummary::fromJson(const nlohmann::json& object)
{
    SharedTicketFields fields = sharedFields(object);
    SupportTicketSummary summary;
    summary.ticketNumber = std::move(fields.ticketNumber);
    summary.subject = std::move(fields.subject);
    summary.status = std::move(fields.status);
    // The update time falls back to the creation time when updated_at is missing or null.
    summary.updatedAt = dateOf(object, {"updated_at", "created_at"});
    summary.isClosed = fields.isClosed;
    summary.closedAt = fields.closedAt;
    summary.lastMessage = std::move(fields.lastMessage);
    return summary;
}

SupportTicketSummary SupportTicketSummary::fromDetail(const SupportTicketDetail& detail)
{
    SupportTicketSummary summary;
    summary.ticketNumber = detail.ticketNumber;
    summary.subject = detail.subject;
    // A closed detail always reports "closed", whatever status text the service sent, such as
    // "resolved".
    summary.status = detail.isClosed ? QStringLiteral("closed") : detail.status;
    summary.isClosed = detail.isClosed;
    summary.closedAt = detail.closedAt;
    // Update time is closedAt when set, else the last message's createdAt, which may itself be
    // none; with no messages it stays none.
    if (detail.closedAt)
        summary.updatedAt = detail.closedAt;
    else if (!detail.messages.isEmpty())
        summary.updatedAt = detail.messages.last().createdAt;
    if (!detail.messages.isEmpty()) {
        const SupportTicketMessage& last = detail.messages.last();
        summary.lastMessage = SupportTicketLastMessage{last.id, last.body, last.fromStaff};
    }
    return summary;
}

bool SupportTicketSummary::isAwaitingUserResponse() const
{
    return SupportTicketStatusHelper::isAwaitingUserResponse(
        isClosed, lastMessage && lastMessage->fromStaff, status);
}

} // namespace velmo
