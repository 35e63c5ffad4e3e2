#pragma once

#include "embedding/method_channel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The outcome of one kill-switch action. One made from the host program's answer has the
// process id 0, the answer's log as standard output and an empty standard error.
struct KillSwitchProcessResult {
    qint64 processId = 0;
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// One kill-switch action and the handshake context it carries.
struct KillSwitchRequest {
    // "Disable", "PrepareReconnect", or any other text for "apply".
    QString action;
    QString appExePath;
    QStringList hosts;
    QStringList ips;
    bool handshakeOnly = false;
    std::optional<int> port;
    std::optional<QString> proto;
    std::optional<QString> openVpnPath;
    bool vpnConnected = false;
};

// Drives the firewall kill switch through the host program's channel. Whether the host
// serves the channel is learnt from the first answer to "isElevated" and kept for the life of
// the runner. There is no script to fall back to on this system: an action that the channel
// does not take fails, and every query answers false.
class KillSwitchRunner {
public:
    static constexpr char kChannelName[] = "com.velmovpn.app.vpn/killswitch";
    static constexpr int kDefaultHandshakePort = 1194;

    explicit KillSwitchRunner(BinaryMessenger& messenger);
    KillSwitchRunner(const KillSwitchRunner&) = delete;
    KillSwitchRunner& operator=(const KillSwitchRunner&) = delete;

    // The runner on the host program's messenger.
    static KillSwitchRunner& instance();

    // Fails with ArgumentError, before anything is sent, when an address is not an IP literal,
    // the port is outside 1..65535 or the protocol is not a known word.
    QCoro::Task<KillSwitchProcessResult> run(KillSwitchRequest request);
    QCoro::Task<bool> prepareStrictDisconnect();
    QCoro::Task<bool> applyImmediateOutboundBlock();
    QCoro::Task<bool> queryStrictBlockActive();
    QCoro::Task<bool> isProcessElevated();

    // None until the first call has learnt it.
    std::optional<bool> nativeMode() const { return m_native; }

    // The argument map of "apply", or of "prepareReconnect" without the two flags.
    static EncodableMap applyArguments(const KillSwitchRequest& request, bool withFlags);
    // Throws ArgumentError for a value the kill switch must not be given.
    static void checkRequest(const KillSwitchRequest& request);

private:
    QCoro::Task<MethodReply> call(QString method, EncodableValue arguments = {});
    // The success value of a call; a failed call throws PlatformChannelError.
    QCoro::Task<EncodableValue> callForValue(QString method, EncodableValue arguments = {});
    QCoro::Task<bool> useNative();
    QCoro::Task<KillSwitchProcessResult> runNativeApply(KillSwitchRequest request);
    QCoro::Task<bool> exitCodeIsZero(QString method);
    // A bool query of the host; false when it is not served or fails.
    QCoro::Task<bool> askFlag(QString method);

    MethodChannel m_channel;
    std::optional<bool> m_native;
};

} // namespace velmo
