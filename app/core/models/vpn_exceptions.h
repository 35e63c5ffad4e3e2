#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace velmo::vpn {

// The failures the VPN layer raises with a text meant for its callers. Distinct from the
// AppException members of the same names. `what` gives the text form.

class VpnException : public std::runtime_error {
public:
    explicit VpnException(const QString& message);
    const QString& message() const { return m_message; }
    QString toString() const;

    // The message without the "VpnException:" and "VPN connect failed:" wrappings that
    // repeated failures add: from a VpnException its message, from anything else its text.
    static QString rootMessage(const std::exception_ptr& error);
    static QString rootMessage(const QString& text);
    // A connect failure with exactly one "VPN connect failed:" prefix.
    static VpnException connectFailed(const std::exception_ptr& error);
    static VpnException connectFailed(const QString& text);

private:
    QString m_message;
};

// A second request for an action whose lock is held, e.g. "connect_vpn".
class ActionAlreadyActiveException : public std::runtime_error {
public:
    ActionAlreadyActiveException(const QString& message, const QString& action);
    const QString& message() const { return m_message; }
    const QString& action() const { return m_action; }
    QString toString() const;

private:
    QString m_message;
    QString m_action;
};

// The service refused the partner profile of a server. The home screen knows it by the
// words "partner_access_denied" in the text form.
class PartnerAccessDeniedException : public std::runtime_error {
public:
    explicit PartnerAccessDeniedException(const QString& serverId);
    const QString& serverId() const { return m_serverId; }
    QString toString() const;

private:
    QString m_serverId;
};

class PartnerCredentialsUnavailableException : public std::runtime_error {
public:
    explicit PartnerCredentialsUnavailableException(const QString& message);
    const QString& message() const { return m_message; }
    QString toString() const;

private:
    QString m_message;
};

} // namespace velmo::vpn
