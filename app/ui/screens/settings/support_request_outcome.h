#pragma once

#include "core/services/support/support_ticket_models.h"

#include <QCoroTask>

#include <exception>
#include <optional>

namespace velmo {

// What a support request ended with: the ticket the service answered, or the failure.
struct SupportRequestOutcome {
    std::optional<SupportTicketDetail> ticket;
    std::exception_ptr failure;
};

// Awaits `request` and keeps its failure instead of throwing it, so that the caller can look
// at its screen first and only then at the outcome.
inline QCoro::Task<SupportRequestOutcome> outcomeOf(QCoro::Task<SupportTicketDetail> request)
{
    SupportRequestOutcome outcome;
    try {
        outcome.ticket = co_await std::move(request);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace velmo
