#include "core/exceptions/app_exceptions.h"

#include "core/utils/uncaught_errors.h"

namespace velmo {

OriginalError OriginalError::from(std::exception_ptr exception)
{
    return OriginalError{exception, describeException(exception)};
}

AppException::AppException(QString message, std::optional<QString> code,
                           std::optional<OriginalError> originalError,
                           std::optional<QString> stackTrace)
    : m_message(std::move(message)),
      m_code(std::move(code)),
      m_originalError(std::move(originalError)),
      m_stackTrace(std::move(stackTrace))
{
}

QString AppException::technicalDetails() const
{
    QString details = "[" + className() + "]";
    if (m_code)
        details += " [" + *m_code + "]";
    details += " " + m_message;
    if (m_originalError)
        details += " | Original: " + m_originalError->text;
    return details + detailsSuffix();
}

const char* AppException::what() const noexcept
{
    try {
        m_what = technicalDetails().toStdString();
    } catch (...) {
        return "AppException";
    }
    return m_what.c_str();
}

TimeoutException::TimeoutException(QString message, std::optional<std::chrono::milliseconds> timeout,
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
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*m_timeout).count();
    return QStringLiteral(" | Timeout: %1s").arg(seconds);
}

QString ServiceException::userMessage() const
{
    return QStringLiteral("A required service is not available. Please restart the app.");
}

ServiceInitializationException::ServiceInitializationException(QString serviceName)
    : AppException(QStringLiteral("Service initialization timeout"), QStringLiteral("INIT_TIMEOUT")),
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

QString OperationAlreadyActiveException::userMessage() const
{
    return QStringLiteral("Operation already in progress. Please wait.");
}

QString OperationConflictException::userMessage() const
{
    return QStringLiteral("Another operation is in progress. Please wait and try again.");
}

}  // namespace velmo
