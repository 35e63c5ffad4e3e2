/*
 * Serves the VPN on Linux through a LocalOpenVpnService engine that m_initializer creates on
 * demand. Most calls first await ensureInitialized, while the DNS-server getters and an
 * already-open stream read the engine only if it exists. startVpn runs the earlier-run clean-up,
 * refreshes the kill switch's handshake context, applies any DNS override and then connects.
 * Streams opened before the engine exists send an opening value and join the engine's stream once
 * it is made. The factory builds the service once per application scope, with child tracking,
 * tunnel resolvers, tap care, a DNS override source and a kill-switch disarm.
 */
#include "core/services/vpn/linux_vpn_service.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/killswitch/kill_switch_coordinator.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_care.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/run_once.h"
#include "core/utils/uncaught_errors.h"
#include "platform/linux_tunnel_resolvers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

LocalOpenVpnChildTracking& childTracking()
{
    // Holds the tracking that setChildTracking sets and the engine factory reads.
    static LocalOpenVpnChildTracking tracking;
    return tracking;
}

// A listener's side of a stream opened before the engine existed: the engine's stream is
// joined once it is made, unless the listener has gone by then.
struct PendingStream {
    // Set by the Subscription that openStream returns; the join task checks it before subscribing
    // or reporting a failure.
    bool cancelled = false;
    // The engine-stream subscription, once the engine exists; cancelled with the rest.
    Subscription joined;
};

// The driver-status check's answer, else an OpenVPN beside the program; the working folder
// is never consulted.
QCoro::Task<std::optional<QString>> detectOpenVpnPath()
{
    try {
        TapAdapterService tap;
        // An exception from any of these steps is logged, and the search falls through to the
        // program folder.
        co_await tap.initialize();
        const DriverStatus status = co_await tap.checkDriverStatus();
        co_await tap.dispose();
        if (status.hasOpenVpn && status.openVpnPath && !status.openVpnPath->isEmpty())
            co_return status.openVpnPath;
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("OpenVPN path detection failed: %1")
                               .arg(QString::fromUtf8(error.what())),
                           kCategory);
    }
    // openvpn_binaries/openvpn is checked before openvpn; the first existing file wins, and
    // nullopt means neither exists.
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath(QStringLiteral("openvpn_binaries/openvpn")),
          programDir.filePath(QStringLiteral("openvpn"))})
        if (QFileInfo(candidate).isFile())
            co_return candidate;
    co_return std::nullopt;
}

} // namespace

// The kill switch gets callbacks to start the engine, ask whether it is connected, find OpenVPN
// and name this program; the last three slots are left empty.
LinuxVpnService::LinuxVpnService(LocalOpenVpnServiceInitializer::Factory makeEngine,
                                 KillSwitchRunner& killSwitchRunner)
    : m_initializer(std::move(makeEngine)),
      m_killSwitch(killSwitchRunner,
                   {[this]() -> QCoro::Task<void> { co_await m_initializer.ensureInitialized(); },
                    [this] { return isConnected(); },
                    detectOpenVpnPath,
                    [] { return QCoreApplication::applicationFilePath(); },
                    {},
                    {},
                    {}})
{
}

QCoro::Task<void> LinuxVpnService::startVpn(VpnConfig config)
{
    LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
    // A null engine after initializing is a StateError, and nothing is connected.
    if (!engine)
        throw StateError(QStringLiteral("LocalOpenVpnService is not initialized"));
    // The profile is recorded before the clean-up, even if the connect later fails.
    m_lastProfile = config.config();
    // The firewall's rules of this connect follow the clean-up of an earlier run, not the
    // other way round.
    co_await cleanUpAfterEarlierRun();
    if (m_killSwitch.wantsHandshakeRefresh()) {
        try {
            // A failed refresh is only logged, so the connect still goes ahead.
            co_await m_killSwitch.refreshHandshakeContext(config.config());
        } catch (const std::exception& error) {
            AppLogger::warning(QStringLiteral("Kill switch handshake refresh failed: %1")
                                   .arg(QString::fromUtf8(error.what())),
                               kCategory);
        }
    }
    QStringList dnsOverride;
    if (m_dnsOverride) {
        try {
            const std::optional<DnsConfig> chosen = co_await m_dnsOverride();
            if (chosen)
                dnsOverride = chosen->resolvers;
        } catch (const std::exception& error) {
            AppLogger::warning(QStringLiteral("DNS override unreadable; the pushed resolvers "
                                              "apply: %1")
                                   .arg(QString::fromUtf8(error.what())),
                               kCategory);
        }
    }
    // Called on every connect, with an empty list when no override source is set, none is chosen
    // or reading it failed.
    engine->setDnsOverride(dnsOverride);
    co_await engine->connectWithConfig(config.config(), config.password(), config.serverAlias(),
                                       config.username());
}

QCoro::Task<void> LinuxVpnService::stopVpn()
{
    try {
        // Errors are logged and not rethrown, so a stop never fails its caller.
        LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
        if (engine)
            co_await engine->disconnect();
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Linux stopVpn failed: %1").arg(error.what()), kCategory);
    }
}

QCoro::Task<void> LinuxVpnService::forceKillVpn()
{
    // Only the engine's own process is ended; other OpenVPN programs of the machine are not
    // ours to stop.
    LocalOpenVpnService* engine = nullptr;
    try {
        // If initializing fails, the engine stays null and nothing is ended.
        engine = co_await m_initializer.ensureInitialized();
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Linux forceKillVpn: %1").arg(error.what()), kCategory);
    }
    if (engine)
        co_await engine->forceDisconnect();
}

QCoro::Task<bool> LinuxVpnService::isConnected()
{
    // Unlike getCurrentState, errors from initializing reach the caller here.
    LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
    co_return engine && engine->state() == QLatin1String("connected");
}

QStringList LinuxVpnService::pushedDnsServers() const
{
    // Does not start the engine; before it exists the list is empty. Being synchronous lets
    // tunnelDnsServers call it directly.
    const LocalOpenVpnService* engine = m_initializer.engine();
    return engine ? engine->pushedDnsServers() : QStringList();
}

QStringList LinuxVpnService::dnsServersInForce() const
{
    const LocalOpenVpnService* engine = m_initializer.engine();
    return engine ? engine->dnsServersInForce() : QStringList();
}

QCoro::Task<QString> LinuxVpnService::getCurrentState()
{
    // Any failure, or a missing engine, reports "disconnected".
    try {
        LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
        if (engine)
            co_return m_mapper.map(engine->state());
    } catch (const std::exception&) {
    }
    co_return QStringLiteral("disconnected");
}

template <typename Event, typename Forward>
Subscription LinuxVpnService::openStream(Forward forward, Event opening, StageErrorListener onError,
                                         BroadcastStream<Event>& (*streamOf)(LocalOpenVpnService&))
{
    // With the engine already made, the listener joins directly and gets no opening value.
    if (LocalOpenVpnService* engine = m_initializer.engine())
        return streamOf(*engine).listen(forward);
    auto pending = std::make_shared<PendingStream>();
    // Queued on the application's event loop, so the opening value arrives after openStream has
    // returned, and not at all if the subscription is cancelled first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending, forward, opening] {
            if (!pending->cancelled)
                invokeGuarded(QStringLiteral("VPN stream"), [&] { forward(opening); });
        },
        Qt::QueuedConnection);
    // The join coroutine takes everything as parameters, not captures. The lambda object dies when
    // openStream returns, while parameters are copied into the coroutine frame that outlives it.
    const auto join = [](LinuxVpnService* self, std::shared_ptr<PendingStream> stream,
                         Forward onEvent, StageErrorListener onFailure,
                         BroadcastStream<Event>& (*of)(LocalOpenVpnService&)) -> QCoro::Task<void> {
        try {
            LocalOpenVpnService* engine = co_await self->m_initializer.ensureInitialized();
            if (!stream->cancelled && engine)
                stream->joined = of(*engine).listen(onEvent);
        } catch (const std::exception& error) {
            if (!stream->cancelled && onFailure)
                onFailure(QString::fromUtf8(error.what()));
        }
    };
    startDetached(join(this, pending, forward, std::move(onError), streamOf),
                  QStringLiteral("VPN stream"));
    // The Subscription shares pending with the join task, so cancelling before the engine exists
    // stops the join. Cancelling afterwards ends the engine-stream subscription.
    return Subscription([pending] {
        pending->cancelled = true;
        pending->joined.cancel();
    });
}

Subscription LinuxVpnService::vpnStageStream(StageListener onStage, StageErrorListener onError)
{
    // The opening "disconnected" value also passes through the mapper.
    auto forward = [this, onStage](const QString& state) { onStage(m_mapper.map(state)); };
    return openStream<QString>(
        std::move(forward), QStringLiteral("disconnected"), std::move(onError),
        +[](LocalOpenVpnService& engine) -> BroadcastStream<QString>& {
            return engine.stateStream();
        });
}

Subscription LinuxVpnService::vpnStatusStream(StatusListener onStatus)
{
    // The status stream has no error listener, and its opening value is a default VpnStatusEvent.
    return openStream<VpnStatusEvent>(
        std::move(onStatus), VpnStatusEvent{}, {},
        +[](LocalOpenVpnService& engine) -> BroadcastStream<VpnStatusEvent>& {
            return engine.statusStream();
        });
}

QCoro::Task<void> LinuxVpnService::refreshConnectionMetrics()
{
    // Failures here are swallowed; metrics are simply not refreshed.
    try {
        LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
        if (engine)
            co_await engine->refreshUsageStats();
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> LinuxVpnService::restartUsageTrackingIfNeeded()
{
    try {
        LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
        if (engine)
            engine->restartUsageTrackingIfNeeded();
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> LinuxVpnService::requestBatteryOptimizationExemption()
{
    // Has nothing to do on Linux.
    co_return;
}

void LinuxVpnService::dispose()
{
    // Returns before the engine is disposed; disposeAndWait runs detached.
    startDetached(disposeAndWait(), QStringLiteral("VPN service dispose"));
}

QCoro::Task<void> LinuxVpnService::cleanUpAfterEarlierRun()
{
    // m_earlierRunCleanup is the completer that disposeAndWait awaits, so a dispose does not
    // overtake a clean-up in progress.
    return runOnce(m_earlierRunCleanup, [this] { return cleanUpAfterEarlierRunOnce(); });
}

QCoro::Task<void> LinuxVpnService::cleanUpAfterEarlierRunOnce()
{
    try {
        // The kill switch is disarmed before the engine's own clean-up.
        if (m_killSwitchDisarm)
            co_await m_killSwitchDisarm();
        LocalOpenVpnService* engine = co_await m_initializer.ensureInitialized();
        if (engine)
            co_await engine->cleanUpAfterEarlierRun();
    } catch (...) {
        // A connect goes on: an engine that failed to start fails it with its own error.
        AppLogger::warning(QStringLiteral("Clean-up after an earlier run failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

QCoro::Task<void> LinuxVpnService::disposeAndWait()
{
    if (m_earlierRunCleanup) {
        const Completer<void> earlier = *m_earlierRunCleanup;
        // Waits for any clean-up under way before disposing the engine underneath it.
        co_await earlier.wait();
    }
    co_await m_initializer.dispose();
}

PlatformVpnService& VpnServiceFactory::createVpnService()
{
    return createLinuxVpnService();
}

LinuxVpnService& VpnServiceFactory::createLinuxVpnService()
{
    return ApplicationScope::single<LinuxVpnService>([] {
        // The service is given a factory rather than an engine; the options are built each time
        // that factory runs.
        auto service = std::make_unique<LinuxVpnService>([] {
            LocalOpenVpnServiceOptions options;
            options.children = childTracking();
            options.tunnelResolvers = std::make_shared<LinuxTunnelResolvers>();
            options.makeTap = [](const LocalOpenVpnTapEngine& engine) {
                return makeLocalOpenVpnTapCare(engine);
            };
            return std::make_unique<LocalOpenVpnService>(std::move(options));
        });
        // The DNS override comes from the DNS settings' active VPN override, read at each
        // startVpn.
        service->setDnsOverrideSource([] { return AdguardDnsSettings::activeVpnDnsOverride(); });
        service->setKillSwitchDisarm(
            [] { return KillSwitchCoordinator::instance().disarmWhenProductDisabled(); });
        return service;
    });
}

void VpnServiceFactory::setChildTracking(LocalOpenVpnChildTracking tracking)
{
    // Replaces the tracking that the engine factory reads.
    childTracking() = std::move(tracking);
}

} // namespace velmo
