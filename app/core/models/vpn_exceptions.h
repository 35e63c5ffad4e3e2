#pragma once

#include <QString>

#include <stdexcept>

namespace velmo::vpn {

// A failure the VPN layer raises with a text meant for its callers. Distinct from the
// AppException member of the same name.
class VpnException : public std::runtime_error {
public:
    explicit VpnException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace velmo::vpn
