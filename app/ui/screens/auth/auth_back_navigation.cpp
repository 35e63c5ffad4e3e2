/*
 * Both back handlers try the same three steps in order. First they pop the root navigator, then
 * they hand over to the entry gate found from the context widget, and last they replace the stack.
 * When no current navigator exists, the first and last steps are skipped, so outside a gate a
 * press then does nothing.
 */
#include "ui/screens/auth/auth_back_navigation.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/screens/entry/entry_screens.h"

#include "core/services/account/user_mode_store.h"
#include "core/utils/async_utils.h"

namespace velmo {

void authScreenGoBack(QWidget* context)
{
    RootNavigator* navigator = RootNavigator::current();
    if (navigator && navigator->pop())
        return;
    if (AppEntryGateScope* scope = AppEntryGateScope::maybeOf(context)) {
        UserModeStore::forgetCachedMode();
        scope->showLogin();
        return;
    }
    if (navigator)
        navigator->replace(namedPageRoute(QStringLiteral("auth_login"),
                                          [] { return EntryScreens::current().signIn(); }));
}

void authLaunchGoBack(QWidget* context)
{
    RootNavigator* navigator = RootNavigator::current();
    if (navigator && navigator->pop())
        return;
    if (AppEntryGateScope* scope = AppEntryGateScope::maybeOf(context)) {
        scope->openMain();
        return;
    }
    // Started without being awaited; the label names the detached task.
    if (navigator)
        startDetached(PrivacyConsentRoutes::replaceStackWithMainOrPrivacy(
                          [] { return EntryScreens::current().main(); }, navigator),
                      QStringLiteral("home from sign-in"));
}

} // namespace velmo
