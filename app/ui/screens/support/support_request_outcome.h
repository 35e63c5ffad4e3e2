#pragma once

#include "core/error_handling/user_facing_errors.h"
#include "core/services/support/support_api_exception.h"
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

// Why a support request failed, as the screens tell the user: the service's refusal with its
// code and message, or anything else, which shows the screen's own text.
struct SupportFailure {
    std::optional<QString> code;
    std::optional<QString> message;
    bool fromService = false;

    static SupportFailure of(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const SupportApiException& refused) {
            return {refused.errorCode(), refused.message(), true};
        } catch (...) {
            return {};
        }
    }

    QString text(const AppLocalizations& l10n, const QString& fallback) const
    {
        if (!fromService)
            return fallback;
        return UserFacingErrors::support(l10n, code, fallback, message);
    }
};

} // namespace velmo
