#pragma once

#include "core/error_handling/result.h"
#include "core/exceptions/app_exceptions.h"
#include "core/utils/await_safe_operation.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmo {

// Turns any raw failure into a member of the AppException family, runs operations so that
// their failure comes back as a Result, and installs the process-wide hooks for failures
// that nobody catches.
class ErrorHandler {
public:
    // The time-out reported for a raw time-out error, which does not say its limit.
    static constexpr std::chrono::seconds runtimeTimeout{45};

    static ErrorHandler& instance();

    // Routes failures of unawaited tasks, stream listeners and guarded callbacks, and
    // exceptions thrown out of Qt's event delivery, to the application log.
    static void initialize();

    // Runs the operation; its failure is converted with the context label, logged under the
    // category and returned. Never fails itself. The operation is copied before the first wait.
    template <typename Operation>
    requires AwaitSafeOperation<Operation>
    static auto safeExecute(Operation&& operation, QString category, QString contextLabel)
        -> QCoro::Task<Result<typename OperationTask<Operation>::value_type>>;

    // The failure as a member of the family: a member unchanged, anything else classified.
    static std::shared_ptr<const AppException> handleException(std::exception_ptr error,
                                                               const QString& contextLabel);

private:
    ErrorHandler() = default;

    // C++ exceptions carry no stack trace; the hooks hand in the place that reported the
    // error instead, so the developer log still says where it came from.
    static std::shared_ptr<const AppException> convert(std::exception_ptr error,
                                                       const QString& contextLabel,
                                                       std::optional<QString> stackTrace);
    static std::shared_ptr<const AppException>
    logFailure(std::exception_ptr error, const QString& category, const QString& contextLabel);
};

template <typename Operation>
requires AwaitSafeOperation<Operation>
auto ErrorHandler::safeExecute(Operation&& operation, QString category, QString contextLabel)
    -> QCoro::Task<Result<typename OperationTask<Operation>::value_type>>
{
    using T = typename OperationTask<Operation>::value_type;
    std::exception_ptr failure;
    try {
        // Its own copy: the caller's may be gone before the operation's task ends.
        std::remove_cvref_t<Operation> own = operation;
        if constexpr (std::is_void_v<T>) {
            co_await own();
            co_return Result<void>{nullptr, true};
        } else {
            // Awaited apart: g++ 12 frees the awaited value too early when the await sits
            // inside the braces.
            auto value = co_await own();
            co_return Result<T>{std::move(value), nullptr, true};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Result<T> result;
    result.error = logFailure(failure, category, contextLabel);
    co_return result;
}

} // namespace velmo
