#pragma once

#include "core/services/vpn/killswitch/kill_switch_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmo {

// The selected server as far as the firewall's handshake rules need it.
struct HandshakeServer {
    QString hostName;
    QString ipAddress;
    std::optional<int> port;
    std::optional<QString> protocol;
};

// What the driver asks of the VPN service that owns it.
struct KillSwitchDriverHooks {
    std::function<QCoro::Task<void>()> ensureInitialized;
    std::function<QCoro::Task<bool>()> isConnected;
    // Where OpenVPN is, or none.
    std::function<QCoro::Task<std::optional<QString>>()> detectOpenVpnPath;
    // The running program's resolved path.
    std::function<QString()> appExePath;
    // The stored kill-switch setting.
    std::function<bool()> killSwitchEnabled;
    std::function<std::optional<HandshakeServer>()> selectedServer;
    // Every address of a host name; empty when the look-up fails. A system look-up by default.
    std::function<QCoro::Task<QStringList>(QString host)> lookUp;
};

// The VPN service's side of the kill switch: the disarm, the hooks around a disconnect, and
// the handshake context (the server addresses, port and protocol the firewall must keep
// reachable), kept for the life of the process.
class KillSwitchDriver {
public:
    KillSwitchDriver(KillSwitchRunner& runner, KillSwitchDriverHooks hooks);

    // The argument is not used: the kill switch is lifted and its rules removed.
    QCoro::Task<void> setKillSwitchEnabled(bool enabled);
    QCoro::Task<void> killSwitchOnDisconnectBegin();
    QCoro::Task<void> killSwitchOnDisconnectEnd();
    QCoro::Task<void> reconcileKillSwitchOnConnect() { co_return; }
    bool isKillSwitchActive() const { return false; }
    QCoro::Task<void> primeHandshakeForSwitch(std::optional<QString> profile,
                                              std::optional<QString> hostName,
                                              std::optional<QString> ipAddress,
                                              std::optional<int> port,
                                              std::optional<QString> protocol);
    // Reads and caches the handshake context for a connect with this profile; changes no rule.
    QCoro::Task<void> refreshHandshakeContext(QString profile);
    // Whether a connect refreshes the handshake context.
    bool wantsHandshakeRefresh() const;

    bool armed() const { return m_armed; }
    const std::optional<QStringList>& handshakeIps() const { return m_ips; }
    const QStringList& handshakeHosts() const { return m_hosts; }
    std::optional<int> handshakePort() const { return m_port; }
    const std::optional<QString>& handshakeProto() const { return m_proto; }

private:
    QCoro::Task<KillSwitchProcessResult> invoke(QString action, bool handshakeOnly = false,
                                                std::optional<bool> connected = std::nullopt);
    QCoro::Task<void> finalizeStrictBlock(bool settingOn);
    QCoro::Task<QStringList> resolveCandidates(QStringList candidates, bool lookUpsAllowed);
    QCoro::Task<QStringList> resolveWhenUncached(QStringList candidates);
    void storeHosts(const QStringList& candidates);

    KillSwitchRunner& m_runner;
    KillSwitchDriverHooks m_hooks;
    bool m_armed = false;
    std::optional<QStringList> m_ips;
    QStringList m_hosts;
    std::optional<int> m_port;
    std::optional<QString> m_proto;
    QString m_lastProfile;
};

} // namespace velmo
