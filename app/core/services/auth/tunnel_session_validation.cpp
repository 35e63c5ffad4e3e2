/*
 * Judges a tunnel session's validity against the given clock, using its config token's expiry or,
 * when it has no token, its expiry texts.
 */
#include "core/services/auth/tunnel_session_validation.h"

namespace velmo {

namespace {

bool isBlankExpiry(const QString& text)
{
    // The text "null" in any letter case counts as absent, so "NULL" falls through to the user's
    // expiry.
    return text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool TunnelSessionValidation::isValid(const AuthData& session, const Clock& clock)
{
    if (session.configToken && !session.configToken->isEmpty())
        return !session.configTokenExpiresAt || clock.now() < *session.configTokenExpiresAt;
    const auto expiry = parseExpiry(session);
    if (!expiry)
        return session.user.isActive;
    return clock.now() < *expiry;
}

std::optional<QDateTime> TunnelSessionValidation::parseExpiry(const AuthData& session)
{
    // Both texts are trimmed first, so a whitespace-only text counts as blank.
    for (const QString& text : {session.expiresAt.trimmed(), session.user.expiresAt.trimmed()}) {
        if (!isBlankExpiry(text))
            return parseIsoDateTime(text);
    }
    return std::nullopt;
}

std::optional<QDateTime> TunnelSessionValidation::expiresAt(const AuthData& session)
{
    if (session.configTokenExpiresAt)
        return session.configTokenExpiresAt;
    return parseExpiry(session);
}

} // namespace velmo
