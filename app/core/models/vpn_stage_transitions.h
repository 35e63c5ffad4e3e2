#pragma once

#include "core/models/vpn_connection_state.h"

#include <QString>

namespace velmo {

// Whether the table of legal stage transitions lists `to` after `from`; exact comparison.
bool isValidVpnStateTransition(const QString& from, const QString& to);

// The connection state a parsed stage shows; exact comparison, anything unknown reads as
// disconnected.
VpnConnectionState mapVpnStateToConnectionState(const QString& stage);

} // namespace velmo
