/*
 * Turns kill-switch requests into calls on the host program's method channel, and turns the
 * answers back into process results or booleans. run checks any request other than Disable. It
 * then asks useNative whether the host serves the channel; that is learnt once through isElevated
 * and cached in m_native. runNativeApply picks the method name and argument map, and callForValue
 * turns channel failures into PlatformChannelError. run turns an unserved channel or a failed call
 * into StateError, while the query and block methods catch channel errors and answer false.
 */
#include "core/services/vpn/killswitch/kill_switch_runner.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "embedding/engine_connection.h"
#include "platform/copy_of.h"

#include <QHostAddress>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");
// The message of each StateError that run throws, both when the channel is not served and when the
// native call fails.
const QString kScriptMissing = QStringLiteral(
    "windows_killswitch.ps1 not found (checked exe dir, tools/runtime/, and legacy tool/)");

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Reads an int from a 32-bit value, or from a 64-bit value only when it fits in int: 5000000000
// gives none. A value of any other type, such as a bool or a string, also gives none.
std::optional<int> integerOf(const EncodableValue& value)
{
    if (const auto* small = value.get<std::int32_t>())
        return *small;
    if (const auto* wide = value.get<std::int64_t>())
        if (*wide >= std::numeric_limits<int>::min() && *wide <= std::numeric_limits<int>::max())
            return int(*wide);
    return std::nullopt;
}

// Gives null when reply is not a map or lacks key. The returned pointer points into reply and is
// valid only as long as reply lives.
const EncodableValue* entry(const EncodableValue& reply, const char* key)
{
    const auto* map = reply.get<EncodableMap>();
    if (!map)
        return nullptr;
    const auto found = map->find(EncodableValue(key));
    return found == map->end() ? nullptr : &found->second;
}

// A missing answer or exit code counts as the failure 1.
KillSwitchProcessResult processResultFromNative(const EncodableValue& reply)
{
    KillSwitchProcessResult result;
    const auto* exitCode = entry(reply, "exitCode");
    // An exitCode that is present but not an integer, or too wide for int, also becomes 1 through
    // value_or.
    result.exitCode = exitCode ? integerOf(*exitCode).value_or(1) : 1;
    // Only a string output is kept; processId and standardError stay at their defaults.
    if (const auto* output = entry(reply, "output"))
        if (const auto* text = output->get<QString>())
            result.standardOutput = *text;
    return result;
}

// The firewall's own words for the handshake protocol; anything else would reach its rules
// unchecked.
bool isKnownProtocol(const QString& proto)
{
    static const QStringList known = {QStringLiteral("tcp"),       QStringLiteral("udp"),
                                      QStringLiteral("tcp4"),      QStringLiteral("tcp6"),
                                      QStringLiteral("udp4"),      QStringLiteral("udp6"),
                                      QStringLiteral("tcp-client")};
    // The match is exact and case-sensitive, so "TCP" or "udp-client" is rejected.
    return known.contains(proto);
}

bool isIpLiteral(const QString& text)
{
    QHostAddress address;
    return !text.isEmpty() && text.trimmed() == text && address.setAddress(text);
}

} // namespace

// The channel is named kChannelName on the given messenger.
KillSwitchRunner::KillSwitchRunner(BinaryMessenger& messenger)
    : m_channel(messenger, QString::fromLatin1(kChannelName))
{
}

KillSwitchRunner& KillSwitchRunner::instance()
{
    // Holds no Qt object: the channel is a name over the process's one messenger.
    static KillSwitchRunner runner(EngineConnection::instance());
    return runner;
}

void KillSwitchRunner::checkRequest(const KillSwitchRequest& request)
{
    // Only ips must be literals; hosts are sent as given and are not checked here.
    for (const QString& ip : request.ips)
        if (!isIpLiteral(ip))
            throw ArgumentError(
                QStringLiteral("Kill switch handshake address is not an IP address"),
                QStringLiteral("handshakeIps"), ip);
    // An absent port passes, and applyArguments then sends kDefaultHandshakePort.
    if (request.port && (*request.port < 1 || *request.port > 65535))
        throw ArgumentError(QStringLiteral("Kill switch handshake port is out of range"),
                            QStringLiteral("handshakePort"), QString::number(*request.port));
    // An absent or empty protocol passes, and applyArguments leaves it out of the map.
    if (request.proto && !request.proto->isEmpty() && !isKnownProtocol(*request.proto))
        throw ArgumentError(QStringLiteral("Kill switch handshake protocol is not known"),
                            QStringLiteral("handshakeProto"), *request.proto);
}

EncodableMap KillSwitchRunner::applyArguments(const KillSwitchRequest& request, bool withFlags)
{
    EncodableList ips;
    for (const QString& ip : request.ips)
        ips.emplace_back(ip);
    EncodableList hosts;
    for (const QString& host : request.hosts)
        hosts.emplace_back(host);
    // The address lists and the port are always sent. A list may be empty, and the port is 1194
    // when the request has none.
    EncodableMap arguments{
        {EncodableValue("handshakeIps"), EncodableValue(std::move(ips))},
        {EncodableValue("handshakeHosts"), EncodableValue(std::move(hosts))},
        {EncodableValue("handshakePort"),
         EncodableValue(std::int32_t(request.port.value_or(kDefaultHandshakePort)))},
    };
    // Optional strings go in only when non-empty, so the host sees no key rather than an empty
    // value.
    if (request.proto && !request.proto->isEmpty())
        arguments.emplace(EncodableValue("handshakeProto"), EncodableValue(*request.proto));
    if (request.openVpnPath && !request.openVpnPath->isEmpty())
        arguments.emplace(EncodableValue("openVpnPath"), EncodableValue(*request.openVpnPath));
    if (!request.appExePath.isEmpty())
        arguments.emplace(EncodableValue("appExePath"), EncodableValue(request.appExePath));
    // withFlags is false for prepareReconnect, whose map then lacks vpnConnected and
    // handshakeOnly.
    if (withFlags) {
        arguments.emplace(EncodableValue("vpnConnected"), EncodableValue(request.vpnConnected));
        arguments.emplace(EncodableValue("handshakeOnly"), EncodableValue(request.handshakeOnly));
    }
    return arguments;
}

QCoro::Task<MethodReply> KillSwitchRunner::call(QString method, EncodableValue arguments)
{
    Completer<MethodReply> answered;
    // The coroutine suspends until the reply callback completes answered. No time limit is applied
    // here, so the task waits as long as the host takes to answer.
    m_channel.invokeMethod(method, arguments, [answered](const MethodReply& reply) mutable {
        answered.complete(reply);
    });
    MethodReply reply = co_await answered.wait();
    co_return reply;
}

QCoro::Task<EncodableValue> KillSwitchRunner::callForValue(QString method, EncodableValue arguments)
{
    MethodReply reply = co_await call(method, std::move(arguments));
    // No handler on the host side is reported with the code not_implemented. useNative depends on
    // both failure kinds throwing PlatformChannelError.
    if (reply.kind == MethodReply::Kind::NotImplemented)
        throw PlatformChannelError(QStringLiteral("not_implemented"),
                                   QStringLiteral("No handler answered %1").arg(method));
    if (reply.kind == MethodReply::Kind::Error)
        throw PlatformChannelError(reply.errorCode, reply.errorMessage);
    co_return std::move(reply.value);
}

QCoro::Task<bool> KillSwitchRunner::useNative()
{
    // Once m_native holds an answer, later calls return it without asking the host again.
    if (m_native)
        co_return copyOf(*m_native);
    bool served = true;
    try {
        // Any successful reply to isElevated, true or false, means the channel is served. Only
        // PlatformChannelError marks it unserved; other exceptions propagate and leave m_native
        // empty.
        co_await callForValue(QStringLiteral("isElevated"));
    } catch (const PlatformChannelError&) {
        served = false;
    }
    // Calls that overlapped the first one each asked; the first answer stays.
    if (!m_native)
        m_native = served;
    co_return copyOf(*m_native);
}

QCoro::Task<KillSwitchProcessResult> KillSwitchRunner::run(KillSwitchRequest request)
{
    // The comparison is exact-case. Disable skips checkRequest because runNativeApply sends it no
    // arguments.
    const bool disabling = request.action == QLatin1String("Disable");
    if (!disabling)
        checkRequest(request);
    // checkRequest runs before this, so an invalid request throws ArgumentError without asking the
    // host anything.
    const bool native = co_await useNative();
    AppLogger::info(QStringLiteral("Windows KS: action=%1 native=%2 handshakeOnly=%3 "
                                   "vpnConnected=%4 ips=%5 hosts=%6")
                        .arg(request.action, flagText(native), flagText(request.handshakeOnly),
                             flagText(request.vpnConnected), request.ips.join(u','),
                             request.hosts.join(u',')),
                    kCategory);
    // The request is logged first, so an unserved channel still leaves a trace of the attempted
    // action.
    if (!native)
        throw StateError(kScriptMissing);
    KillSwitchProcessResult result;
    // Only PlatformChannelError becomes StateError; other exceptions from the call pass through
    // unchanged.
    try {
        result = co_await runNativeApply(request);
    } catch (const PlatformChannelError& error) {
        AppLogger::warning(QStringLiteral("Windows KS: native apply failed, falling back to PS: %1")
                               .arg(QString::fromUtf8(error.what())),
                           kCategory);
        throw StateError(kScriptMissing);
    }
    // A nonzero exit is logged but still returned, so the caller decides what a failed action
    // means.
    if (result.exitCode != 0)
        AppLogger::error(QStringLiteral("Windows KS: failed exit=%1 stdout=%2 stderr=%3")
                             .arg(result.exitCode)
                             .arg(result.standardOutput.trimmed(), result.standardError.trimmed()),
                         kCategory);
    co_return result;
}

QCoro::Task<KillSwitchProcessResult> KillSwitchRunner::runNativeApply(KillSwitchRequest request)
{
    // Any action text other than Disable and PrepareReconnect maps to apply with both flags.
    // Disable sends a default-constructed argument value.
    QString method = QStringLiteral("apply");
    EncodableValue arguments;
    if (request.action == QLatin1String("Disable")) {
        method = QStringLiteral("disable");
    } else if (request.action == QLatin1String("PrepareReconnect")) {
        method = QStringLiteral("prepareReconnect");
        arguments = applyArguments(request, false);
    } else {
        arguments = applyArguments(request, true);
    }
    const EncodableValue reply = co_await callForValue(method, std::move(arguments));
    co_return processResultFromNative(reply);
}

QCoro::Task<bool> KillSwitchRunner::exitCodeIsZero(QString method)
{
    // A reply with no exitCode, including a reply that is not a map, counts as not done. An
    // exitCode that is present but not a fitting integer throws invalid_reply.
    const EncodableValue reply = co_await callForValue(method);
    const auto* exitCode = entry(reply, "exitCode");
    if (!exitCode)
        co_return false;
    const std::optional<int> code = integerOf(*exitCode);
    if (!code)
        throw PlatformChannelError(
            QStringLiteral("invalid_reply"),
            QStringLiteral("%1 answered a non-integer exit code").arg(method));
    co_return *code == 0;
}

QCoro::Task<bool> KillSwitchRunner::applyImmediateOutboundBlock()
{
    AppLogger::info(QStringLiteral("Windows KS: applying immediate outbound block"), kCategory);
    const bool native = co_await useNative();
    // When the channel is not served, this answers false without sending anything.
    if (!native)
        co_return false;
    try {
        const bool blocked = co_await exitCodeIsZero(QStringLiteral("applyImmediateBlock"));
        co_return blocked;
    } catch (const PlatformChannelError&) {
        co_return false;
    }
}

QCoro::Task<bool> KillSwitchRunner::prepareStrictDisconnect()
{
    AppLogger::info(QStringLiteral("Windows KS: prepareStrictDisconnect"), kCategory);
    const bool native = co_await useNative();
    // When the channel is served, the host's answer decides, and a false answer is returned as it
    // is. Only a thrown channel error falls through to the immediate block.
    if (native) {
        try {
            const bool prepared =
                co_await exitCodeIsZero(QStringLiteral("prepareStrictDisconnect"));
            co_return prepared;
        } catch (const PlatformChannelError&) {
        }
    }
    // This is reached when the channel is not served or the native call threw. In the first case
    // applyImmediateOutboundBlock answers false without sending.
    const bool blocked = co_await applyImmediateOutboundBlock();
    co_return blocked;
}

QCoro::Task<bool> KillSwitchRunner::askFlag(QString method)
{
    const bool native = co_await useNative();
    if (!native)
        co_return false;
    try {
        const EncodableValue reply = co_await callForValue(method);
        // A reply that is not a bool, such as null or an int, answers false.
        const auto* flag = reply.get<bool>();
        co_return flag&&* flag;
    } catch (const PlatformChannelError&) {
        co_return false;
    }
}

QCoro::Task<bool> KillSwitchRunner::queryStrictBlockActive()
{
    return askFlag(QStringLiteral("queryStrictBlockActive"));
}

QCoro::Task<bool> KillSwitchRunner::isProcessElevated()
{
    // Unlike useNative, which treats any reply as served, this returns the reply's bool value
    // itself.
    return askFlag(QStringLiteral("isElevated"));
}

} // namespace velmo
