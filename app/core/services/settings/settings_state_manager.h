#pragma once

#include "core/error_handling/error_handler.h"
#include "core/services/settings/atomic_state_update_service.h"
#include "core/state/change_notifier.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/await_safe_operation.h"
#include "core/utils/clock.h"
#include "core/utils/logging/app_logger.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppCacheUserPrefs;

enum class SettingsState { initial, loading, loaded, error, refreshing, updating };

// What a new snapshot changes; a member left empty keeps the old value.
struct SettingsStateChanges {
    std::optional<bool> backgroundOptimization = std::nullopt;
    std::optional<bool> smartCacheEnabled = std::nullopt;
    std::optional<bool> killSwitchEnabled = std::nullopt;
    std::optional<bool> alwaysEnableKillSwitchOnSwitch = std::nullopt;
    std::optional<nlohmann::ordered_json> cacheStats = std::nullopt;
    std::optional<QString> errorMessage = std::nullopt;
    // An empty errorMessage cannot say "no message", so clearing is asked for apart.
    bool clearErrorMessage = false;
    std::optional<QDateTime> lastUpdated = std::nullopt;
    std::optional<bool> isRefreshingCache = std::nullopt;
};

// The settings the settings screen shows and the VPN path consults. The statistics and the
// time of the snapshot take no part in equality, so a change of them alone notifies nobody.
struct SettingsStateData {
    SettingsState state = SettingsState::initial;
    // The interface language is the locale provider's; this one stays "en".
    QString language = QStringLiteral("en");
    bool backgroundOptimization = true;
    bool smartCacheEnabled = true;
    bool killSwitchEnabled = false;
    bool alwaysEnableKillSwitchOnSwitch = false;
    std::optional<nlohmann::ordered_json> cacheStats;
    std::optional<QString> errorMessage;
    QDateTime lastUpdated;
    bool isRefreshingCache = false;

    SettingsStateData copyWith(SettingsState newState, SettingsStateChanges changes = {}) const;

    bool operator==(const SettingsStateData& other) const;
};

size_t qHash(const SettingsStateData& data, size_t seed = 0);

// Where the manager reads and writes.
struct SettingsStateSources {
    AppCacheUserPrefs* appCache = nullptr;
    // The statistics for the settings screen; may throw.
    std::function<nlohmann::ordered_json()> cacheStats;
    AtomicStateUpdateService* atomicService = nullptr;
    const Clock* clock = &Clock::system();
};

// Holds the settings snapshot and its loading state. No operation fails to its caller: a
// failure ends in state `error` with the previous switch values kept.
class SettingsStateManager : public ChangeNotifier {
public:
    explicit SettingsStateManager(SettingsStateSources sources);

    // Over the process's application cache, server manager and atomic update service.
    static SettingsStateManager& instance();

    const SettingsStateData& state() const { return m_state; }

    QCoro::Task<void> initialize();
    QCoro::Task<void> refreshCacheStats();
    QCoro::Task<void> updateSmartCacheEnabled(bool value);
    QCoro::Task<void> updateBackgroundOptimization(bool value);
    // Back to the defaults, e.g. at sign-out; notifies unless already there.
    void reset();

private:
    struct SwitchTexts;

    void updateState(SettingsStateData next);
    std::optional<nlohmann::ordered_json> loadCacheStats();
    QCoro::Task<void> updateSwitch(const SwitchTexts& texts, bool value);
    QCoro::Task<void> saveSwitch(const SwitchTexts& texts, bool value, std::weak_ptr<int> alive);
    QDateTime now() const { return m_sources.clock->now(); }

    SettingsStateSources m_sources;
    SettingsStateData m_state;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// What a settings screen holds while it lives: it rebuilds the screen on every change and, on
// a first visit, loads the settings after the next frame. Dropping it stops both.
class SettingsStateMixin {
public:
    SettingsStateMixin(std::function<void()> rebuild,
                       SettingsStateManager& manager = SettingsStateManager::instance(),
                       FrameScheduler& scheduler = FrameScheduler::instance());
    ~SettingsStateMixin();
    SettingsStateMixin(const SettingsStateMixin&) = delete;
    SettingsStateMixin& operator=(const SettingsStateMixin&) = delete;

    // Stops listening; also done when the holder goes.
    void dispose();

    const SettingsStateData& settingsState() const { return m_manager.state(); }

    QCoro::Task<void> refreshCacheStats();
    QCoro::Task<void> updateSmartCacheEnabled(bool value);
    QCoro::Task<void> updateBackgroundOptimization(bool value);

    // Runs the operation guarded; a failure is logged and given as the result, never thrown.
    // The operation is copied before the first wait.
    template <typename Operation>
    requires AwaitSafeOperation<Operation>
    auto handleAsyncOperation(Operation&& operation, QString operationName)
        -> QCoro::Task<Result<typename OperationTask<Operation>::value_type>>;

private:
    SettingsStateManager& m_manager;
    std::optional<ChangeNotifier::Id> m_listener;
    // Expires with the holder, so a scheduled load never reaches a screen that is gone.
    std::shared_ptr<int> m_mounted = std::make_shared<int>(0);
};

template <typename Operation>
requires AwaitSafeOperation<Operation>
auto SettingsStateMixin::handleAsyncOperation(Operation&& operation, QString operationName)
    -> QCoro::Task<Result<typename OperationTask<Operation>::value_type>>
{
    // Copied by safeExecute before its first wait, while the caller's is still there.
    auto result =
        co_await ErrorHandler::safeExecute(operation, QStringLiteral("settings"), operationName);
    if (!result.isSuccess && result.error)
        AppLogger::error(QStringLiteral("%1 failed").arg(operationName), QStringLiteral("settings"),
                         result.error->toString());
    co_return result;
}

} // namespace velmo
