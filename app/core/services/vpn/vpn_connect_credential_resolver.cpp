/*
 * Decides how a profile signs in by scanning only its non-blank, non-comment lines, and picks a
 * partner row's credentials. resolve first checks the row with PartnerCatalog, then the fields;
 * requiresClientUserPass and shouldDeferToInlineAuth both build on describeConfigAuthMode.
 */
#include "core/services/vpn/vpn_connect_credential_resolver.h"

#include "core/utils/partner_catalog.h"

#include <QRegularExpression>
#include <QStringList>

namespace velmo {

std::pair<QString, QString> VpnConnectCredentialResolver::resolve(
    const std::optional<QString>& authMode, const std::optional<QString>& password,
    const std::optional<QString>& username, const std::optional<QString>& alias,
    const std::optional<QString>& source)
{
    // A non-partner row gets two empty texts whatever credentials it carries; an absent alias is
    // checked as the empty text.
    if (!PartnerCatalog::isPartnerRow(alias.value_or(QString()), source, authMode))
        return {};
    const QString user = username.value_or(QString()).trimmed();
    const QString pass = password.value_or(QString());
    // Example: user name "  bob " and password "x" give {"bob", "x"}, but a password of only
    // spaces passes as it is.
    if (user.isEmpty() || pass.isEmpty())
        return {};
    return {user, pass};
}

QString VpnConnectCredentialResolver::describeConfigAuthMode(const QString& profile)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    static const QRegularExpression clientPassword(QStringLiteral("(^|\n)auth-user-pass(\\s|$)"));
    QStringList kept;
    // Dropping '#' lines keeps a commented-out auth-user-pass from counting; lower-casing lets
    // keywords match in any case.
    for (const QString& raw : profile.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            kept << line;
    }
    const QString text = kept.join('\n').toLower();
    // Checked first, so auth-user-pass with an inline marker or block is reported as inline even
    // when the directive also stands on its own line.
    if (text.contains(QStringLiteral("auth-user-pass")) &&
        (text.contains(QStringLiteral("[[inline]]")) ||
         text.contains(QStringLiteral("<auth-user-pass>"))))
        return inlineAuthUserPass;
    // The directive must begin a line and be followed by whitespace or the end of the text.
    if (clientPassword.match(text).hasMatch())
        return authUserPassRequiresClientPassword;
    // Reached only when no auth-user-pass directive matched above.
    if (text.contains(QStringLiteral("<cert>")) || text.contains(QStringLiteral("<key>")))
        return certOrKeyAuth;
    return unknownAuth;
}

bool VpnConnectCredentialResolver::requiresClientUserPass(const QString& profile)
{
    const QString mode = describeConfigAuthMode(profile);
    // Both the inline and the client-password modes count as needing a user name and password.
    return mode == authUserPassRequiresClientPassword || mode == inlineAuthUserPass;
}

bool VpnConnectCredentialResolver::shouldDeferToInlineAuth(const QString& profile,
                                                           const QString& password)
{
    return describeConfigAuthMode(profile) == inlineAuthUserPass && password.isEmpty();
}

} // namespace velmo
