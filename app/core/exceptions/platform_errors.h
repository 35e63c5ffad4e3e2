#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

class QAbstractSocket;
class QNetworkReply;

namespace velmo {

// An operation called while its object is in the wrong state.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message)
        : std::logic_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// An invalid argument, optionally naming the argument and carrying its value.
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const QString& message, std::optional<QString> name = std::nullopt,
                           std::optional<QString> invalidValue = std::nullopt)
        : std::invalid_argument(message.toStdString()), m_message(message), m_name(std::move(name)),
          m_invalidValue(std::move(invalidValue))
    {
    }
    const QString& message() const { return m_message; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& invalidValue() const { return m_invalidValue; }

private:
    QString m_message;
    std::optional<QString> m_name;
    std::optional<QString> m_invalidValue;
};

// Text, JSON or other data that could not be parsed.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// An awaited operation that ran past its time limit, for waits that have no failure of their
// own to report. Waits that know their meaning raise a TimeoutException instead.
class RuntimeTimeoutError : public std::runtime_error {
public:
    explicit RuntimeTimeoutError(const QString& message = QStringLiteral("Operation timed out"))
        : std::runtime_error(message.toStdString())
    {
    }
};

// A transport failure of a socket or a network request, with Qt's text for it.
class SocketError : public std::runtime_error {
public:
    explicit SocketError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    static SocketError fromSocket(const QAbstractSocket& socket);
    static SocketError fromReply(const QNetworkReply& reply);

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A failure answered by a platform method channel: a code, and optionally a message and details.
class PlatformChannelError : public std::runtime_error {
public:
    explicit PlatformChannelError(QString code, std::optional<QString> message = std::nullopt,
                                  QVariant details = {});

    const QString& code() const { return m_code; }
    const std::optional<QString>& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    std::optional<QString> m_message;
    QVariant m_details;
};

} // namespace velmo
