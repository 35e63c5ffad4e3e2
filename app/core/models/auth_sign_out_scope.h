#pragma once

#include <QString>

namespace velmo {

// Which sign-in state a sign-out ended: the dashboard account or the tunnel session.
enum class AuthSignOutScope { account, tunnel };

inline QString toString(AuthSignOutScope scope)
{
    switch (scope) {
    case AuthSignOutScope::account:
        return QStringLiteral("AuthSignOutScope.account");
    case AuthSignOutScope::tunnel:
        return QStringLiteral("AuthSignOutScope.tunnel");
    }
    return QStringLiteral("AuthSignOutScope.unknown");
}

} // namespace velmo
