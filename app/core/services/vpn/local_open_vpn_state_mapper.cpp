/*
 * Maps engine state texts to stage strings through a fixed table looked up after trimming; only
 * "preparing" is renamed, to "prepare". Example: map(" preparing ") gives "prepare", and a later
 * map("foo") or map("") gives "prepare" again.
 */
#include "core/services/vpn/local_open_vpn_state_mapper.h"

#include <QHash>

namespace velmo {

QString LocalOpenVpnStateMapper::map(const QString& engineState)
{
    static const QHash<QString, QString> stages = {
        {QStringLiteral("disconnected"), QStringLiteral("disconnected")},
        {QStringLiteral("connecting"), QStringLiteral("connecting")},
        {QStringLiteral("connected"), QStringLiteral("connected")},
        {QStringLiteral("disconnecting"), QStringLiteral("disconnecting")},
        {QStringLiteral("preparing"), QStringLiteral("prepare")},
        {QStringLiteral("authenticating"), QStringLiteral("authenticating")},
        {QStringLiteral("wait_connection"), QStringLiteral("wait_connection")},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("paused"), QStringLiteral("paused")},
    };
    const auto found = stages.constFind(engineState.trimmed());
    // A miss leaves m_lastStage unchanged; it starts as "disconnected".
    if (found != stages.constEnd())
        m_lastStage = *found;
    return m_lastStage;
}

} // namespace velmo
