#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmo {

class AccountAuthService;
class AppSessionIdentity;
class AuthService;
class DesktopOwnerTunnelBootstrap;
class PreferencesStore;
class PrivacyConsentStore;
class VpnAuthCoordinator;

// Whether the story onboarding was run to its end on this device.
class VelmoOnboardingStore {
public:
    static constexpr const char* completedKey = "velmo_story_onboarding_v1_completed";

    // Unreadable preferences read as not completed.
    static QCoro::Task<bool> isCompleted();
    static bool isCompleted(const PreferencesStore& store);
    // Throws PreferencesStoreError when the flag cannot be stored.
    static QCoro::Task<void> markCompleted();
};

enum class OnboardingEntryDestination {
    // The full story onboarding.
    story,
    // Only the privacy step.
    privacyOnly,
    // Onboarding is done: the second gate decides between home and sign-in.
    standardAuth,
};

class OnboardingEntryResolver {
public:
    // The notice is read first in every case.
    static QCoro::Task<OnboardingEntryDestination> resolve(bool signedIn);
    static QCoro::Task<OnboardingEntryDestination> resolve(bool signedIn,
                                                           const PrivacyConsentStore& consent);
};

// Where the home way leads: the home itself, or the privacy step while the notice was never
// shown.
enum class MainOrPrivacy { main, privacyStep };

// Lets a caller reach the home screen only after the privacy notice was shown.
class PrivacyConsentGate {
public:
    // The store the gate reads; the process-wide one unless a test put another in.
    static const PrivacyConsentStore& store();
    static void useStore(const PrivacyConsentStore* store);

    static QCoro::Task<bool> isCompleted();
    static QCoro::Task<MainOrPrivacy> mainOrPrivacy();
};

enum class EntryRoute { home, signIn };

// The ladder between home and sign-in once onboarding is done. A user who holds an account
// bearer always reaches home, even without a tunnel session: the home deals with that.
class DesktopEntryRouting {
public:
    struct Parts {
        AccountAuthService& account;
        AppSessionIdentity& identity;
        DesktopOwnerTunnelBootstrap& owner;
        VpnAuthCoordinator& coordinator;
    };

    // Over the process's services.
    static QCoro::Task<EntryRoute> resolveDestination(AuthService& tunnel);
    static QCoro::Task<EntryRoute> resolveDestination(AuthService& tunnel, Parts parts);
};

} // namespace velmo
