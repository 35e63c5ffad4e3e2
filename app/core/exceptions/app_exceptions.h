#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace velmo {

// The error an AppException converted or wraps, with its text as written at the time.
struct OriginalError {
    std::exception_ptr exception;
    QString text;

    static OriginalError from(std::exception_ptr exception);
};

// The root of every failure the application raises itself or converts from raw errors.
class AppException : public std::exception {
public:
    AppException(QString message, std::optional<QString> code,
                 std::optional<OriginalError> originalError = std::nullopt,
                 std::optional<QString> stackTrace = std::nullopt);

    const QString& message() const { return m_message; }
    const std::optional<QString>& code() const { return m_code; }
    const std::optional<OriginalError>& originalError() const { return m_originalError; }
    const std::optional<QString>& stackTrace() const { return m_stackTrace; }

    virtual QString className() const = 0;
    virtual QString userMessage() const = 0;
    QString technicalDetails() const;
    QString toString() const { return technicalDetails(); }

    // Writes the technical details as an error line under the category.
    void log(const QString& category) const;

    const char* what() const noexcept override;

protected:
    // What a kind appends to its technical details.
    virtual QString detailsSuffix() const { return {}; }

private:
    QString m_message;
    std::optional<QString> m_code;
    std::optional<OriginalError> m_originalError;
    std::optional<QString> m_stackTrace;
    mutable std::string m_what;
};

// A failure of no more specific kind.
class AppExceptionImpl : public AppException {
public:
    using AppException::AppException;
    QString className() const override { return QStringLiteral("AppExceptionImpl"); }
    QString userMessage() const override;
};

class NetworkException : public AppException {
public:
    using AppException::AppException;
};

// An HTTP request that the service answered with a failure.
class ApiException : public NetworkException {
public:
    explicit ApiException(QString message,
                          std::optional<OriginalError> originalError = std::nullopt,
                          std::optional<QString> stackTrace = std::nullopt);
    QString className() const override { return QStringLiteral("ApiException"); }
    QString userMessage() const override;
};

// No usable connection to the network or the service.
class ConnectivityException : public NetworkException {
public:
    using NetworkException::NetworkException;
    QString className() const override { return QStringLiteral("ConnectivityException"); }
    QString userMessage() const override;
};

class TimeoutException : public NetworkException {
public:
    explicit TimeoutException(QString message,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                              std::optional<QString> code = std::nullopt,
                              std::optional<OriginalError> originalError = std::nullopt,
                              std::optional<QString> stackTrace = std::nullopt);

    const std::optional<std::chrono::milliseconds>& timeout() const { return m_timeout; }
    QString className() const override { return QStringLiteral("TimeoutException"); }
    QString userMessage() const override;

protected:
    QString detailsSuffix() const override;

private:
    std::optional<std::chrono::milliseconds> m_timeout;
};

class AuthException : public AppException {
public:
    using AppException::AppException;
};

class AuthenticationException : public AuthException {
public:
    using AuthException::AuthException;
    QString className() const override { return QStringLiteral("AuthenticationException"); }
    QString userMessage() const override;
};

class VpnException : public AppException {
public:
    using AppException::AppException;
};

class VpnConnectionException : public VpnException {
public:
    using VpnException::VpnException;
    QString className() const override { return QStringLiteral("VpnConnectionException"); }
    QString userMessage() const override;
};

// Input that failed a check, naming the field and carrying the offending value.
class ValidationException : public AppException {
public:
    ValidationException(QString message, std::optional<QString> code, QString fieldName,
                        std::optional<QString> value = std::nullopt,
                        std::optional<OriginalError> originalError = std::nullopt,
                        std::optional<QString> stackTrace = std::nullopt);

    const QString& fieldName() const { return m_fieldName; }
    const std::optional<QString>& value() const { return m_value; }
    QString className() const override { return QStringLiteral("ValidationException"); }
    QString userMessage() const override;

protected:
    QString detailsSuffix() const override;

private:
    QString m_fieldName;
    std::optional<QString> m_value;
};

// A failed read, write or clean-up of one of the caches.
class CacheException : public AppException {
public:
    CacheException(QString message, std::optional<QString> code, std::optional<QString> operation,
                   std::optional<OriginalError> originalError = std::nullopt,
                   std::optional<QString> stackTrace = std::nullopt);

    const std::optional<QString>& operation() const { return m_operation; }
    QString className() const override { return QStringLiteral("CacheException"); }
    QString userMessage() const override;

protected:
    QString detailsSuffix() const override;

private:
    std::optional<QString> m_operation;
};

// A failure of the service registry.
class ServiceException : public AppException {
public:
    explicit ServiceException(QString message)
        : AppException(std::move(message), QStringLiteral("SERVICE_ERROR"))
    {
    }
    QString className() const override { return QStringLiteral("ServiceException"); }
    QString userMessage() const override;
};

// A managed service that did not start within its time limit.
class ServiceInitializationException : public AppException {
public:
    explicit ServiceInitializationException(QString serviceName);

    const QString& serviceName() const { return m_serviceName; }
    QString className() const override { return QStringLiteral("ServiceInitializationException"); }
    QString userMessage() const override;

protected:
    QString detailsSuffix() const override;

private:
    QString m_serviceName;
};

// An action asked for while the same action still runs.
class ActionAlreadyActiveException : public AppException {
public:
    ActionAlreadyActiveException(QString action, QString message);

    const QString& action() const { return m_action; }
    QString className() const override { return QStringLiteral("ActionAlreadyActiveException"); }
    QString userMessage() const override;

protected:
    QString detailsSuffix() const override;

private:
    QString m_action;
};

// An operation whose lock is already held.
class OperationAlreadyActiveException : public AppException {
public:
    explicit OperationAlreadyActiveException(QString message)
        : AppException(std::move(message), QStringLiteral("OPERATION_ALREADY_ACTIVE"))
    {
    }
    QString className() const override { return QStringLiteral("OperationAlreadyActiveException"); }
    QString userMessage() const override;
};

// An operation refused because a conflicting one holds its lock.
class OperationConflictException : public AppException {
public:
    explicit OperationConflictException(QString message)
        : AppException(std::move(message), QStringLiteral("OPERATION_CONFLICT"))
    {
    }
    QString className() const override { return QStringLiteral("OperationConflictException"); }
    QString userMessage() const override;
};

// The stack trace an AppException carries; none for anything else.
std::optional<QString> stackTraceOf(const std::exception_ptr& error);

} // namespace velmo
