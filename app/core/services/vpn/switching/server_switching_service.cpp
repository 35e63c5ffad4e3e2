/*
 * Builds the switching service and drives each switch call. The public service holds a shared
 * Core, and each call passes that shared pointer into its coroutines and into the lock action, so
 * the core's run parts, timer scope and collaborators live until the work ends. The core fills
 * every unset part with a process-wide default: lock service, clock, event bus, config-cache
 * preflight, catalogs, ad interstitial, reconnect phase and outer recovery. A call runs
 * validation, takes the switch-server lock and hands the run to the orchestrator. Failures after
 * the lock action started go to the outer recovery, while refusals and aborts reach the caller.
 */
#include "core/services/vpn/switching/server_switching_service.h"

#include "core/ads/ad_service.h"
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/services/vpn/switching/switch_failure_recovery.h"
#include "core/services/vpn/switching/switch_reconnect_phase.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("server_switch");

QCoro::Task<bool> cachedInConfigCache(QString serverId)
{
    const bool cached =
        co_await StandardizedConfigCacheService::instance().isConfigCached(serverId);
    co_return cached;
}

// The config counts only when a config came back and its text is non-empty; an absent config gives
// false.
QCoro::Task<bool> fetchIntoConfigCache(QString serverId)
{
    const std::optional<VpnConfig> config =
        co_await StandardizedConfigCacheService::instance().downloadAndCacheConfig(serverId, false);
    co_return config && !config->config().isEmpty();
}

// The phase object lives only for this coroutine. The raw parts pointer stays valid because the
// caller chain holds the core's shared pointer until the run ends.
QCoro::Task<void> runReconnectPhase(const SwitchRunParts* parts,
                                    std::shared_ptr<SwitchRunContext> context)
{
    SwitchReconnectPhase phase(*parts);
    co_await phase.run(std::move(context));
}

QCoro::Task<void> runOuterRecovery(const SwitchRunParts* parts, VpnServer target,
                                   std::exception_ptr error)
{
    SwitchOuterRecovery recovery(*parts);
    co_await recovery.handleSwitchFailure(std::move(target), std::move(error));
}

// Only empty members are filled, so a catalog injected by tests is kept as given.
void resolveCatalog(SwitchServerCatalog& catalog)
{
    if (!catalog.serverById)
        catalog.serverById = [](const QString& id) {
            return StandardizedServerListCacheService::instance().getServerById(id);
        };
    if (!catalog.listStore)
        catalog.listStore = &ServerListStore::instance();
    if (!catalog.switchStore)
        catalog.switchStore = &ServerSwitchStateStore::instance();
}

// Timings, preflight, later phases and catalog are copied by value. Deps, ui, locks, clock and
// killSwitch are stored as pointers into the core, so the result is only meaningful inside the
// core that owns those members.
SwitchRunParts makeRunParts(const ServerSwitchDependencies& deps,
                            std::shared_ptr<SwitchSession> session, SwitchUiCoordinator& ui,
                            UnifiedLockService& locks, const Clock& clock,
                            SwitchKillSwitchPhase& killSwitch, ServerSwitchingServiceParts& parts)
{
    SwitchRunParts run;
    run.deps = &deps;
    run.session = std::move(session);
    run.ui = &ui;
    run.locks = &locks;
    run.bus = parts.bus ? parts.bus : &AppEventBus::instance();
    run.clock = &clock;
    run.killSwitch = &killSwitch;
    run.timings = parts.timings;
    run.preflight = parts.preflight;
    if (!run.preflight.isCached)
        run.preflight.isCached = cachedInConfigCache;
    if (!run.preflight.fetch)
        run.preflight.fetch = fetchIntoConfigCache;
    run.later = parts.later;
    run.catalog = parts.catalog;
    resolveCatalog(run.catalog);
    return run;
}

} // namespace

// Everything a switch works with. The service holds it, and so does every call and every
// piece of work a call leaves going, so none of it ends before that work does.
class ServerSwitchingService::Core {
public:
    Core(ServerSwitchDependencies deps, ServerSwitchingServiceParts parts);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static QCoro::Task<void> switchToServer(std::shared_ptr<Core> self, VpnServer target);
    static QCoro::Task<void> runSwitch(std::shared_ptr<Core> self, VpnServer target,
                                       bool& reachedLock, bool& lockActionStarted);
    static QCoro::Task<void> runLockedSwitch(std::shared_ptr<Core> self, VpnServer target,
                                             QString fromId, QString switchId);

    // Declared first so it is destroyed last: the dependencies may point into it.
    std::shared_ptr<void> m_collaborators;
    // The watchdogs' pending looks end with the core.
    QObject m_timerScope;
    ServerSwitchDependencies m_deps;
    std::shared_ptr<SwitchSession> m_session;
    UnifiedLockService& m_locks;
    const Clock& m_clock;
    std::function<QCoro::Task<void>()> m_preSwitchInterstitial;
    SwitchUiCoordinator m_ui;
    SwitchKillSwitchPhase m_killSwitch;
    // Declared after m_ui and m_killSwitch, so both are already constructed when the run parts
    // take their addresses. m_orchestrator, declared later, keeps a reference to this member.
    SwitchRunParts m_runParts;
    SwitchValidation m_validation;
    ServerSwitchOrchestrator m_orchestrator;
};

// m_deps is initialized from the moved argument before m_ui, the run parts and m_validation take
// it by reference. They therefore see the core's copy, not the constructor parameter.
ServerSwitchingService::Core::Core(ServerSwitchDependencies deps, ServerSwitchingServiceParts parts)
    : m_collaborators(std::move(parts.collaborators)), m_deps(std::move(deps)),
      m_session(std::make_shared<SwitchSession>()),
      m_locks(parts.locks ? *parts.locks : UnifiedLockService::instance()),
      m_clock(parts.clock ? *parts.clock : Clock::system()),
      m_preSwitchInterstitial(parts.preSwitchInterstitial), m_ui(m_deps, parts.publisher),
      m_runParts(makeRunParts(m_deps, m_session, m_ui, m_locks, m_clock, m_killSwitch, parts)),
      m_validation(m_deps, m_session, m_ui, m_locks, m_clock, parts.timings),
      m_orchestrator(m_runParts)
{
    if (!m_preSwitchInterstitial)
        m_preSwitchInterstitial = [] {
            return AdService::instance().maybeShowPreSwitchInterstitial();
        };
    // The run parts were built in the initializer list, so the timer scope is attached here in the
    // body.
    m_runParts.timerScope = &m_timerScope;
    // The default phases capture this address. Core's copy is deleted and no move is declared, so
    // the address stays fixed for the core's life.
    const SwitchRunParts* runParts = &m_runParts;
    if (!m_runParts.later.reconnect)
        m_runParts.later.reconnect = [runParts](std::shared_ptr<SwitchRunContext> context) {
            return runReconnectPhase(runParts, std::move(context));
        };
    if (!m_runParts.later.recoverFailure)
        m_runParts.later.recoverFailure = [runParts](VpnServer target, std::exception_ptr error) {
            return runOuterRecovery(runParts, std::move(target), std::move(error));
        };
}

ServerSwitchingService::ServerSwitchingService(ServerSwitchDependencies deps,
                                               ServerSwitchingServiceParts parts)
    : m_core(std::make_shared<Core>(std::move(deps), std::move(parts)))
{
    // A weak pointer, so the parts never keep their own core alive. Work a run leaves going locks
    // it to hold the core until that work ends.
    m_core->m_runParts.owner = m_core;
}

ServerSwitchingService::~ServerSwitchingService() = default;

const SwitchSession& ServerSwitchingService::session() const
{
    return *m_core->m_session;
}

// For example, makeSwitchId(42000, "s7") gives "42000-s7".
QString ServerSwitchingService::makeSwitchId(qint64 epochMicros, const QString& targetId)
{
    return QString::number(epochMicros) + QLatin1Char('-') + targetId;
}

QCoro::Task<void> ServerSwitchingService::switchToServer(VpnServer target)
{
    // Passing the shared core lets a switch finish even if this service object is destroyed
    // meanwhile.
    return Core::switchToServer(m_core, std::move(target));
}

QCoro::Task<void> ServerSwitchingService::Core::switchToServer(std::shared_ptr<Core> self,
                                                               VpnServer target)
{
    // runSwitch sets these through references. reachedLock is set just before the lock is asked
    // for, and lockActionStarted when the lock service invokes the action. Together they tell a
    // lock refusal apart from a failure inside the switch.
    bool reachedLock = false;
    bool lockActionStarted = false;
    std::exception_ptr failure;
    try {
        co_await runSwitch(self, target, reachedLock, lockActionStarted);
    } catch (const SwitchAbortedException&) {
        throw;
    } catch (const SwitchRefusedException& refused) {
        AppLogger::warning(QStringLiteral("switchToServer: Switch refused: ") + refused.message(),
                           kCategory);
        throw;
    } catch (...) {
        // Other errors are kept and handled after the handlers, because co_await may not appear
        // inside a catch block.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A lock that throws because another switch runs leaves reachedLock true and lockActionStarted
    // false, so the error becomes a refusal. A failure inside the locked run has both flags true,
    // and a failure during validation has both false; both of those cases go to recovery.
    if (reachedLock && !lockActionStarted) {
        // The lock refused the switch: another one runs. Its recovery must not report this
        // call's target as switched to.
        AppLogger::warning(QStringLiteral("switchToServer: Switch refused by the SWITCH_SERVER "
                                          "lock: ") +
                               describeException(failure),
                           kCategory);
        throw SwitchRefusedException(describeException(failure));
    }
    // recoverFailure either completes, making this call succeed, or rethrows the error.
    co_await self->m_runParts.later.recoverFailure(target, failure);
}

QCoro::Task<void> ServerSwitchingService::Core::runSwitch(std::shared_ptr<Core> self,
                                                          VpnServer target, bool& reachedLock,
                                                          bool& lockActionStarted)
{
    // A throwing selectedServer only costs the from-id, which falls back to "unknown" in the log
    // and in the run.
    std::optional<VpnServer> selected;
    try {
        selected = self->m_deps.serverCoordinator->selectedServer();
    } catch (...) {
    }
    const QString fromId = selected ? selected->id : QStringLiteral("unknown");
    AppLogger::info(
        QStringLiteral("switchToServer: from=%1 to=%2 (%3)").arg(fromId, target.id, target.name),
        kCategory);

    // A skipped prelude, an unresolved switch lock or a switch handled as a first connect each end
    // the call successfully, without the lock.
    if (self->m_validation.runPrelude(target) == SwitchPreludeOutcome::skipped)
        co_return;
    self->m_validation.clearStaleConnectionLocksIfDisconnected();
    if (!self->m_validation.resolveSwitchServerLock())
        co_return;
    const bool initialConnect = co_await self->m_validation.handleInitialConnect(target);
    if (initialConnect)
        co_return;

    // The interstitial runs only while connected, and it is awaited before the switch id is made
    // and the lock is requested.
    if (self->m_deps.vpnService->connectionState() == VpnConnectionState::connected)
        co_await self->m_preSwitchInterstitial();

    // Milliseconds times 1000 give microseconds at millisecond precision: 1234 ms becomes 1234000.
    // Two calls for one target in the same millisecond therefore share an id.
    const QString switchId = makeSwitchId(self->m_clock.nowMs() * 1000, target.id);
    AppLogger::info(QStringLiteral("SwitchToServer: acquiring SWITCH_SERVER lock for ") +
                        target.name,
                    kCategory);
    reachedLock = true;
    // The flag is raised only when the lock service actually invokes the action, which marks the
    // switch as started rather than refused.
    bool* started = &lockActionStarted;
    // The lock service stops waiting after its bound while the switch goes on.
    std::function<QCoro::Task<void>()> action = [self, target, fromId, switchId, started] {
        *started = true;
        // Capturing self keeps the core alive when the lock service stops waiting and the switch
        // goes on.
        return runLockedSwitch(self, target, fromId, switchId);
    };
    // A refusal by the lock or a failure of the action surfaces here as an exception, for
    // switchToServer to classify.
    co_await self->m_locks.executeOperation<void>(VpnLockOperations::switchServer,
                                                  std::move(action), true,
                                                  QStringLiteral("Server switch operation"));
}

QCoro::Task<void> ServerSwitchingService::Core::runLockedSwitch(std::shared_ptr<Core> self,
                                                                VpnServer target, QString fromId,
                                                                QString switchId)
{
    co_await self->m_orchestrator.runLockedSwitch(std::move(target), std::move(fromId),
                                                  std::move(switchId));
}

} // namespace velmo
