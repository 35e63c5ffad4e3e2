#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace velmo {

class TapAdapterService;

// What the recovery needs of the engine.
struct LocalOpenVpnTapRecoveryHooks {
    // Adds an error text to the engine's status stream.
    std::function<void(const QString& error)> emitError;
    std::function<bool()> isServerSwitchInProgress;
};

// The automatic recovery of the tunnel device after a failure that OpenVPN or the health
// monitor reported: makes "VelmoVPN-TAP" again through a coordinator over a fresh service and
// reports a failure on the engine's status stream. It does not reconnect.
class LocalOpenVpnTapRecovery {
public:
    using Hooks = LocalOpenVpnTapRecoveryHooks;
    using ServiceFactory = std::function<std::unique_ptr<TapAdapterService>()>;

    static QString elevationRequiredText();
    static QString recoveryFailedPrefix();
    static QString unexpectedErrorText();

    // `makeService` makes the fresh service of each recovery; a default one when unset.
    explicit LocalOpenVpnTapRecovery(Hooks hooks, ServiceFactory makeService = {});

    QCoro::Task<void> handleCorruption(QString reason);

private:
    Hooks m_hooks;
    ServiceFactory m_makeService;
};

} // namespace velmo
