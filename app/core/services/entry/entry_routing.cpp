/*
 * Reads the onboarding and privacy flags and walks the ladder that picks home or sign-in at start.
 * The resolver sends signed-out users whose story is unfinished to the story, and everyone else to
 * the privacy step until the notice was shown. DesktopEntryRouting tries these steps in order
 * before deciding: a valid tunnel session, a signed-in identity, the owner tunnel under billing
 * auth, and stored credentials.
 */
#include "core/services/entry/entry_routing.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

// A process-wide pointer set through useStore, where null means the shared PrivacyConsentStore. It
// is not owned, so a store passed in must outlive its use.
const PrivacyConsentStore*& storeOverride()
{
    static const PrivacyConsentStore* store = nullptr;
    return store;
}

} // namespace

// A missing key or any thrown error reads as not completed.
bool VelmoOnboardingStore::isCompleted(const PreferencesStore& store)
{
    try {
        return store.getBool(QString::fromLatin1(completedKey)).value_or(false);
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> VelmoOnboardingStore::isCompleted()
{
    bool completed = false;
    try {
        const std::shared_ptr<PreferencesStore> store = PreferencesStore::shared();
        // A null shared store also reads as not completed.
        completed = store && isCompleted(*store);
    } catch (...) {
        completed = false;
    }
    co_return completed;
}

QCoro::Task<void> VelmoOnboardingStore::markCompleted()
{
    // Unlike isCompleted, this catches no errors, so they reach the caller.
    PreferencesStore::shared()->setBool(QString::fromLatin1(completedKey), true);
    co_return;
}

QCoro::Task<OnboardingEntryDestination> OnboardingEntryResolver::resolve(bool signedIn)
{
    return resolve(signedIn, PrivacyConsentGate::store());
}

QCoro::Task<OnboardingEntryDestination>
OnboardingEntryResolver::resolve(bool signedIn, const PrivacyConsentStore& consent)
{
    const bool noticeShown = consent.hasShownNotice();
    // Only a signed-out user can be sent to the story. For example, signed out with the story done
    // and no notice shown gives privacyOnly.
    if (!signedIn) {
        const bool storyDone = co_await VelmoOnboardingStore::isCompleted();
        if (!storyDone)
            co_return OnboardingEntryDestination::story;
    }
    co_return noticeShown ? OnboardingEntryDestination::standardAuth
                          : OnboardingEntryDestination::privacyOnly;
}

const PrivacyConsentStore& PrivacyConsentGate::store()
{
    if (const PrivacyConsentStore* given = storeOverride())
        return *given;
    return PrivacyConsentStore::instance();
}

void PrivacyConsentGate::useStore(const PrivacyConsentStore* store)
{
    storeOverride() = store;
}

QCoro::Task<bool> PrivacyConsentGate::isCompleted()
{
    co_return store().hasShownNotice();
}

QCoro::Task<MainOrPrivacy> PrivacyConsentGate::mainOrPrivacy()
{
    const bool completed = co_await isCompleted();
    co_return completed ? MainOrPrivacy::main : MainOrPrivacy::privacyStep;
}

QCoro::Task<EntryRoute> DesktopEntryRouting::resolveDestination(AuthService& tunnel)
{
    return resolveDestination(
        tunnel, {AccountAuthService::instance(), AppSessionIdentity::instance(),
                 DesktopOwnerTunnelBootstrap::instance(), VpnAuthCoordinator::instance()});
}

QCoro::Task<EntryRoute> DesktopEntryRouting::resolveDestination(AuthService& tunnel, Parts parts)
{
    // Initialised first because its billing, authentication and owner-session checks are read
    // further down.
    co_await parts.account.initialize();
    const bool tunnelValid = co_await tunnel.hasValidTunnelSessionForOps();
    if (tunnelValid)
        co_return EntryRoute::home;
    const bool anyIdentity = co_await parts.identity.hasAppSignedInIdentity();
    if (!anyIdentity)
        co_return EntryRoute::signIn;
    // Left empty, so the owner tunnel is asked for without a chosen profile.
    const std::optional<VpnProfileInfo> anyProfile;
    if (parts.account.hasBillingAuth()) {
        const bool established = co_await parts.owner.establishTunnel(tunnel, anyProfile);
        if (established)
            co_return EntryRoute::home;
    }
    const VpnAuthResult stored =
        co_await parts.coordinator.authenticateWithStoredCredentialsResult();
    if (stored.success) {
        // Stored credentials worked, so the tunnel service is initialised before going home.
        co_await tunnel.initialize();
        co_return EntryRoute::home;
    }
    // With neither an authenticated account nor a valid owner session, the user is sent to
    // sign-in; otherwise one more owner-tunnel attempt is made.
    if (!parts.account.isAuthenticated() && !parts.account.hasValidOwnerSession())
        co_return EntryRoute::signIn;
    // Whatever the exchange answers: the home copes without a tunnel session.
    const bool lastTry = co_await parts.owner.establishTunnel(tunnel, anyProfile);
    Q_UNUSED(lastTry);
    co_return EntryRoute::home;
}

} // namespace velmo
