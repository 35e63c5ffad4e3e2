#pragma once

#include <QString>

namespace velmo {

// The social identity providers the client offers.
enum class SocialAuthProvider { google };

// Where a social sign-in started.
enum class SocialAuthEntryContext { signIn, signUp };

// The provider's name as the service and the analytics know it: "google".
QString socialAuthProviderName(SocialAuthProvider provider);

// What a successful sign-in records as its entry: "login_google" or "signup_google".
QString entrySourceSuffix(SocialAuthProvider provider, SocialAuthEntryContext context);

} // namespace velmo
