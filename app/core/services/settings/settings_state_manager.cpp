/*
 * Holds the settings snapshot and moves it through its loading states. updateState tells listeners
 * only when operator== sees a change. initialize reads the four saved switches in turn and loads
 * the cache statistics. A switch change runs updateSwitch, which sends saveSwitch through the
 * atomic update service under the settings update kind and turns a failed outcome into state
 * error. Each coroutine takes a weak pointer to m_lifetime first and stops before touching the
 * snapshot once the manager is gone. SettingsStateMixin ties a screen to the manager: it rebuilds
 * on notifications and starts initialize after a frame while nothing has loaded.
 */
#include "core/services/settings/settings_state_manager.h"

#include "core/services/cache/app_cache_service.h"
#include "core/services/catalog/server_manager.h"
#include "core/utils/application_scope.h"
#include "core/utils/uncaught_errors.h"

#include <QHashFunctions>

#include <stdexcept>

namespace velmo {

namespace {

const QString kSettings = QStringLiteral("settings");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Renders a read for the log, e.g. "Result(success, data: true)", or "Result(failure, error:
// null)" when a failure carries no error.
QString resultText(const Result<bool>& result)
{
    if (result.isSuccess)
        return QStringLiteral("Result(success, data: %1)")
            .arg(result.data ? flagText(*result.data) : QStringLiteral("null"));
    return QStringLiteral("Result(failure, error: %1)")
        .arg(result.error ? result.error->message() : QStringLiteral("null"));
}

// Reads one switch at start and logs what came back.
QCoro::Task<Result<bool>> readLogged(QCoro::Task<Result<bool>> read, QString label)
{
    auto result = co_await std::move(read);
    AppLogger::info(QStringLiteral("Settings init: %1 result: ").arg(label) + resultText(result),
                    kSettings);
    co_return result;
}

} // namespace

// Starts from a copy, so anything not named in changes, language included, carries over. The error
// is cleared before a new one is applied, so a change giving both ends with the new message. An
// empty cacheStats or lastUpdated keeps the old value instead of clearing it.
SettingsStateData SettingsStateData::copyWith(SettingsState newState,
                                              SettingsStateChanges changes) const
{
    SettingsStateData next = *this;
    next.state = newState;
    next.backgroundOptimization = changes.backgroundOptimization.value_or(backgroundOptimization);
    next.smartCacheEnabled = changes.smartCacheEnabled.value_or(smartCacheEnabled);
    next.killSwitchEnabled = changes.killSwitchEnabled.value_or(killSwitchEnabled);
    next.alwaysEnableKillSwitchOnSwitch =
        changes.alwaysEnableKillSwitchOnSwitch.value_or(alwaysEnableKillSwitchOnSwitch);
    if (changes.cacheStats)
        next.cacheStats = std::move(changes.cacheStats);
    if (changes.clearErrorMessage)
        next.errorMessage.reset();
    if (changes.errorMessage)
        next.errorMessage = std::move(changes.errorMessage);
    if (changes.lastUpdated)
        next.lastUpdated = *changes.lastUpdated;
    next.isRefreshingCache = changes.isRefreshingCache.value_or(isRefreshingCache);
    return next;
}

// Compares every field except cacheStats and lastUpdated. qHash below hashes the same fields, so
// equal snapshots hash alike.
bool SettingsStateData::operator==(const SettingsStateData& other) const
{
    return state == other.state && language == other.language &&
           backgroundOptimization == other.backgroundOptimization &&
           smartCacheEnabled == other.smartCacheEnabled &&
           killSwitchEnabled == other.killSwitchEnabled &&
           alwaysEnableKillSwitchOnSwitch == other.alwaysEnableKillSwitchOnSwitch &&
           errorMessage == other.errorMessage && isRefreshingCache == other.isRefreshingCache;
}

size_t qHash(const SettingsStateData& data, size_t seed)
{
    // The presence flag is hashed beside the text, so an absent message and an empty one hash
    // differently, matching operator== on the optional.
    return qHashMulti(seed, static_cast<int>(data.state), data.language,
                      data.backgroundOptimization, data.smartCacheEnabled, data.killSwitchEnabled,
                      data.alwaysEnableKillSwitchOnSwitch, data.errorMessage.has_value(),
                      data.errorMessage.value_or(QString()), data.isRefreshingCache);
}

// Everything that differs between the switches: the log and error wording, the preference setter
// to call and the SettingsStateChanges member to fill.
struct SettingsStateManager::SwitchTexts {
    QString subject;
    QString setterName;
    QString savedLine;
    QString failedLogPrefix;
    QString failedErrorPrefix;
    QString completedLine;
    // Called on the application cache with the new value; its Result decides whether the write
    // succeeded.
    QCoro::Task<Result<void>> (AppCacheUserPrefs::*store)(bool);
    std::optional<bool> SettingsStateChanges::*member;
};

SettingsStateManager::SettingsStateManager(SettingsStateSources sources)
    : ChangeNotifier(QStringLiteral("SettingsStateManager")), m_sources(std::move(sources))
{
    // Stamped here so the snapshot has a time even before initialize runs.
    m_state.lastUpdated = now();
}

SettingsStateManager& SettingsStateManager::instance()
{
    // The factory builds the sources from process-wide services. cacheStats asks the server
    // manager afresh on each call.
    return ApplicationScope::single<SettingsStateManager>([] {
        SettingsStateSources sources;
        sources.appCache = &AppCacheService::instance();
        sources.cacheStats = [] { return ServerManager::instance().getCacheStats(); };
        sources.atomicService = &AtomicStateUpdateService::instance();
        return std::make_unique<SettingsStateManager>(std::move(sources));
    });
}

void SettingsStateManager::updateState(SettingsStateData next)
{
    if (next == m_state)
        return;
    // The snapshot is replaced before listeners run, so a listener reading state() sees the new
    // one.
    m_state = std::move(next);
    notifyListeners();
}

std::optional<nlohmann::ordered_json> SettingsStateManager::loadCacheStats()
{
    try {
        // Any exception from the source, of whatever type, is swallowed here, so callers never see
        // it.
        return m_sources.cacheStats();
    } catch (...) {
        // The screen keeps showing the previous statistics.
        return std::nullopt;
    }
}

QCoro::Task<void> SettingsStateManager::initialize()
{
    // Taken before the first wait, so a manager destroyed during a read is noticed afterwards.
    std::weak_ptr<int> alive = m_lifetime;
    // Clears any earlier error before reading, so a retry after a failed start shows no stale
    // message.
    updateState(m_state.copyWith(SettingsState::loading, {.clearErrorMessage = true}));
    try {
        AppCacheUserPrefs& cache = *m_sources.appCache;

        // The reads run one after another, each logged. A read that fails as a Result leaves its
        // data empty.
        const auto background = co_await readLogged(cache.getBackgroundOptimization(),
                                                    QStringLiteral("Background optimization"));
        const auto smartCache = co_await readLogged(cache.getSmartCacheEnabled(),
                                                    QStringLiteral("Smart cache enabled"));
        const auto killSwitch = co_await readLogged(cache.getKillSwitchEnabled(),
                                                    QStringLiteral("Kill switch enabled"));
        const auto alwaysOnSwitch =
            co_await readLogged(cache.getAlwaysEnableKillSwitchOnSwitch(),
                                QStringLiteral("Always enable KS on switch"));
        if (alive.expired())
            co_return;

        SettingsStateChanges changes;
        // An empty value keeps the snapshot's current one. On a first start, a failed read of this
        // switch leaves the default true in place.
        changes.backgroundOptimization = background.data;
        changes.smartCacheEnabled = smartCache.data;
        // An unreadable kill-switch preference must not leave the switch on.
        changes.killSwitchEnabled = killSwitch.data.value_or(false);
        changes.alwaysEnableKillSwitchOnSwitch = alwaysOnSwitch.data.value_or(false);
        // Loaded in the same step, so the first loaded snapshot already carries statistics when
        // the source answers.
        changes.cacheStats = loadCacheStats();
        changes.lastUpdated = now();
        updateState(m_state.copyWith(SettingsState::loaded, std::move(changes)));
        AppLogger::info(
            QStringLiteral("SettingsStateManager initialization completed successfully"),
            kSettings);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        AppLogger::error(QStringLiteral("SettingsStateManager initialization failed"), kSettings,
                         error);
        // Skipped if the manager went away. The switches keep their earlier values; only state,
        // message and time change.
        if (!alive.expired())
            updateState(m_state.copyWith(
                SettingsState::error,
                {.errorMessage = QStringLiteral("Failed to initialize settings: ") + error,
                 .lastUpdated = now()}));
    }
}

QCoro::Task<void> SettingsStateManager::refreshCacheStats()
{
    AppLogger::info(QStringLiteral("Current cache stats: ") +
                        QString::fromStdString(m_state.cacheStats ? m_state.cacheStats->dump()
                                                                  : std::string("null")),
                    QStringLiteral("system"));
    try {
        // No wait separates this snapshot from the next. Each differs from its predecessor in
        // state and isRefreshingCache, so listeners hear both start and end even when the
        // statistics are unchanged.
        updateState(m_state.copyWith(SettingsState::refreshing,
                                     {.clearErrorMessage = true, .isRefreshingCache = true}));
        // An empty result leaves the old statistics in the loaded snapshot.
        auto stats = loadCacheStats();
        updateState(m_state.copyWith(
            SettingsState::loaded,
            {.cacheStats = std::move(stats), .lastUpdated = now(), .isRefreshingCache = false}));
    } catch (...) {
        const QString error = describeException(std::current_exception());
        updateState(m_state.copyWith(
            SettingsState::error,
            {.errorMessage = QStringLiteral("Failed to refresh cache stats: ") + error,
             .lastUpdated = now(),
             .isRefreshingCache = false}));
    }
    co_return;
}

QCoro::Task<void> SettingsStateManager::updateSmartCacheEnabled(bool value)
{
    AppLogger::info(QStringLiteral("Current smart cache enabled: ") +
                        flagText(m_state.smartCacheEnabled),
                    QStringLiteral("system"));
    // Built once, on the first call. updateSwitch keeps a pointer to it inside its step, and this
    // static lifetime keeps that pointer valid.
    static const SwitchTexts texts{
        QStringLiteral("smart cache"),
        QStringLiteral("setSmartCacheEnabled"),
        QStringLiteral("Smart cache setting saved successfully, updating state"),
        QStringLiteral("Failed to save smart cache setting: "),
        QStringLiteral("Failed to save smart cache setting: "),
        QStringLiteral("updateSmartCacheEnabled completed successfully"),
        &AppCacheUserPrefs::setSmartCacheEnabled,
        &SettingsStateChanges::smartCacheEnabled,
    };
    co_await updateSwitch(texts, value);
}

QCoro::Task<void> SettingsStateManager::updateBackgroundOptimization(bool value)
{
    AppLogger::info(QStringLiteral("updateBackgroundOptimization(%1) called").arg(flagText(value)),
                    QStringLiteral("system"));
    AppLogger::info(QStringLiteral("Current background optimization: ") +
                        flagText(m_state.backgroundOptimization),
                    QStringLiteral("system"));
    // Unlike the smart cache texts, the logged prefix and the thrown one differ here.
    static const SwitchTexts texts{
        QStringLiteral("background optimization"),
        QStringLiteral("setBackgroundOptimization"),
        QStringLiteral("Background optimization saved successfully, updating state"),
        QStringLiteral("Failed to save background optimization: "),
        QStringLiteral("Failed to save background optimization setting: "),
        QStringLiteral("updateBackgroundOptimization completed successfully"),
        &AppCacheUserPrefs::setBackgroundOptimization,
        &SettingsStateChanges::backgroundOptimization,
    };
    co_await updateSwitch(texts, value);
}

// One attempt of a switch write, run by the atomic service. It marks the state updating, writes
// the preference and, on success, stores the value with state loaded. Any failure is thrown, so
// the service records it and retries; with the defaults, a second attempt follows a 1 s pause.
QCoro::Task<void> SettingsStateManager::saveSwitch(const SwitchTexts& texts, bool value,
                                                   std::weak_ptr<int> alive)
{
    const QString system = QStringLiteral("system");
    AppLogger::info(QStringLiteral("Starting atomic operation for ") + texts.subject, system);
    // Thrown, not returned, so the service counts a vanished manager as a failed attempt and no
    // snapshot is touched.
    if (alive.expired())
        throw std::runtime_error("settings are gone");
    updateState(m_state.copyWith(SettingsState::updating, {.clearErrorMessage = true}));
    AppLogger::info(
        QStringLiteral("Calling _appCacheService.%1(%2)").arg(texts.setterName, flagText(value)),
        system);
    // Awaited from a named task: g++ 12 loses `this` in a member-pointer call under co_await.
    AppCacheUserPrefs& cache = *m_sources.appCache;
    auto write = (cache.*texts.store)(value);
    const auto stored = co_await std::move(write);
    AppLogger::info(
        QStringLiteral("%1 result: %2").arg(texts.setterName, flagText(stored.isSuccess)), system);
    // Checked again after the write's wait, before the snapshot is read or replaced.
    if (alive.expired())
        throw std::runtime_error("settings are gone");
    if (!stored.isSuccess) {
        const QString error =
            stored.error ? stored.error->message() : QStringLiteral("unknown error");
        AppLogger::error(texts.failedLogPrefix + error, system);
        throw std::runtime_error((texts.failedErrorPrefix + error).toStdString());
    }
    AppLogger::info(texts.savedLine, system);
    SettingsStateChanges changes;
    // Fills only the member this switch names, e.g. smartCacheEnabled for the smart cache texts;
    // the other switches keep their values.
    changes.*texts.member = value;
    changes.lastUpdated = now();
    updateState(m_state.copyWith(SettingsState::loaded, std::move(changes)));
    AppLogger::info(QStringLiteral("State updated to loaded with new value: ") + flagText(value),
                    system);
}

QCoro::Task<void> SettingsStateManager::updateSwitch(const SwitchTexts& texts, bool value)
{
    const QString system = QStringLiteral("system");
    std::weak_ptr<int> alive = m_lifetime;
    // A plain lambda: the step's state lives in the coroutine's own parameters.
    std::function<QCoro::Task<void>()> step = [this, textsOf = &texts, value, alive] {
        return saveSwitch(*textsOf, value, alive);
    };

    // Two attempts of at most 5 s each under the settings update kind, so this write first waits
    // for any other settings update in flight.
    const auto config = AtomicOperationConfig::withDefaults();
    auto update = m_sources.atomicService->executeAtomicOperation<void>(config, std::move(step));
    const auto outcome = co_await std::move(update);
    // If the manager went away while the update ran, nothing is logged or stored.
    if (alive.expired())
        co_return;
    if (!outcome.success) {
        const QString error = outcome.error.value_or(QStringLiteral("unknown error"));
        AppLogger::error(QStringLiteral("Atomic operation failed: ") + error, system);
        // The switch values stay as they were. Only state, message and time change, and the
        // message is the service's description of the last failure.
        updateState(
            m_state.copyWith(SettingsState::error, {.errorMessage = error, .lastUpdated = now()}));
        co_return;
    }
    AppLogger::info(texts.completedLine, system);
}

void SettingsStateManager::reset()
{
    // A fresh SettingsStateData: state initial, background optimization and smart cache on, both
    // kill switch settings off, no statistics or error.
    SettingsStateData defaults;
    defaults.lastUpdated = now();
    updateState(std::move(defaults));
}

SettingsStateMixin::SettingsStateMixin(std::function<void()> rebuild, SettingsStateManager& manager,
                                       FrameScheduler& scheduler)
    : m_manager(manager)
{
    std::weak_ptr<int> mounted = m_mounted;
    // The listener holds only a weak pointer to the mount mark, so after dispose a pending
    // notification rebuilds nothing.
    m_listener = m_manager.addListener([mounted, rebuild = std::move(rebuild)] {
        if (!mounted.expired() && rebuild)
            rebuild();
    });
    // Only a manager still in state initial is loaded. Any other state means a load has already
    // started or the manager is past it.
    if (m_manager.state().state != SettingsState::initial)
        return;
    scheduler.addPostFrameCallback([mounted, manager = &m_manager] {
        // Checked again once the frame is done, since another holder may have started the load in
        // between, or this one may have been disposed.
        if (mounted.expired() || manager->state().state != SettingsState::initial)
            return;
        startDetached(manager->initialize(), QStringLiteral("SettingsStateMixin.initialize"));
    });
}

SettingsStateMixin::~SettingsStateMixin()
{
    dispose();
}

void SettingsStateMixin::dispose()
{
    // Expiring the mark first stops both a pending rebuild and the scheduled load. A second call,
    // as from the destructor after an explicit dispose, does nothing more.
    m_mounted.reset();
    if (m_listener) {
        m_manager.removeListener(*m_listener);
        m_listener.reset();
    }
}

QCoro::Task<void> SettingsStateMixin::refreshCacheStats()
{
    co_await m_manager.refreshCacheStats();
}

QCoro::Task<void> SettingsStateMixin::updateSmartCacheEnabled(bool value)
{
    co_await m_manager.updateSmartCacheEnabled(value);
}

QCoro::Task<void> SettingsStateMixin::updateBackgroundOptimization(bool value)
{
    co_await m_manager.updateBackgroundOptimization(value);
}

} // namespace velmo
