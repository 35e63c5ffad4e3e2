/*
 * Implements the application's exception hierarchy. AppException stores a message, an optional
 * code, an optional captured original error and an optional stack trace, and builds from them one
 * technical line that what() and log() both reuse. Each subclass supplies its own userMessage, the
 * text meant for end users. Some subclasses also add a detailsSuffix, such as a timeout, field or
 * service name, to the end of the technical line. stackTraceOf recovers the stored trace from an
 * exception_ptr.
 */
#include "core/exceptions/app_exceptions.h"

#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

// Describes the exception at once, so the text is ready even if the pointer is never rethrown.
OriginalError OriginalError::from(std::exception_ptr exception)
{
    return OriginalError{exception, describeException(exception)};
}

AppException::AppException(QString message, std::optional<QString> code,
                           std::optional<OriginalError> originalError,
                           std::optional<QString> stackTrace)
    : m_message(std::move(message)), m_code(std::move(code)),
      m_originalError(std::move(originalError)), m_stackTrace(std::move(stackTrace))
{
}

QString AppException::technicalDetails() const
{
    // Trace: with class name N, code "E1", message "bad" and original text "io", the result is
    // "[N] [E1] bad | Original: io", followed by the subclass's suffix.
    QString details = "[" + className() + "]";
    if (m_code)
        details += " [" + *m_code + "]";
    details += " " + m_message;
    if (m_originalError)
        details += " | Original: " + m_originalError->text;
    return details + detailsSuffix();
}

void AppException::log(const QString& category) const
{
    std::optional<QString> errorText;
    if (m_originalError)
        errorText = m_originalError->text;
    // The original error text and the stack trace are passed to the logger as separate arguments,
    // in addition to the full technical line.
    AppLogger::error(technicalDetails(), category, errorText, m_stackTrace);
}

const char* AppException::what() const noexcept
{
    // what() must not throw, and building the text allocates, so any failure returns a fixed
    // literal instead. The returned pointer refers to m_what, which the next call overwrites.
    try {
        m_what = technicalDetails().toStdString();
    } catch (...) {
        return "AppException";
    }
    return m_what.c_str();
}

QString AppExceptionImpl::userMessage() const
{
    return QStringLiteral("An unexpected error occurred. Please try again.");
}

ApiException::ApiException(QString message, std::optional<OriginalError> originalError,
                           std::optional<QString> stackTrace)
    : NetworkException(std::move(message), QStringLiteral("HTTP_ERROR"), std::move(originalError),
                       std::move(stackTrace))
{
}

QString ApiException::userMessage() const
{
    return QStringLiteral("The server could not complete the request. Please try again later.");
}

QString ConnectivityException::userMessage() const
{
    return QStringLiteral("Network connection failed. Please check your internet connection.");
}

TimeoutException::TimeoutException(QString message,
                                   std::optional<std::chrono::milliseconds> timeout,
                                   std::optional<QString> code,
                                   std::optional<OriginalError> originalError,
                                   std::optional<QString> stackTrace)
    : NetworkException(std::move(message), std::move(code), std::move(originalError),
                       std::move(stackTrace)),
      m_timeout(timeout)
{
}

QString TimeoutException::userMessage() const
{
    return QStringLiteral("Request timed out. Please try again.");
}

QString TimeoutException::detailsSuffix() const
{
    if (!m_timeout)
        return {};
    // Truncates to whole seconds: a 1500 ms timeout prints " | Timeout: 1s", and anything under a
    // second prints "0s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*m_timeout).count();
    return QStringLiteral(" | Timeout: %1s").arg(seconds);
}

QString AuthenticationException::userMessage() const
{
    return QStringLiteral("Authentication failed. Please check your credentials.");
}

QString VpnConnectionException::userMessage() const
{
    return QStringLiteral("Failed to connect to VPN server. Please try again.");
}

ValidationException::ValidationException(QString message, std::optional<QString> code,
                                         QString fieldName, std::optional<QString> value,
                                         std::optional<OriginalError> originalError,
                                         std::optional<QString> stackTrace)
    : AppException(std::move(message), std::move(code), std::move(originalError),
                   std::move(stackTrace)),
      m_fieldName(std::move(fieldName)), m_value(std::move(value))
{
}

QString ValidationException::userMessage() const
{
    // Shows the developer message to the user, unlike the fixed texts of the other subclasses in
    // this file.
    return "Invalid input: " + message();
}

QString ValidationException::detailsSuffix() const
{
    // The field name always appears, even when empty; the value appears only when present.
    QString suffix = " | Field: " + m_fieldName;
    if (m_value)
        suffix += " | Value: " + *m_value;
    return suffix;
}

CacheException::CacheException(QString message, std::optional<QString> code,
                               std::optional<QString> operation,
                               std::optional<OriginalError> originalError,
                               std::optional<QString> stackTrace)
    : AppException(std::move(message), std::move(code), std::move(originalError),
                   std::move(stackTrace)),
      m_operation(std::move(operation))
{
}

QString CacheException::userMessage() const
{
    return QStringLiteral("Cache operation failed. Data may not be up to date.");
}

QString CacheException::detailsSuffix() const
{
    return m_operation ? " | Operation: " + *m_operation : QString();
}

QString ServiceException::userMessage() const
{
    return QStringLiteral("A required service is not available. Please restart the app.");
}

// Message and code are fixed; only the service name varies, and it reaches technicalDetails
// through the suffix.
ServiceInitializationException::ServiceInitializationException(QString serviceName)
    : AppException(QStringLiteral("Service initialization timeout"),
                   QStringLiteral("INIT_TIMEOUT")),
      m_serviceName(std::move(serviceName))
{
}

QString ServiceInitializationException::userMessage() const
{
    return QStringLiteral("Service initialization failed. Please restart the app.");
}

QString ServiceInitializationException::detailsSuffix() const
{
    return " | Service: " + m_serviceName;
}

ActionAlreadyActiveException::ActionAlreadyActiveException(QString action, QString message)
    : AppException(std::move(message), std::nullopt), m_action(std::move(action))
{
}

QString ActionAlreadyActiveException::userMessage() const
{
    return QStringLiteral("Operation already in progress. Please wait.");
}

QString ActionAlreadyActiveException::detailsSuffix() const
{
    return " | Action: " + m_action;
}

QString OperationAlreadyActiveException::userMessage() const
{
    return QStringLiteral("Operation already in progress. Please wait.");
}

QString OperationConflictException::userMessage() const
{
    return QStringLiteral("Another operation is in progress. Please wait and try again.");
}

std::optional<QString> stackTraceOf(const std::exception_ptr& error)
{
    // Rethrowing is the only way to test an exception_ptr's type. Anything not derived from
    // AppException yields no trace.
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.stackTrace();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace velmo
