/*
 * Carries out the VPN service's kill-switch actions through the runner and keeps the handshake
 * context that every runner request carries. refreshHandshakeContext and primeHandshakeForSwitch
 * gather candidates from the selected server and from the OpenVPN profile's endpoint hints. They
 * turn those candidates into addresses, skipping name look-ups while a strict block is active, and
 * store the addresses, host names, port and protocol in members that invoke copies into each
 * request. The disarm sends "Disable". At the start of a disconnect a strict block is prepared; at
 * its end the context is primed again from the last profile, "Apply" is sent and the strict block
 * is checked.
 */
#include "core/services/vpn/killswitch/kill_switch_driver.h"

#include "core/services/vpn/killswitch/open_vpn_endpoint_hints.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

// Stands in the word "null" for a missing value in log lines.
QString orNull(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

QString orNull(std::optional<int> number)
{
    return number ? QString::number(*number) : QStringLiteral("null");
}

std::optional<QString> lowered(std::optional<QString> text)
{
    if (text)
        *text = text->toLower();
    return text;
}

// Empty text counts as missing, so the protocol fallbacks move on to the next source.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// The host is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<QStringList> systemLookUp(QString host)
{
    Completer<QStringList> found;
    // The callback runs in the application object's context. A failed look-up completes with an
    // empty list, so callers see no addresses rather than an exception.
    QHostInfo::lookupHost(host, QCoreApplication::instance(),
                          [found](const QHostInfo& info) mutable {
                              QStringList addresses;
                              if (info.error() == QHostInfo::NoError)
                                  for (const QHostAddress& address : info.addresses())
                                      addresses.append(address.toString());
                              found.complete(addresses);
                          });
    QStringList addresses = co_await found.wait();
    co_return addresses;
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

KillSwitchDriver::KillSwitchDriver(KillSwitchRunner& runner, KillSwitchDriverHooks hooks)
    : m_runner(runner), m_hooks(std::move(hooks))
{
    if (!m_hooks.lookUp)
        m_hooks.lookUp = systemLookUp;
}

QCoro::Task<KillSwitchProcessResult> KillSwitchDriver::invoke(QString action, bool handshakeOnly,
                                                              std::optional<bool> connected)
{
    KillSwitchRequest request;
    request.action = action;
    request.handshakeOnly = handshakeOnly;
    // An explicit state skips asking the hook; finalizeStrictBlock passes false.
    if (connected)
        request.vpnConnected = *connected;
    else
        request.vpnConnected = co_await m_hooks.isConnected();
    request.openVpnPath = co_await m_hooks.detectOpenVpnPath();
    request.appExePath = m_hooks.appExePath();
    request.hosts = m_hosts;
    // Addresses that were never resolved go out as an empty list.
    request.ips = m_ips.value_or(QStringList());
    request.port = m_port;
    request.proto = m_proto;
    KillSwitchProcessResult result = co_await m_runner.run(std::move(request));
    co_return result;
}

QCoro::Task<void> KillSwitchDriver::setKillSwitchEnabled(bool)
{
    // Cleared before the runner call, so even a failed disarm leaves the driver unarmed.
    m_armed = false;
    try {
        co_await m_hooks.ensureInitialized();
        co_await invoke(QStringLiteral("Disable"));
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Windows Kill Switch legacy disarm error"), kCategory,
                         errorText(error));
    }
}

QCoro::Task<void> KillSwitchDriver::killSwitchOnDisconnectBegin()
{
    co_await m_hooks.ensureInitialized();
    // If preparing the strict block fails, an immediate outbound block is applied instead. The
    // driver is marked armed in both cases, and exceptions are not caught here.
    const bool prepared = co_await m_runner.prepareStrictDisconnect();
    if (!prepared) {
        AppLogger::error(
            QStringLiteral("Windows KS: prepareStrictDisconnect failed — retrying immediate block"),
            kCategory);
        co_await m_runner.applyImmediateOutboundBlock();
    }
    m_armed = true;
}

QCoro::Task<void> KillSwitchDriver::killSwitchOnDisconnectEnd()
{
    co_await m_hooks.ensureInitialized();
    // A missing setting hook counts as the setting being off.
    const bool settingOn = m_hooks.killSwitchEnabled && m_hooks.killSwitchEnabled();
    co_await finalizeStrictBlock(settingOn);
}

QCoro::Task<void> KillSwitchDriver::finalizeStrictBlock(bool settingOn)
{
    try {
        // The context is primed again only if refreshHandshakeContext has stored a profile. A
        // failed prime is logged and the Apply still runs.
        if (!m_lastProfile.isEmpty()) {
            try {
                const std::optional<HandshakeServer> server =
                    m_hooks.selectedServer ? m_hooks.selectedServer() : std::nullopt;
                std::optional<QString> host, ip, protocol;
                std::optional<int> port;
                if (server) {
                    host = server->hostName;
                    ip = server->ipAddress;
                    port = server->port;
                    protocol = server->protocol;
                }
                co_await primeHandshakeForSwitch(m_lastProfile, host, ip, port, protocol);
            } catch (const std::exception& error) {
                AppLogger::warning(QStringLiteral("Windows KS: prime from known context failed: %1")
                                       .arg(errorText(error)),
                                   kCategory);
            }
        }
        const KillSwitchProcessResult applied =
            co_await invoke(QStringLiteral("Apply"), false, false);
        // isKillSwitchActive always returns false, so this leaves the driver unarmed.
        m_armed = isKillSwitchActive();
        const bool strict = co_await m_runner.queryStrictBlockActive();
        // The outcome is logged as info when the setting is off or the strict block is active.
        // Only with the setting on and no strict block is it logged as an error, and another
        // strict disconnect prepared.
        if (!settingOn || strict) {
            AppLogger::info(QStringLiteral("Windows KS: strict rules finalized after disconnect "
                                           "(armed=%1 strict=%2 exit=%3)")
                                .arg(QLatin1String(m_armed ? "true" : "false"),
                                     QLatin1String(strict ? "true" : "false"))
                                .arg(applied.exitCode),
                            kCategory);
        } else {
            AppLogger::error(
                QStringLiteral("Windows KS: strict block not active after disconnect — leak risk"),
                kCategory);
            co_await m_runner.prepareStrictDisconnect();
        }
    } catch (const std::exception& error) {
        AppLogger::error(
            QStringLiteral("Windows KS finalize strict block failed: %1").arg(errorText(error)),
            kCategory);
    }
}

QCoro::Task<QStringList> KillSwitchDriver::resolveCandidates(QStringList candidates,
                                                             bool lookUpsAllowed)
{
    QStringList addresses;
    const auto add = [&addresses](const QString& address) {
        if (!addresses.contains(address))
            addresses.append(address);
    };
    for (const QString& raw : candidates) {
        const QString candidate = raw.trimmed();
        if (candidate.isEmpty())
            continue;
        QHostAddress literal;
        // Literal addresses are added in QHostAddress's normal form and never looked up.
        if (literal.setAddress(candidate)) {
            add(literal.toString());
            continue;
        }
        // Names are skipped when look-ups are not allowed, so the result may hold only the literal
        // addresses.
        if (!lookUpsAllowed)
            continue;
        const QStringList found = co_await m_hooks.lookUp(candidate);
        for (const QString& address : found)
            add(address);
    }
    co_return addresses;
}

// Name look-ups are allowed only while no strict block would hold them back.
QCoro::Task<QStringList> KillSwitchDriver::resolveWhenUncached(QStringList candidates)
{
    // Addresses already cached are reused and nothing is looked up. With no candidates, the cached
    // list, or an empty one, is returned.
    if ((m_ips && !m_ips->isEmpty()) || candidates.isEmpty())
        co_return m_ips.value_or(QStringList());
    const bool strict = co_await m_runner.queryStrictBlockActive();
    QStringList resolved = co_await resolveCandidates(candidates, !strict);
    co_return resolved;
}

void KillSwitchDriver::storeHosts(const QStringList& candidates)
{
    m_hosts.clear();
    // Replaces the stored list with the non-literal names only, trimmed and without empty entries.
    // Literal addresses reach the request through m_ips instead.
    for (const QString& raw : candidates) {
        const QString candidate = raw.trimmed();
        QHostAddress literal;
        if (!candidate.isEmpty() && !literal.setAddress(candidate))
            m_hosts.append(candidate);
    }
}

bool KillSwitchDriver::wantsHandshakeRefresh() const
{
    // True while armed or while the stored setting is on; a missing setting hook counts as off.
    return m_armed || (m_hooks.killSwitchEnabled && m_hooks.killSwitchEnabled());
}

QCoro::Task<void> KillSwitchDriver::refreshHandshakeContext(QString profile)
{
    // Stored so that finalizeStrictBlock can prime the context again at the end of a disconnect.
    m_lastProfile = profile;
    const std::optional<HandshakeServer> server =
        m_hooks.selectedServer ? m_hooks.selectedServer() : std::nullopt;
    const OpenVpnEndpointHints hints = OpenVpnConfigUtils::parseEndpointHints(profile);
    QStringList candidates;
    // Only one of the server's values is used, the address before the name. The profile's hosts
    // follow it.
    if (server && !server->ipAddress.isEmpty())
        candidates.append(server->ipAddress);
    else if (server && !server->hostName.isEmpty())
        candidates.append(server->hostName);
    candidates.append(hints.hosts);
    // Protocol order: the cached protocol, then the server's, then the profile's hint, and the
    // result is lower-cased.
    std::optional<QString> proto = nonEmpty(m_proto);
    if (!proto && server)
        proto = nonEmpty(server->protocol);
    if (!proto)
        proto = hints.proto;
    proto = lowered(proto);
    const QStringList ips = co_await resolveWhenUncached(candidates);
    const std::optional<int> serverPort = server ? server->port : std::nullopt;
    const int port =
        OpenVpnConfigUtils::chooseHandshakePort(m_port, serverPort, hints.ports, proto);
    QStringList hintPorts;
    for (int hintPort : hints.ports)
        hintPorts.append(QString::number(hintPort));
    AppLogger::info(QStringLiteral("Windows KS startVpn: handshake discovery hosts=%1 -> ips=%2, "
                                   "portsHint=%3, selectedPort=%4, chosenPort=%5, proto=%6")
                        .arg(candidates.join(u','), ips.join(u','), hintPorts.join(u','),
                             orNull(serverPort), QString::number(port), orNull(proto)),
                    kCategory);
    // Every field is overwritten, even with an empty address list; primeHandshakeForSwitch keeps
    // the old addresses in that case.
    m_ips = ips;
    m_port = port;
    m_proto = proto;
    storeHosts(candidates);
    AppLogger::info(QStringLiteral("Windows KS startVpn: cached handshake context ips=%1, port=%2, "
                                   "proto=%3")
                        .arg(ips.join(u','), QString::number(port), orNull(proto)),
                    kCategory);
}

QCoro::Task<void> KillSwitchDriver::primeHandshakeForSwitch(std::optional<QString> profile,
                                                            std::optional<QString> hostName,
                                                            std::optional<QString> ipAddress,
                                                            std::optional<int> port,
                                                            std::optional<QString> protocol)
{
    OpenVpnEndpointHints hints;
    if (profile && !profile->isEmpty())
        hints = OpenVpnConfigUtils::parseEndpointHints(*profile);
    QStringList candidates;
    // Unlike refreshHandshakeContext, both the address and the name are added when both are given.
    if (ipAddress && !ipAddress->isEmpty())
        candidates.append(*ipAddress);
    if (hostName && !hostName->isEmpty())
        candidates.append(*hostName);
    candidates.append(hints.hosts);
    // Port order: the given port, then the cached one, then the profile's first hinted port.
    std::optional<int> chosenPort = port ? port : m_port;
    if (!chosenPort && !hints.ports.isEmpty())
        chosenPort = hints.ports.first();
    // Here the given protocol comes before the cached one, the reverse of refreshHandshakeContext.
    std::optional<QString> proto = nonEmpty(protocol);
    if (!proto)
        proto = nonEmpty(m_proto);
    if (!proto)
        proto = hints.proto;
    proto = lowered(proto);
    const QStringList ips = co_await resolveWhenUncached(candidates);
    // An empty result keeps the previously cached addresses.
    if (!ips.isEmpty())
        m_ips = ips;
    // The port is stored even when it is none, which clears any earlier port.
    m_port = chosenPort;
    m_proto = proto;
    storeHosts(candidates);
    AppLogger::info(QStringLiteral("Windows KS primed handshake ips=%1 hosts=%2 port=%3 proto=%4")
                        .arg(m_ips.value_or(QStringList()).join(u','), m_hosts.join(u','),
                             orNull(m_port), orNull(m_proto)),
                    kCategory);
}

} // namespace velmo
