/*
 * Decides what the app shows at start and where it goes after sign-in. A gate shows a splash,
 * registers itself as the active gate, waits for the entry decision and then shows the chosen
 * screen inside a scope. Descendants find that scope through maybeOf and use it to switch to
 * sign-in or to the main screen. Every way to the main screen first awaits the privacy-consent
 * check and shows the story page when consent is needed. DashboardSignInNavigation tries the
 * active gate, then a scope, then the root navigator, in that order.
 */
#include "ui/screens/entry/app_entry_gate.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/entry/brand_splash_loader.h"
#include "ui/screens/entry/entry_screens.h"

#include "core/services/entry/entry_routing.h"
#include "core/utils/async_utils.h"

#include <QVBoxLayout>

namespace velmo {

namespace {

const QString kHomeRoute = QStringLiteral("home");
const QString kPrivacyRoute = QStringLiteral("privacy_consent");

// The QPointer turns null by itself when the registered gate is destroyed, so a dead gate is never
// returned.
QPointer<AppEntryGate>& activeSlot()
{
    static QPointer<AppEntryGate> gate;
    return gate;
}

QVBoxLayout* slotLayout(QWidget& owner)
{
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The builder defers building the main screen until a route actually calls it.
ViewBuilder mainScreenBuilder()
{
    return [] { return EntryScreens::current().main(); };
}

} // namespace

AppEntryGateScope::AppEntryGateScope(std::function<void()> showLogin,
                                     std::function<void()> openMain, QWidget* child,
                                     QWidget* parent)
    : QWidget(parent), m_showLogin(std::move(showLogin)), m_openMain(std::move(openMain)),
      m_child(child)
{
    setObjectName(QStringLiteral("appEntryGateScope"));
    slotLayout(*this)->addWidget(child);
}

void AppEntryGateScope::showLogin() const
{
    if (m_showLogin)
        m_showLogin();
}

void AppEntryGateScope::openMain() const
{
    if (m_openMain)
        m_openMain();
}

AppEntryGateScope* AppEntryGateScope::maybeOf(const QWidget* widget)
{
    // The walk starts at the widget itself and returns the nearest enclosing scope.
    for (QWidget* at = const_cast<QWidget*>(widget); at; at = at->parentWidget()) {
        if (auto* scope = dynamic_cast<AppEntryGateScope*>(at))
            return scope;
    }
    return nullptr;
}

AppEntryGate::AppEntryGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appEntryGate"));
    slotLayout(*this);
    // The splash stays in place until resolve() replaces it; registering makes this gate the
    // active one, replacing any gate registered earlier.
    replaceContent(new BrandSplashLoader);
    AppEntryRouter::registerGate(this);
    // resolve() starts from a callback passed to afterFrame rather than directly in the
    // constructor, so the splash gets the chance to appear first.
    afterFrame(this, [this] { startDetached(resolve(), QStringLiteral("entry gate")); });
}

AppEntryGate::~AppEntryGate()
{
    AppEntryRouter::unregisterGate(this);
}

void AppEntryGate::replaceContent(QWidget* content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        // Later: the old view may be the caller of this very change.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    layout()->addWidget(content);
}

void AppEntryGate::setDestination(QWidget* view)
{
    QPointer<AppEntryGate> self(this);
    // Both callbacks hold a QPointer, so they do nothing once the gate is gone. Any previous scope
    // is dropped by replaceContent.
    m_scope = new AppEntryGateScope(
        [self] {
            if (self)
                self->setDestination(EntryScreens::current().signIn());
        },
        [self] {
            if (self)
                self->openMain(mainScreenBuilder());
        },
        view);
    replaceContent(m_scope);
}

QWidget* AppEntryGate::destination() const
{
    return m_scope ? m_scope->child() : nullptr;
}

void AppEntryGate::openMain(ViewBuilder buildMain)
{
    QPointer<AppEntryGate> self(this);
    startDetached(PrivacyConsentRoutes::setMainOrPrivacy(std::move(buildMain),
                                                         [self](QWidget* view) {
                                                             // If the gate died during the consent check, the
                                                             // built view has no owner and is deleted here.
                                                             if (self)
                                                                 self->setDestination(view);
                                                             else
                                                                 delete view;
                                                         }),
                  QStringLiteral("entry gate home"));
}

QCoro::Task<void> AppEntryGate::resolve()
{
    QPointer<AppEntryGate> self(this);
    const EntryDestination decided = co_await EntryScreens::decisions().secondGate();
    // The gate may be destroyed while the decision is awaited; `this` is only touched after this
    // check.
    if (!self)
        co_return;
    setDestination(EntryScreens::current().build(decided));
}

AppEntryGate* AppEntryRouter::activeGate()
{
    return activeSlot().data();
}

void AppEntryRouter::goToMain(ViewBuilder buildMain)
{
    // Without an active gate the call does nothing.
    if (AppEntryGate* gate = activeGate())
        gate->openMain(std::move(buildMain));
}

void AppEntryRouter::resetForTests()
{
    activeSlot() = nullptr;
}

void AppEntryRouter::registerGate(AppEntryGate* gate)
{
    activeSlot() = gate;
}

void AppEntryRouter::unregisterGate(AppEntryGate* gate)
{
    // A gate only clears the slot if it still holds it, so destroying an older gate does not drop
    // a newer one.
    if (activeSlot().data() == gate)
        activeSlot() = nullptr;
}

QCoro::Task<void>
PrivacyConsentRoutes::setMainOrPrivacy(ViewBuilder buildMain,
                                       std::function<void(QWidget*)> setDestination)
{
    const MainOrPrivacy choice = co_await PrivacyConsentGate::mainOrPrivacy();
    // The main builder runs only when the choice is the main screen.
    QWidget* view =
        choice == MainOrPrivacy::main ? buildMain() : EntryScreens::current().story(true);
    setDestination(view);
}

QCoro::Task<void>
PrivacyConsentRoutes::replaceStackWithMainOrPrivacy(ViewBuilder buildMain,
                                                    QPointer<RootNavigator> navigator)
{
    const MainOrPrivacy choice = co_await PrivacyConsentGate::mainOrPrivacy();
    // The navigator may vanish during the await, so it is checked before use.
    if (!navigator)
        co_return;
    if (choice == MainOrPrivacy::main) {
        navigator->setHome(namedPageRoute(kHomeRoute, std::move(buildMain)));
    } else {
        navigator->setHome(
            namedPageRoute(kPrivacyRoute, [] { return EntryScreens::current().story(true); }));
    }
}

void DashboardSignInNavigation::completeToMain(QWidget* context, AppEntryGateScope* entryGate)
{
    RootNavigator* navigator = RootNavigator::current();
    // Closes every sign-in, sign-up or recovery route above the root route.
    if (navigator) {
        // The empty loop pops routes until pop() reports there are none left.
        while (navigator->pop()) {
        }
    }
    // The active gate comes first, then the given scope or one found from the context, and only
    // then a stack reset; with none of these, nothing happens.
    if (AppEntryRouter::activeGate()) {
        AppEntryRouter::goToMain(mainScreenBuilder());
        return;
    }
    AppEntryGateScope* scope = entryGate;
    if (!scope && context)
        scope = AppEntryGateScope::maybeOf(context);
    if (scope) {
        scope->openMain();
        return;
    }
    if (navigator)
        startDetached(
            PrivacyConsentRoutes::replaceStackWithMainOrPrivacy(mainScreenBuilder(), navigator),
            QStringLiteral("home after sign-in"));
}

void DashboardSignInNavigation::completeToVpnLogin(QWidget* context, AppEntryGateScope* entryGate)
{
    // This takes the same path as completing to the main screen.
    completeToMain(context, entryGate);
}

} // namespace velmo
