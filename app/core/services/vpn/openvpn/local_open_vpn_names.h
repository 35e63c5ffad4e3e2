#pragma once

#include <QString>

namespace velmo::LocalOpenVpnNames {

// The files of a connection in the profile folder, and the tunnel device they serve.
inline QString logFile()
{
    return QStringLiteral("openvpn.log");
}
inline QString statusFile()
{
    return QStringLiteral("openvpn-status.log");
}
inline QString profileSuffix()
{
    return QStringLiteral(".ovpn");
}
// Every credential file ends so, whatever its alias; the wipe finds them by it.
inline QString credentialSuffix()
{
    return QStringLiteral("-auth.txt");
}
// The "@" keeps it apart from every alias's credential file.
inline QString managementPasswordFile()
{
    return QStringLiteral("@management") + credentialSuffix();
}
inline QString tunnelDevice()
{
    return QStringLiteral("VelmoVPN-TAP");
}
inline QString ipProgram()
{
    return QStringLiteral("/sbin/ip");
}

} // namespace velmo::LocalOpenVpnNames
