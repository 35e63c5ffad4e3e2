#pragma once

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_intent_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace velmo {

// The check before an action that needs a signed-in account: a signed-in user passes; anyone
// else has the action remembered and is sent to the sign-in screen.
class AuthGate {
public:
    // Opens the named page route over the screen that asked; the root of the UI installs it.
    using OpenRoute = std::function<void(QObject& context, const QString& routeName)>;
    static void setRouteOpener(OpenRoute open);

    // True for a signed-in account (an owner session alone does not count). Otherwise the
    // intent is stored and, while the asking screen is still there, the route "auth_login" is
    // opened; the answer is false without waiting for the sign-in.
    static QCoro::Task<bool> ensureAuthenticated(QPointer<QObject> context, ActionIntent intent,
                                                 AccountAuthService& account);
    static QCoro::Task<bool> ensureAuthenticated(QPointer<QObject> context, ActionIntent intent);
};

} // namespace velmo
