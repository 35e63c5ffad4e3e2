/*
 * Tests how support-ticket JSON is read into the summary, detail, message, last-message and
 * review-prompt models, with no HTTP involved. The cases show which alternate keys and payload
 * shapes are accepted, which defaults fill gaps, which wrongly typed fields throw FormatError and
 * which are ignored, how dates are read, and how a summary is derived from a detail.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/support/support_ticket_models.h"
#include "core/services/support/support_ticket_status_helper.h"
#include "core/services/support/support_tickets_api_service.h"

#include "platform/json.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using nlohmann::json;

QDateTime utc(int hour, int minute)
{
    // The date is fixed, so each check only varies the time of day.
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), Qt::UTC);
}

TEST(SupportTicketModels, ListsComeFromEachShapeTheServiceSends)
{
    const json row{{"ticket_number", "T-1"}, {"subject", "VPN drops"}};
    // A list can sit under "tickets" or "data", and a null "tickets" falls through to "data".
    // Entries that are not objects, like 5 and "x", are skipped, and a ticket with no status reads
    // as "open".
    const std::vector<json> payloads{json{{"tickets", json::array({row, 5, "x"})}},
                                     json{{"data", json::array({row})}},
                                     json{{"tickets", nullptr}, {"data", json::array({row})}}};
    for (const json& payload : payloads) {
        SCOPED_TRACE(payload.dump());
        const auto tickets = SupportTicketsApiService::readList(payload);
        ASSERT_EQ(tickets.size(), 1);
        EXPECT_EQ(tickets.at(0).ticketNumber, "T-1");
        EXPECT_EQ(tickets.at(0).status, "open");
    }
    // A "tickets" value that is an object instead of an array yields no tickets, as does an empty
    // payload.
    EXPECT_TRUE(SupportTicketsApiService::readList({{"tickets", {{"a", 1}}}}).isEmpty());
    EXPECT_TRUE(SupportTicketsApiService::readList(json::object()).isEmpty());
}

TEST(SupportTicketModels, TheThreadIsTheFirstNonEmptyListOrTheTicketItself)
{
    // An empty "messages" array is passed over for the next list, "replies". A reply's "message"
    // key becomes the body.
    const auto replies = SupportTicketDetail::fromJson(
        {{"messages", json::array()}, {"replies", {{{"id", 4}, {"message", "Try again"}}}}});
    ASSERT_EQ(replies.messages.size(), 1);
    EXPECT_EQ(replies.messages.at(0).body, "Try again");
    EXPECT_EQ(replies.messages.at(0).id, 4);

    // The ticket may be wrapped under "ticket". Its number is trimmed but its message body keeps
    // its spaces. With no thread list, the ticket's own message becomes a single message with id
    // 0, not from staff, timed at created_at.
    const auto wrapped =
        SupportTicketDetail::fromJson({{"ticket",
                                        {{"ticket_number", " T-9 "},
                                         {"message", "  It fails  "},
                                         {"created_at", "2026-03-14T09:05:00Z"}}}});
    EXPECT_EQ(wrapped.ticketNumber, "T-9");
    EXPECT_EQ(wrapped.messages,
              (QList<SupportTicketMessage>{{0, "  It fails  ", false, utc(9, 5)}}));

    // A blank top-level message does not produce a thread entry.
    EXPECT_TRUE(SupportTicketDetail::fromJson({{"message", "   "}}).messages.isEmpty());
    EXPECT_TRUE(SupportTicketDetail::fromJson(json::object()).messages.isEmpty());
}

TEST(SupportTicketModels, ClosedFlagFallsBackToTheStatus)
{
    struct Case {
        json ticket;
        bool closed;
    };
    // A real boolean under is_closed or isClosed overrides the status. A string "true" is ignored,
    // so the status decides: it is trimmed and compared without case, "resolved" and "done" count
    // as closed, and "open" and "in-progress" do not.
    const std::vector<Case> cases{
        {{{"is_closed", true}, {"status", "open"}}, true},
        {{{"isClosed", false}, {"status", "closed"}}, false},
        {{{"is_closed", "true"}, {"status", "open"}}, false},
        {{{"is_closed", "true"}, {"status", " Resolved "}}, true},
        {{{"status", "done"}}, true},
        {{{"status", "in-progress"}}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.ticket.dump());
        EXPECT_EQ(SupportTicketSummary::fromJson(row.ticket).isClosed, row.closed);
        EXPECT_EQ(SupportTicketDetail::fromJson(row.ticket).isClosed, row.closed);
    }
}

TEST(SupportTicketModels, TheStaffRuleReadsFlagsThenRoles)
{
    struct Case {
        json message;
        bool staff;
    };
    // Flags are read first: true, "yes" or a nonzero number mean staff. A readable false such as
    // "0" or " FALSE " decides the result even when a staff role is present. An unreadable flag
    // like "maybe" falls through to the role fields, where agent, admin and team count as staff
    // and owner and customer do not.
    const std::vector<Case> cases{
        {{{"is_staff", true}}, true},
        {{{"from_staff", "yes"}}, true},
        {{{"is_agent", 2}}, true},
        {{{"isAgent", "0"}, {"role", "agent"}}, false},
        {{{"is_staff", " FALSE "}}, false},
        {{{"role", " Agent "}}, true},
        {{{"is_staff", "maybe"}, {"sender_type", "admin"}}, true},
        {{{"author_role", "team"}}, true},
        {{{"role", "owner"}}, false},
        {{{"author_type", "customer"}}, false},
        {json::object(), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.message.dump());
        EXPECT_EQ(SupportTicketMessage::fromJson(row.message).fromStaff, row.staff);
        EXPECT_EQ(SupportTicketLastMessage::fromJson(row.message).fromStaff, row.staff);
    }
}

TEST(SupportTicketModels, AwaitingTheUserFollowsStatusAndLastAuthor)
{
    const json staffLast{{"body", "Please send logs"}, {"is_staff", true}};
    // A "processing" ticket whose last message is from staff is waiting on the user.
    const auto open =
        SupportTicketSummary::fromJson({{"status", "processing"}, {"last_message", staffLast}});
    EXPECT_TRUE(open.isAwaitingUserResponse());
    // Being closed overrides the staff-last rule.
    const auto closed = SupportTicketSummary::fromJson(
        {{"status", "processing"}, {"is_closed", true}, {"last_message", staffLast}});
    EXPECT_FALSE(closed.isAwaitingUserResponse());
    // A waiting-on-user status counts even though the last message is the user's own.
    const auto waiting = SupportTicketDetail::fromJson(
        {{"status", "Waiting-On-User"}, {"messages", {{{"body", "me"}}}}});
    EXPECT_TRUE(waiting.isAwaitingUserResponse());
    EXPECT_FALSE(SupportTicketDetail::fromJson({{"status", "open"}}).isAwaitingUserResponse());
    // normalize trims, lowercases and turns hyphens into underscores.
    EXPECT_EQ(SupportTicketStatusHelper::normalize(" Awaiting-User "), "awaiting_user");
}

TEST(SupportTicketModels, ReviewPromptsTakeDefaultsForWhatIsMissing)
{
    // Missing fields take defaults: a score range of 1 to 5 and no comment limit. A missing
    // prompt, or one that is not an object like "yes", gives the default prompt.
    const auto eligible = SupportTicketReviewPrompt::fromJson({{"eligible", true}});
    EXPECT_TRUE(eligible.eligible);
    EXPECT_EQ(eligible.scoreMin, 1);
    EXPECT_EQ(eligible.scoreMax, 5);
    EXPECT_EQ(eligible.commentMaxLength, std::nullopt);
    EXPECT_EQ(SupportTicketDetail::fromJson(json::object()).reviewPrompt,
              SupportTicketReviewPrompt{});
    EXPECT_EQ(SupportTicketReviewPrompt::fromJson("yes"), SupportTicketReviewPrompt{});

    // Keys are read in both camelCase and snake_case, and the prompt itself may sit under
    // "reviewPrompt" or "review_prompt".
    const auto full = SupportTicketDetail::fromJson({{"reviewPrompt",
                                                      {{"eligible", true},
                                                       {"submitted", false},
                                                       {"type", "csat"},
                                                       {"scoreMin", 0},
                                                       {"score_max", 10},
                                                       {"comment_max_length", 280},
                                                       {"submitPath", "/api/v2/reviews"}}}})
                          .reviewPrompt;
    EXPECT_EQ(full.type, "csat");
    EXPECT_EQ(full.scoreMin, 0);
    EXPECT_EQ(full.scoreMax, 10);
    EXPECT_EQ(full.commentMaxLength, 280);
    EXPECT_EQ(full.submitPath, "/api/v2/reviews");
}

TEST(SupportTicketModels, FieldsOfTheWrongKindFailTheRead)
{
    // Unlike the closed flag, these fields throw when their type is wrong: an id given as a string
    // or as a double, a non-boolean "eligible", a numeric subject, or a bad id inside a message
    // list.
    EXPECT_THROW(SupportTicketMessage::fromJson({{"id", "5"}}), FormatError);
    EXPECT_THROW(SupportTicketMessage::fromJson({{"id", 5.0}}), FormatError);
    EXPECT_THROW(SupportTicketDetail::fromJson({{"review_prompt", {{"eligible", "yes"}}}}),
                 FormatError);
    EXPECT_THROW(SupportTicketSummary::fromJson({{"subject", 5}}), FormatError);
    EXPECT_THROW(SupportTicketDetail::fromJson({{"messages", {{{"id", "x"}}}}}), FormatError);
}

TEST(SupportTicketModels, DatesAreReadAsIsoTextOrLeftOut)
{
    // With no updated_at, updatedAt falls back to created_at; a closed_at that cannot be parsed
    // becomes nullopt.
    const auto summary = SupportTicketSummary::fromJson(
        {{"created_at", "2026-03-14T09:05:00Z"}, {"closed_at", "yesterday"}});
    EXPECT_EQ(summary.updatedAt, utc(9, 5));
    EXPECT_EQ(summary.closedAt, std::nullopt);
    // The +01:00 offset is converted, so 10:00 becomes 09:00 UTC; the unreadable created_at does
    // not matter because updated_at is present.
    EXPECT_EQ(SupportTicketSummary::fromJson(
                  {{"updated_at", "2026-03-14T10:00:00+01:00"}, {"created_at", "x"}})
                  .updatedAt,
              utc(9, 0));
    // A number where a date should be gives nullopt, not an error.
    EXPECT_EQ(SupportTicketSummary::fromJson({{"updated_at", 17}}).updatedAt, std::nullopt);
}

TEST(SupportTicketModels, ASummaryOfADetailCarriesItsLatestState)
{
    SupportTicketDetail detail;
    detail.ticketNumber = "T-3";
    detail.subject = "Slow";
    detail.status = "awaiting_user";
    detail.messages = {{1, "Hi", false, utc(9, 0)}, {2, "Try Oslo", true, utc(9, 10)}};
    // The status is copied, updatedAt is the latest message time (09:10), and lastMessage takes
    // the id, body and staff flag of the final message.
    auto open = SupportTicketSummary::fromDetail(detail);
    EXPECT_EQ(open.status, "awaiting_user");
    EXPECT_EQ(open.updatedAt, utc(9, 10));
    EXPECT_EQ(open.lastMessage, (SupportTicketLastMessage{2, "Try Oslo", true}));

    // Once the ticket is closed, the status becomes "closed" and updatedAt moves to closedAt,
    // because 09:20 is later than the last message at 09:10.
    detail.isClosed = true;
    detail.closedAt = utc(9, 20);
    const auto closed = SupportTicketSummary::fromDetail(detail);
    EXPECT_EQ(closed.status, "closed");
    EXPECT_TRUE(closed.isClosed);
    EXPECT_EQ(closed.updatedAt, utc(9, 20));
    EXPECT_EQ(closed.closedAt, utc(9, 20));

    // With no messages and no dates, there is neither an update time nor a last message.
    const auto empty = SupportTicketSummary::fromDetail(SupportTicketDetail{});
    EXPECT_EQ(empty.updatedAt, std::nullopt);
    EXPECT_EQ(empty.lastMessage, std::nullopt);
}

} // namespace
} // namespace velmo
