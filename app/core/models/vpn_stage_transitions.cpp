/*
 * Keeps, as a table keyed by stage text, the stages each stage may move to, and answers whether a
 * given move is legal. A second table turns a stage text into the connection state the screens
 * show. Stages missing from it, such as noConnection and denied, read as disconnected.
 */
#include "core/models/vpn_stage_transitions.h"

#include "core/models/vpn_platform_stage.h"

#include <QHash>
#include <QStringList>

namespace velmo {

namespace {

const QHash<QString, QStringList>& transitionTable()
{
    using S = VpnStage;
    // Only prepare lists itself, so a repeated prepare is the one legal move to the same stage. No
    // row lists noConnection or denied, so those can only be starting stages.
    static const QHash<QString, QStringList> table = {
        {S::disconnected, {S::connecting, S::prepare, S::error}},
        {S::connecting,
         {S::connected, S::disconnected, S::disconnecting, S::prepare, S::authenticating,
          S::waitConnection, S::error}},
        {S::prepare,
         {S::prepare, S::connecting, S::authenticating, S::waitConnection, S::connected,
          S::disconnected, S::error}},
        {S::authenticating, {S::connected, S::waitConnection, S::disconnected, S::error}},
        {S::waitConnection, {S::connected, S::authenticating, S::disconnected, S::error}},
        {S::connected, {S::disconnecting, S::disconnected, S::reconnect, S::paused, S::error}},
        {S::paused, {S::connected, S::disconnecting, S::disconnected, S::error}},
        {S::disconnecting, {S::disconnected, S::error}},
        {S::reconnect, {S::connecting, S::connected, S::disconnected, S::error}},
        {S::error, {S::disconnected, S::connecting, S::prepare}},
        {S::noConnection, {S::disconnected, S::connecting, S::error}},
        {S::denied, {S::disconnected, S::error}},
    };
    return table;
}

} // namespace

bool isValidVpnStateTransition(const QString& from, const QString& to)
{
    // A `from` that is not in the table makes every move illegal.
    const auto row = transitionTable().constFind(from);
    return row != transitionTable().constEnd() && row->contains(to);
}

VpnConnectionState mapVpnStateToConnectionState(const QString& stage)
{
    using S = VpnStage;
    static const QHash<QString, VpnConnectionState> mapping = {
        {S::connected, VpnConnectionState::connected},
        {S::disconnected, VpnConnectionState::disconnected},
        {S::connecting, VpnConnectionState::connecting},
        {S::prepare, VpnConnectionState::preparing},
        {S::waitConnection, VpnConnectionState::waitingConnection},
        {S::authenticating, VpnConnectionState::authenticating},
        {S::disconnecting, VpnConnectionState::disconnecting},
        {S::paused, VpnConnectionState::paused},
        {S::error, VpnConnectionState::error},
        {S::reconnect, VpnConnectionState::connecting},
    };
    // reconnect shows as connecting, and any unlisted stage text shows as disconnected.
    return mapping.value(stage, VpnConnectionState::disconnected);
}

} // namespace velmo
