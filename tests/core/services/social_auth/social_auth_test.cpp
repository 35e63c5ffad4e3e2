/*
 * Unit tests for the small, network-free parts of social sign-in. They cover the
 * password-collision check, the path plan, entry-source names, the registry's list of sources, the
 * Google token source's sign-out and the status parsing of its error messages, and the text of the
 * desktop OAuth exception.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/social_auth_provider.h"
#include "core/services/social_auth/google_desktop_oauth_exception.h"
#include "core/services/social_auth/google_social_auth_token_source.h"
#include "core/services/social_auth/social_auth_path_policy.h"
#include "core/services/social_auth/social_auth_registry.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(SocialAuthPathPolicy, OnlyThePasswordCollisionCodeInAnySpellingIsAConflict)
{
    // The check trims the code and ignores case, but the whole code must match; a blank or absent
    // code is not a conflict.
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {QString("account_exists_use_password"), true},
        {QString("  Account_Exists_USE_password \t"), true},
        {QString("account_exists"), false},
        {QString("account_exists_use_password_x"), false},
        {QString("   "), false},
        {std::nullopt, false},
    };
    for (const auto& [code, conflict] : cases) {
        SCOPED_TRACE(code.value_or("<none>").toStdString());
        EXPECT_EQ(SocialAuthPathPolicy::isPasswordCollisionConflict(code), conflict);
    }
}

TEST(SocialAuthPathPolicy, EverySignInStartsAsABareLogin)
{
    // The plan starts as a bare login whether or not an email is supplied.
    EXPECT_EQ(SocialAuthPathPolicy::plan(std::nullopt).initialPath,
              SocialAuthInitialPath::bareLogin);
    EXPECT_EQ(SocialAuthPathPolicy::plan(QString("ann@example.com")).initialPath,
              SocialAuthInitialPath::bareLogin);
}

TEST(SocialAuthProvider, TheEntrySourceNamesTheContextThenTheProvider)
{
    EXPECT_EQ(entrySourceSuffix(SocialAuthProvider::google, SocialAuthEntryContext::signIn),
              "login_google");
    EXPECT_EQ(entrySourceSuffix(SocialAuthProvider::google, SocialAuthEntryContext::signUp),
              "signup_google");
}

TEST(SocialAuthRegistry, TheGoogleSourceIsOfferedInAListOfTheCallersOwn)
{
    // The registry offers exactly one source, and it is the Google singleton.
    auto sources = SocialAuthRegistry::supportedSources();
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0], &GoogleSocialAuthTokenSource::instance());

    // Clearing the list returned by the first call leaves the next call with one entry, so each
    // call gives back its own list.
    sources.clear();
    EXPECT_EQ(SocialAuthRegistry::supportedSources().size(), 1);
}

TEST(GoogleSocialAuthTokenSource, SigningOutHasNothingToForgetAndEndsAtOnce)
{
    // No event loop runs here, so the task being complete right after launch shows that signOut
    // finishes without suspending.
    auto signOut = test::launch(GoogleSocialAuthTokenSource::instance().signOut());
    EXPECT_TRUE(signOut.isCompleted());
}

TEST(GoogleSocialAuthTokenSource, TheApiExceptionStatusIsReadFromThePlatformMessage)
{
    // The number after "ApiException:" is read whether or not spaces follow the colon. Text that
    // is not a number, a value too large for an int such as 99999999999999, a message without the
    // marker, or no message at all each give nullopt.
    const std::vector<std::pair<std::optional<QString>, std::optional<int>>> cases{
        {QString("PlatformException(sign_in_failed, ApiException: 10: , null)"), 10},
        {QString("ApiException:12501"), 12501},
        {QString("ApiException: none"), std::nullopt},
        {QString("ApiException: 99999999999999"), std::nullopt},
        {QString("network error"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [message, status] : cases) {
        SCOPED_TRACE(message.value_or("<none>").toStdString());
        EXPECT_EQ(GoogleSocialAuthTokenSource::extractGoogleApiExceptionStatus(
                      PlatformChannelError("sign_in_failed", message)),
                  status);
    }
}

TEST(GoogleDesktopOAuthException, ItsTextCarriesTheCodeAndAnyDetail)
{
    // Without a detail the text is the code in parentheses; a detail is appended after ": ", and
    // what() returns the same text.
    EXPECT_EQ(GoogleDesktopOAuthException("callback_timeout").toString(),
              "GoogleDesktopOAuthException(callback_timeout)");
    const GoogleDesktopOAuthException withDetail("token_exchange_failed", QString("HTTP 400"));
    EXPECT_EQ(withDetail.toString(),
              "GoogleDesktopOAuthException(token_exchange_failed: HTTP 400)");
    EXPECT_STREQ(withDetail.what(), "GoogleDesktopOAuthException(token_exchange_failed: HTTP 400)");
}

} // namespace
} // namespace velmo
