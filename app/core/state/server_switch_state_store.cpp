/*
 * Tracks a server switch from two sources. Started and completed events on the app bus set the
 * event half, and the UI calls set the UI half. isInProgress combines both halves with the switch
 * lock, and every change notifies listeners synchronously.
 */
#include "core/state/server_switch_state_store.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"

namespace velmo {

namespace {
const QString kSwitchServerLock = QStringLiteral("switch_server");
} // namespace

ServerSwitchStateStore::ServerSwitchStateStore(AppEventBus& bus)
{
    bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
        [this](const VpnServerSwitchStartedEvent& event) { onStarted(event.to()); });
    bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
        [this](const VpnServerSwitchCompletedEvent&) { onCompleted(); });
}

ServerSwitchStateStore& ServerSwitchStateStore::instance()
{
    // Never destroyed: the bus keeps its callbacks for the life of the process.
    static auto* store = new ServerSwitchStateStore(AppEventBus::instance());
    return *store;
}

bool ServerSwitchStateStore::isInProgress() const
{
    return isInProgress(UnifiedLockService::instance());
}

bool ServerSwitchStateStore::isInProgress(const UnifiedLockService& locks) const
{
    // Example: after a started event followed by setUiInProgress(false), m_uiReleased is true, so
    // only the lock can still report a switch. A completed event or beginUiSwitch clears the
    // release.
    return locks.isOperationActive(kSwitchServerLock) || m_uiInProgress ||
           (m_eventInProgress && !m_uiReleased);
}

void ServerSwitchStateStore::beginUiSwitch(const QString& serverId)
{
    m_uiInProgress = true;
    m_uiTargetId = serverId;
    m_uiReleased = false;
    notifyListeners();
}

void ServerSwitchStateStore::completeUiSwitch()
{
    m_uiInProgress = false;
    m_uiTargetId.reset();
    m_uiReleased = false;
    notifyListeners();
}

void ServerSwitchStateStore::setUiInProgress(bool inProgress)
{
    m_uiInProgress = inProgress;
    if (inProgress) {
        m_uiReleased = false;
    } else {
        // Releasing also drops the UI target, so pendingTargetId falls back to the event's target.
        m_uiTargetId.reset();
        m_uiReleased = true;
    }
    notifyListeners();
}

std::optional<QString> ServerSwitchStateStore::pendingTargetId() const
{
    return m_uiTargetId ? m_uiTargetId : m_eventTargetId;
}

void ServerSwitchStateStore::onStarted(const QString& to)
{
    m_eventTargetId = to;
    m_eventInProgress = true;
    notifyListeners();
}

void ServerSwitchStateStore::onCompleted()
{
    m_eventInProgress = false;
    m_eventTargetId.reset();
    // A completed event resets the UI half too, which ends the switch whichever side declared it.
    m_uiInProgress = false;
    m_uiTargetId.reset();
    m_uiReleased = false;
    notifyListeners();
}

} // namespace velmo
