#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmo {

class RootNavigator;

using ViewBuilder = std::function<QWidget*()>;

// Placed by the second start gate above its destination: how an account screen inside it goes
// back to sign-in or on to the home screen without pushing routes.
class AppEntryGateScope : public QWidget {
public:
    AppEntryGateScope(std::function<void()> showLogin, std::function<void()> openMain,
                      QWidget* child, QWidget* parent = nullptr);

    void showLogin() const;
    void openMain() const;
    QWidget* child() const { return m_child; }

    // The nearest scope among `widget` and its ancestors, or null. A page pushed on the
    // navigator lies beside the gate's page and finds none.
    static AppEntryGateScope* maybeOf(const QWidget* widget);

private:
    std::function<void()> m_showLogin;
    std::function<void()> m_openMain;
    QWidget* m_child;
};

// The second start gate: shows the splash until it has decided between sign-in and home, then
// its destination inside an AppEntryGateScope. It is the one place where the signed-in
// application swaps between sign-in and home; each new destination replaces the old one.
class AppEntryGate : public QWidget {
public:
    explicit AppEntryGate(QWidget* parent = nullptr);
    ~AppEntryGate() override;

    // Takes `view` as the destination; the previous one is deleted.
    void setDestination(QWidget* view);
    // Null while the splash shows.
    QWidget* destination() const;
    AppEntryGateScope* scope() const { return m_scope; }

    // The home, or the privacy step while the notice was never shown; returns at once.
    void openMain(ViewBuilder buildMain);

private:
    QCoro::Task<void> resolve();
    void replaceContent(QWidget* content);

    QWidget* m_content = nullptr;
    AppEntryGateScope* m_scope = nullptr;
};

// The process-wide hook to the live second gate.
class AppEntryRouter {
public:
    // The gate registered last while it lives, or null.
    static AppEntryGate* activeGate();
    // Lets the live gate show the home (or the privacy step); nothing without a gate.
    static void goToMain(ViewBuilder buildMain);
    static void resetForTests();

private:
    friend class AppEntryGate;
    static void registerGate(AppEntryGate* gate);
    // Clears the slot only while it still holds `gate`.
    static void unregisterGate(AppEntryGate* gate);
};

// Ways to the home screen that pass the privacy notice first.
class PrivacyConsentRoutes {
public:
    // Calls `setDestination` with the home from `buildMain`, or with the privacy step; the
    // builder is called only once the notice was shown.
    static QCoro::Task<void> setMainOrPrivacy(ViewBuilder buildMain,
                                              std::function<void(QWidget*)> setDestination);
    // Makes the home (route "home") or the privacy step (route "privacy_consent") the only
    // route of `navigator`.
    static QCoro::Task<void> replaceStackWithMainOrPrivacy(ViewBuilder buildMain,
                                                           QPointer<RootNavigator> navigator);
};

// What the sign-in, sign-up and social sign-in screens call once an account is signed in.
class DashboardSignInNavigation {
public:
    // Closes the account routes above the root route, then shows the home through the live
    // gate, the given or nearest scope, or a stack of one home route. Returns at once.
    static void completeToMain(QWidget* context, AppEntryGateScope* entryGate = nullptr);
    // The same place, when no tunnel could be set up after the sign-in.
    static void completeToVpnLogin(QWidget* context, AppEntryGateScope* entryGate = nullptr);
};

} // namespace velmo
