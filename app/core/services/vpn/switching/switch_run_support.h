#pragma once

#include "core/models/vpn_server.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class SwitchRunContext;
struct ServerSwitchDependencies;
struct SwitchRunParts;
class SwitchVpnPort;

// The pieces the phases of a switch run share.
namespace switch_run {

inline const QString kCategory = QStringLiteral("server_switch");

QString boolText(bool value);

template <typename T>
QCoro::Task<T> waitFor(Completer<T> completer)
{
    co_return co_await completer.wait();
}

// "error", "denied" and "no_connection": the tunnel will not come up on its own.
bool isFailureState(const QString& stage);
// The cancel flag is set and the last disconnect came from the user.
bool isUserCancel(const SwitchVpnPort& vpn);
// The state is connected, else the engine says so; a failure to ask counts as down.
QCoro::Task<bool> isTunnelUp(SwitchVpnPort& vpn);
// The server the service holds as connected when it differs from the target and the
// server-list cache knows it.
struct ConnectedServer {
    QString newServerId;
    bool mismatch = false;
    std::optional<VpnServer> actual;
};
ConnectedServer resolveConnectedServer(const SwitchRunParts& parts, const VpnServer& target);
// Selects the server on the home screen and stores it as the last selected; failures are
// logged.
QCoro::Task<void> selectAndSave(const ServerSwitchDependencies& deps, VpnServer server);
// Stops the connecting feedback, sets the phase finalizing and clears the mask.
void resetUi(const SwitchRunParts& parts);
// Releases a lock, ignoring a failure.
void releaseQuietly(const SwitchRunParts& parts, const QString& operation);
// The switch lock is live or the session's active switch is this run.
bool isSwitchContextActive(const SwitchRunParts& parts, const QString& switchId);
// A seamless connect for the run, tracked on its context; what owns the parts stays alive
// until the connect answers.
void kickoffSeamless(const SwitchRunParts& parts, const std::shared_ptr<SwitchRunContext>& context,
                     std::function<void(std::exception_ptr)> settled = {});

} // namespace switch_run

} // namespace velmo
