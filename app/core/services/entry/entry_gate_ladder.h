#pragma once

#include "core/services/entry/entry_routing.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmo {

class AuthBootstrap;
class AuthStateStore;

// What a start gate shows once it has decided.
enum class EntryDestination {
    story,
    privacyOnly,
    // The second gate, which decides between home and sign-in itself.
    appEntryGate,
    home,
    signIn,
};

QString entryDestinationName(EntryDestination destination);

// What the two start gates decide, without their widgets. Neither decision throws.
class EntryDecisions {
public:
    virtual ~EntryDecisions() = default;
    // story, privacyOnly or appEntryGate.
    virtual QCoro::Task<EntryDestination> firstGate() = 0;
    // story, privacyOnly, home or signIn; home only once the privacy notice was shown.
    virtual QCoro::Task<EntryDestination> secondGate() = 0;
};

// The decisions over the services: a step that fails is logged and counts as "not signed in",
// so a gate always leaves its splash.
class EntryGateLadder final : public EntryDecisions {
public:
    struct Parts {
        AccountAuthService& account;
        AuthService& tunnel;
        AuthStateStore& state;
        AuthBootstrap& bootstrap;
        DesktopEntryRouting::Parts routing;
        // The language: the first gate waits for it before the story, which starts with the
        // language step. Skipped when empty.
        std::function<QCoro::Task<void>()> ensureLocale;
    };

    explicit EntryGateLadder(Parts parts);

    QCoro::Task<EntryDestination> firstGate() override;
    QCoro::Task<EntryDestination> secondGate() override;

private:
    QCoro::Task<bool> hydratedSignedIn();
    QCoro::Task<void> startLocale();
    QCoro::Task<EntryRoute> routeOrSignIn();

    Parts m_parts;
};

} // namespace velmo
