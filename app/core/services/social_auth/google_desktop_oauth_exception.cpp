/*
 * Builds the exception's what() text and its toString() from one helper. Both read
 * "GoogleDesktopOAuthException(code: detail)", or "GoogleDesktopOAuthException(code)" without a
 * detail.
 */
#include "core/services/social_auth/google_desktop_oauth_exception.h"

namespace velmo {

namespace {

QString textOf(const QString& code, const std::optional<QString>& detail)
{
    QString text = QStringLiteral("GoogleDesktopOAuthException(") + code;
    if (detail)
        text += QStringLiteral(": ") + *detail;
    return text + QLatin1Char(')');
}

} // namespace

// The base is built first, from the parameters, before they are moved into the members.
GoogleDesktopOAuthException::GoogleDesktopOAuthException(QString code,
                                                         std::optional<QString> detail)
    : std::runtime_error(textOf(code, detail).toStdString()), m_code(std::move(code)),
      m_detail(std::move(detail))
{
}

QString GoogleDesktopOAuthException::toString() const
{
    return textOf(m_code, m_detail);
}

} // namespace velmo
