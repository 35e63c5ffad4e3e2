#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace velmo {

// A readable text for any exception: what() for standard exceptions, a fixed text otherwise.
QString describeException(const std::exception_ptr& error);

// The process-wide handler for failures that nobody awaits or catches: tasks started
// without waiting, stream listeners, slots and timers. The default prints to Qt's message
// handler; start-up installs ErrorHandler's, which converts and logs them.
using UncaughtErrorHandler = std::function<void(std::exception_ptr error, const QString& context)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(std::exception_ptr error, const QString& context);

// Runs a callback and reports what escapes it instead of letting it reach Qt's dispatch.
template <typename Callback>
void invokeGuarded(const QString& context, Callback&& callback) noexcept
{
    try {
        callback();
    } catch (...) {
        reportUncaughtError(std::current_exception(), context);
    }
}

} // namespace velmo
