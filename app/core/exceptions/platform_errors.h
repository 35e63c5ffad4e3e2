#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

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
        : std::invalid_argument(message.toStdString()),
          m_message(message),
          m_name(std::move(name)),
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

}  // namespace velmo
