/*
 * Checks the resolver's static helpers. It covers how profile text is sorted into an auth mode
 * label, whether a profile needs a client user name and password, when inline auth takes over, and
 * when resolve hands back partner credentials. Each check is a plain call on strings, so no
 * fixture is needed.
 */
#include "core/services/vpn/vpn_connect_credential_resolver.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Resolver = VpnConnectCredentialResolver;

TEST(VpnConnectCredentialResolver, TellsHowAProfileSignsIn)
{
    // Each pair is profile text and its expected label. CRLF endings, leading spaces and a
    // trailing path still match the directive, and a block or [[inline]] marks it inline. A
    // leading "#" or ";", or a longer directive name, leaves it unmatched, so only a cert or key
    // block can give a known mode.
    const std::vector<std::pair<QString, QString>> cases = {
        {"client\r\nauth-user-pass\r\n", "auth_user_pass_requires_client_password"},
        {"client\n  auth-user-pass /etc/creds  \n", "auth_user_pass_requires_client_password"},
        {"client\nauth-user-pass\n<auth-user-pass>\nu\np\n</auth-user-pass>\n",
         "inline_auth_user_pass"},
        {"client\nauth-user-pass [[inline]]\n", "inline_auth_user_pass"},
        {"client\n# auth-user-pass\n<cert>\nx\n</cert>\n", "cert_or_key_auth"},
        {"client\n#auth-user-pass\n", "unknown"},
        {"client\nauth-user-pass-verify script\n", "unknown"},
        {"client\n; auth-user-pass\n", "unknown"},
        {"client\n<key>\nx\n</key>\n", "cert_or_key_auth"},
    };
    // Streaming the profile into the failure message shows which case failed.
    for (const auto& [profile, mode] : cases)
        EXPECT_EQ(Resolver::describeConfigAuthMode(profile), mode) << profile.toStdString();

    // A profile with an inline block still counts as needing a user name and password.
    EXPECT_TRUE(Resolver::requiresClientUserPass("auth-user-pass\n<auth-user-pass>\n"));
    EXPECT_FALSE(Resolver::requiresClientUserPass("<cert>\n"));
    const QString inlineProfile = QStringLiteral("auth-user-pass\n<auth-user-pass>\n");
    // Inline auth is deferred to only while the password argument is empty.
    EXPECT_TRUE(Resolver::shouldDeferToInlineAuth(inlineProfile, QString()));
    EXPECT_FALSE(Resolver::shouldDeferToInlineAuth(inlineProfile, QStringLiteral("pw")));
}

TEST(VpnConnectCredentialResolver, GivesPartnerCredentialsOnlyWhenBothAreThere)
{
    const QString alias = QStringLiteral("de-fra-1");
    EXPECT_EQ(Resolver::resolve(QStringLiteral("USER_PASS "), QStringLiteral(" pw "),
                                QStringLiteral("  name "), alias, std::nullopt),
              std::make_pair(QStringLiteral("name"), QStringLiteral(" pw ")))
        << "the user name is trimmed, the password never";
    // A missing password empties both values rather than returning the name alone.
    EXPECT_EQ(Resolver::resolve(QStringLiteral("user_pass"), QString(), QStringLiteral("name"),
                                alias, std::nullopt),
              std::make_pair(QString(), QString()));
    // Setting the last argument does not stop the credentials from passing.
    EXPECT_EQ(Resolver::resolve(QStringLiteral("user_pass"), QStringLiteral("pw"),
                                QStringLiteral("name"), alias, QStringLiteral("partner")),
              std::make_pair(QStringLiteral("name"), QStringLiteral("pw")));
    EXPECT_EQ(Resolver::resolve(std::nullopt, QStringLiteral("pw"), QStringLiteral("name"), alias,
                                std::nullopt),
              std::make_pair(QString(), QString()))
        << "a row of the service's own never takes credentials from here";
}

} // namespace
} // namespace velmo
