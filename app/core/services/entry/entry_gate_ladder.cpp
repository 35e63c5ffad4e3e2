/*
 * Decides where the app starts, in two gates. Both gates first hydrate the sign-in state. The
 * first gate sends a signed-in user on to the second gate unless the privacy notice is pending,
 * and makes a signed-out user wait for the language before the story. The second gate asks the
 * onboarding resolver again, picks home or sign-in through DesktopEntryRouting, and reports that
 * choice to analytics. It still holds home back until the notice was shown. A failing step is
 * logged and read as signed out.
 */
#include "core/services/entry/entry_gate_ladder.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/auth/auth_bootstrap.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/auth_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/logging/app_logger.h"

#include <memory>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("entry");

// Meant for use inside a catch block: it logs the exception being handled through
// std::current_exception.
void logFailure(const QString& step)
{
    AppLogger::error(QStringLiteral("Start routing: %1 failed; continuing as signed out").arg(step),
                     kCategory, describeException(std::current_exception()));
}

} // namespace

// Gives the name sent to analytics, so home is reported as "main" and signIn as "unified_login". A
// value outside the enum yields "unknown".
QString entryDestinationName(EntryDestination destination)
{
    switch (destination) {
    case EntryDestination::story:
        return QStringLiteral("story_onboarding");
    case EntryDestination::privacyOnly:
        return QStringLiteral("privacy_consent");
    case EntryDestination::appEntryGate:
        return QStringLiteral("app_entry_gate");
    case EntryDestination::home:
        return QStringLiteral("main");
    case EntryDestination::signIn:
        return QStringLiteral("unified_login");
    }
    return QStringLiteral("unknown");
}

EntryGateLadder::EntryGateLadder(Parts parts) : m_parts(std::move(parts))
{
}

// Hydrates the bootstrap first so the store's flag is current. A signed-in store answers at once;
// otherwise a full account identity also counts. An exception from either step yields false.
QCoro::Task<bool> EntryGateLadder::hydratedSignedIn()
{
    try {
        co_await m_parts.bootstrap.ensureHydrated(m_parts.tunnel);
        if (m_parts.state.isAccountSignedIn())
            co_return true;
        const bool full = co_await m_parts.routing.identity.hasFullAccountIdentity();
        co_return full;
    } catch (...) {
        logFailure(QStringLiteral("loading the sign-in state"));
    }
    co_return false;
}

// Errors are logged and swallowed, so awaiting this never throws. With no hook set it returns at
// once.
QCoro::Task<void> EntryGateLadder::startLocale()
{
    if (!m_parts.ensureLocale)
        co_return;
    try {
        co_await m_parts.ensureLocale();
    } catch (...) {
        logFailure(QStringLiteral("loading the language"));
    }
}

QCoro::Task<EntryDestination> EntryGateLadder::firstGate()
{
    const bool signedIn = co_await hydratedSignedIn();
    if (signedIn) {
        const OnboardingEntryDestination answer = co_await OnboardingEntryResolver::resolve(true);
        // A signed-in user skips the story and its language step, so the language loads in the
        // background instead of delaying the gate.
        if (m_parts.ensureLocale)
            startDetached(startLocale(), QStringLiteral("language start"));
        co_return answer == OnboardingEntryDestination::privacyOnly
            ? EntryDestination::privacyOnly
            : EntryDestination::appEntryGate;
    }
    // Awaited for a signed-out user, because the story opens with the language step.
    co_await startLocale();
    const OnboardingEntryDestination answer = co_await OnboardingEntryResolver::resolve(false);
    switch (answer) {
    case OnboardingEntryDestination::story:
        co_return EntryDestination::story;
    case OnboardingEntryDestination::privacyOnly:
        co_return EntryDestination::privacyOnly;
    case OnboardingEntryDestination::standardAuth:
        break;
    }
    co_return EntryDestination::appEntryGate;
}

// A routing failure sends the user to sign-in instead of leaving the gate on its splash.
QCoro::Task<EntryRoute> EntryGateLadder::routeOrSignIn()
{
    try {
        const EntryRoute route =
            co_await DesktopEntryRouting::resolveDestination(m_parts.tunnel, m_parts.routing);
        co_return route;
    } catch (...) {
        logFailure(QStringLiteral("choosing between home and sign-in"));
    }
    co_return EntryRoute::signIn;
}

QCoro::Task<EntryDestination> EntryGateLadder::secondGate()
{
    const bool signedIn = co_await hydratedSignedIn();
    const OnboardingEntryDestination answer = co_await OnboardingEntryResolver::resolve(signedIn);
    if (answer == OnboardingEntryDestination::story)
        co_return EntryDestination::story;
    if (answer == OnboardingEntryDestination::privacyOnly)
        co_return EntryDestination::privacyOnly;

    if (const auto& schedule = m_parts.tunnel.monitorHooks().scheduleMonitoring)
        schedule();
    const EntryRoute route = co_await routeOrSignIn();
    const EntryDestination routed =
        route == EntryRoute::home ? EntryDestination::home : EntryDestination::signIn;
    const bool billingAuth = m_parts.account.hasBillingAuth();
    const QString routedName = entryDestinationName(routed);
    // Reported before the privacy check. A home route that ends on the privacy step is therefore
    // still logged as "main" with the home flag true.
    co_await AnalyticsService::appEntryRouted(signedIn, routedName, route == EntryRoute::home,
                                              billingAuth);
    if (route != EntryRoute::home)
        co_return EntryDestination::signIn;
    // Home is granted only once the privacy notice was shown; otherwise the privacy step comes
    // first.
    const MainOrPrivacy gate = co_await PrivacyConsentGate::mainOrPrivacy();
    co_return gate == MainOrPrivacy::main ? EntryDestination::home : EntryDestination::privacyOnly;
}

} // namespace velmo
