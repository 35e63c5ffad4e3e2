#pragma once

#include "core/models/vpn_server.h"
#include "core/state/change_notifier.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppLocalizations;
class MainScreenStateProvider;
class SwitchVpnPort;
class TapAdapterService;
class UnifiedLockService;

// The home screen's switch branch of a pick and its TAP adapter check. Shared: a click or a
// pick holds the model until it ends, so the screen may go while either waits.
class MainScreenViewModel : public ChangeNotifier,
                            public std::enable_shared_from_this<MainScreenViewModel> {
    struct Made {
        explicit Made() = default;
    };

public:
    struct Dependencies {
        SwitchVpnPort& vpn;
        // The home screen's ServerSwitchingService.
        std::function<QCoro::Task<void>(VpnServer)> switchToServer;
        // The process's lock service when null.
        UnifiedLockService* locks = nullptr;
        // The catalog's local demotion of a removed server; the server manager's when unset.
        std::function<void(const QString& serverId)> applyLocalDemotion = {};
        // Opens the session-limit sheet when the root is shown.
        std::function<void()> showSessionLimitReached = {};
        // The registry's TAP adapter service, or null; the registry's when unset.
        std::function<TapAdapterService*()> tapAdapterService = {};
        // The VPN service's persisted has-ever-connected flag; the registry's when unset.
        std::function<bool()> hasEverConnectedVpn = {};
        // Whether the screen is still shown; always when unset.
        std::function<bool()> isMounted = {};
        // What the dependencies and the state point into, when the screen may drop it while a
        // click or a pick runs.
        std::shared_ptr<void> collaborators = {};
    };

    using Message = std::function<void(const QString&)>;
    // The table in force when it is read: a language change may replace it during a switch.
    using Localizations = std::function<const AppLocalizations&()>;

    static std::shared_ptr<MainScreenViewModel> create(Dependencies deps);
    MainScreenViewModel(Made, Dependencies deps);

    // Refuses while another switch runs on an unsettled tunnel and when the server is
    // already connected; otherwise switches and commits the selection. A lease failure
    // ends in at most one message. A switch runs to its end after the screen is gone, and
    // its selection stands; nothing is shown then.
    QCoro::Task<void> handleServerSelection(VpnServer server, MainScreenStateProvider& state,
                                            Localizations l10n, Message info, Message error);

    // A tap on the connect control: disconnects a tunnel that is up, connects from a settled
    // disconnected stage (a first connect always starts from the picker), else does nothing.
    // A click whose screen is gone by the end of the engine check does nothing.
    QCoro::Task<void> handleConnectClick(MainScreenStateProvider& state, bool listNotEmpty,
                                         bool hasSelection,
                                         std::function<QCoro::Task<void>()> connect,
                                         std::function<void()> openServerPicker);

    // The problem text when the tunnel adapter is missing; none otherwise or on any error.
    QCoro::Task<std::optional<QString>> checkTapAdapter();

private:
    bool mounted() const;
    void handleSwitchFailure(std::exception_ptr failure, const VpnServer& server,
                             const Localizations& l10n, const Message& error) const;

    Dependencies m_deps;
    UnifiedLockService& m_locks;
};

} // namespace velmo
