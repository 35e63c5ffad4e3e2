/*
 * Keeps the process-wide table of builders for the start gates' screens and the source of the
 * decisions they follow. The default builders make the real sign-in and onboarding screens when an
 * AppContext is current, and plain named pages otherwise; the home stays a plain page until its
 * builder is replaced. decisions() returns a test's override when one is set, and otherwise a
 * ladder built on first use over the process's services. build maps each EntryDestination to one
 * builder, or to a new AppEntryGate.
 */
#include "ui/screens/entry/entry_screens.h"

#include "ui/root/app_context.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"
#include "ui/widgets/velmo_logo.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_bootstrap.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/vpn/vpn_auth_coordinator.h"

#include <QVBoxLayout>
#include <QWidget>

namespace velmo {

namespace {

// Until the screen of a route lands: the themed page with the brand logo at its top.
QWidget* plainPage(const char* name)
{
    // The page has no parent, so whoever calls the builder owns it.
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 32, 24, 24);
    column->addWidget(new VelmoLogo(36, 28), 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

EntryScreens defaults()
{
    EntryScreens screens;
    screens.main = [] { return plainPage("mainScreen"); };
    screens.signIn = []() -> QWidget* {
        if (AppContext* context = AppContext::current())
            return new UnifiedLoginScreen(context->localization());
        return plainPage("unifiedLoginScreen");
    };
    screens.story = [](bool privacyOnly) -> QWidget* {
        if (AppContext* context = AppContext::current())
            return new VelmoStoryOnboardingFlow(privacyOnly, context->localization());
        return plainPage(privacyOnly ? "privacyConsentStep" : "storyOnboardingFlow");
    };
    return screens;
}

EntryDecisions*& decisionsOverride()
{
    // A function-local static, so the slot exists on first use; reset() sets it back to null.
    static EntryDecisions* decisions = nullptr;
    return decisions;
}

AuthService& rootTunnel()
{
    if (AppContext* context = AppContext::current())
        return context->authService();
    // Without a root context, the process's own AuthService instance is used.
    return AuthService::instance();
}

QCoro::Task<void> ensureRootLocale()
{
    // Without a context, the coroutine completes at once and leaves the language as it is.
    if (AppContext* context = AppContext::current())
        co_await context->localeProvider().ensureInitialized();
}

} // namespace

EntryScreens& EntryScreens::current()
{
    // Built once on first call. reset() assigns into this same object, so references to it stay
    // valid.
    static EntryScreens screens = defaults();
    return screens;
}

void EntryScreens::reset()
{
    current() = defaults();
    useDecisions(nullptr);
}

EntryDecisions& EntryScreens::decisions()
{
    if (EntryDecisions* given = decisionsOverride())
        return *given;
    // Plain references to the process's services: it holds no Qt object of its own.
    static EntryGateLadder processWide(
        {AccountAuthService::instance(),
         rootTunnel(),
         AuthStateStore::instance(),
         AuthBootstrap::instance(),
         {AccountAuthService::instance(), AppSessionIdentity::instance(),
          DesktopOwnerTunnelBootstrap::instance(), VpnAuthCoordinator::instance()},
         &ensureRootLocale});
    return processWide;
}

void EntryScreens::useDecisions(EntryDecisions* decisions)
{
    decisionsOverride() = decisions;
}

QWidget* EntryScreens::build(EntryDestination destination) const
{
    switch (destination) {
    case EntryDestination::story:
        return story(false);
    case EntryDestination::privacyOnly:
        return story(true);
    case EntryDestination::appEntryGate:
        return new AppEntryGate;
    case EntryDestination::home:
        return main();
    case EntryDestination::signIn:
        return signIn();
    }
    // Reached only by a value outside the listed cases, which then falls back to sign-in.
    return signIn();
}

} // namespace velmo
