#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace velmo {

// A failure of the desktop Google sign-in, as a short code the sign-in screen turns into a
// message: "missing_client_secret", "loopback_bind_failed", "browser_launch_failed",
// "callback_error", "callback_state_mismatch", "callback_timeout", "callback_missing_code",
// "token_exchange_failed" or "token_missing_id_token".
class GoogleDesktopOAuthException : public std::runtime_error {
public:
    explicit GoogleDesktopOAuthException(QString code,
                                         std::optional<QString> detail = std::nullopt);

    const QString& code() const { return m_code; }
    const std::optional<QString>& detail() const { return m_detail; }
    // "GoogleDesktopOAuthException(<code>: <detail>)", without ": <detail>" when there is none.
    QString toString() const;

private:
    QString m_code;
    std::optional<QString> m_detail;
};

} // namespace velmo
