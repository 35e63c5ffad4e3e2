#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The first step of a social sign-in.
enum class SocialAuthInitialPath {
    // A plain social sign-in of the account.
    bareLogin,
};

// How one social sign-in proceeds.
struct SocialAuthPathPlan {
    SocialAuthInitialPath initialPath = SocialAuthInitialPath::bareLogin;

    friend bool operator==(const SocialAuthPathPlan&, const SocialAuthPathPlan&) = default;
};

// Chooses how a social sign-in proceeds and reads the error codes it may end with.
class SocialAuthPathPolicy {
public:
    // The plan of a new social sign-in, given the e-mail of the account stored on this device;
    // every sign-in starts as a plain one.
    static SocialAuthPathPlan plan(const std::optional<QString>& storedEmail);
    // The e-mail belongs to an account that signs in with a password.
    static bool isPasswordCollisionConflict(const std::optional<QString>& errorCode);
};

} // namespace velmo
