#pragma once

#include "core/state/change_notifier.h"

#include <QString>

#include <optional>

namespace velmo {

class AppEventBus;
class UnifiedLockService;

// The app-wide answer to whether a server switch runs and toward which server. The event
// half follows the switch events of the whole app, the UI half what the home screen and
// the failover declare.
class ServerSwitchStateStore : public ChangeNotifier {
public:
    // Registers its callbacks on the bus; they run inside publish, so the store is up to
    // date before stream receivers of the same event run.
    explicit ServerSwitchStateStore(AppEventBus& bus);
    ServerSwitchStateStore(const ServerSwitchStateStore&) = delete;
    ServerSwitchStateStore& operator=(const ServerSwitchStateStore&) = delete;

    // Made on first use over the process's bus and never disposed.
    static ServerSwitchStateStore& instance();

    // The switch lock, the UI's declaration or a started event the UI has not released.
    bool isInProgress() const;
    bool isInProgress(const UnifiedLockService& locks) const;

    void beginUiSwitch(const QString& serverId);
    void completeUiSwitch();
    void setUiInProgress(bool inProgress);

    bool eventInProgress() const { return m_eventInProgress; }
    const std::optional<QString>& eventTargetId() const { return m_eventTargetId; }
    bool uiInProgress() const { return m_uiInProgress; }
    const std::optional<QString>& uiTargetId() const { return m_uiTargetId; }
    bool uiReleased() const { return m_uiReleased; }
    // The UI's target, else the started event's.
    std::optional<QString> pendingTargetId() const;

private:
    void onStarted(const QString& to);
    void onCompleted();

    bool m_eventInProgress = false;
    std::optional<QString> m_eventTargetId;
    bool m_uiInProgress = false;
    std::optional<QString> m_uiTargetId;
    bool m_uiReleased = false;
};

} // namespace velmo
