/*
 * Derives the home screen's VPN, switching and location state from the loading manager, the
 * connection and switch stores, the server list store and the lock service, each defaulting to its
 * process-wide instance. The constructor subscribes to all five. Loading, switch and lock changes
 * recompute m_serverListDisabled before notifying, connection changes go through
 * onVpnStateChanged, and detach removes every subscription. Connecting, disconnecting and
 * switching intents are combined from store snapshots, active locks and local UI flags. The status
 * text, colour and location text are chosen from these intents in a fixed order of priority. The
 * UI key structs and their hashes gather the values a widget depends on.
 */
#include "core/services/home/main_screen_state_provider.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/catalog/server_list_store.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/country_utils.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"

#include <QHashFunctions>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("main_screen_provider");
// These are lock operation names. Lock events for other operations are ignored, and these names
// are also queried directly through isLockActive.
constexpr auto kConnectLock = "connect_vpn";
constexpr auto kDisconnectLock = "disconnect_vpn";
constexpr auto kSwitchLock = "switch_server";

// Returns log text for a switch phase, or "null" when there is none. The final return covers a
// value outside the four listed cases.
QString switchPhaseText(std::optional<SwitchPhase> phase)
{
    if (!phase)
        return QStringLiteral("null");
    switch (*phase) {
    case SwitchPhase::initiated:
        return QStringLiteral("SwitchPhase.initiated");
    case SwitchPhase::disconnecting:
        return QStringLiteral("SwitchPhase.disconnecting");
    case SwitchPhase::reconnecting:
        return QStringLiteral("SwitchPhase.reconnecting");
    case SwitchPhase::finalizing:
        return QStringLiteral("SwitchPhase.finalizing");
    }
    return QStringLiteral("null");
}

QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

// A presence flag is mixed in, so an absent value and a present one are hashed from different
// inputs.
size_t hashOptional(const std::optional<QString>& text, size_t seed)
{
    return text ? qHashMulti(seed, true, *text) : qHashMulti(seed, false);
}

QString serverLabel(const VpnServer& server)
{
    return CountryUtils::getServerDisplayLabel(server.city, server.country);
}

} // namespace

size_t qHash(const VpnSessionTraffic& traffic, size_t seed) noexcept
{
    return qHashMulti(seed, traffic.bytesIn, traffic.bytesOut);
}

void VpnSessionTrafficHolder::setValue(const VpnSessionTraffic& value)
{
    // Equal values do not notify, so repeated identical traffic readings cause no notification.
    if (value == m_value)
        return;
    m_value = value;
    notifyListeners();
}

// The switching phase is hashed as its presence plus its integer value, with -1 when absent.
// Optional ids go through hashOptional.
size_t qHash(const MainScreenHomeUiKey& key, size_t seed) noexcept
{
    seed = qHashMulti(seed, key.vpnState, key.connectingIntent, key.disconnectingIntent,
                      key.presentationTransition, key.connectUiIntent, key.serverListDisabled,
                      key.switchUiActive);
    seed = hashOptional(key.switchingTargetServerId, seed);
    seed = qHashMulti(seed, key.switchingPhase.has_value(),
                      key.switchingPhase ? int(*key.switchingPhase) : -1);
    seed = qHashMulti(seed, key.connectionLoadingMessage, key.locationText, key.ipText,
                      key.countryCode, key.flagEmoji);
    seed = hashOptional(key.selectedServerId, seed);
    return qHashMulti(seed, key.serverListIdentity);
}

size_t qHash(const MainScreenPanelUiKey& key, size_t seed) noexcept
{
    seed = qHashMulti(seed, key.vpnState, key.connectingIntent);
    seed = hashOptional(key.selectedServerId, seed);
    return qHashMulti(seed, key.serverListIdentity);
}

MainScreenStateProvider::MainScreenStateProvider(LoadingStateManager& loadingStateManager,
                                                 Sources sources)
    : SafeNotifyChangeNotifier(sources.frameScheduler ? *sources.frameScheduler
                                                      : FrameScheduler::instance(),
                               QStringLiteral("MainScreenStateProvider")),
      m_loading(loadingStateManager),
      m_vpnStateStore(sources.vpnStateStore ? *sources.vpnStateStore
                                            : VpnConnectionStateStore::instance()),
      m_serverListStore(sources.serverListStore ? *sources.serverListStore
                                                : ServerListStore::instance()),
      m_switchStateStore(sources.switchStateStore ? *sources.switchStateStore
                                                  : ServerSwitchStateStore::instance()),
      m_lockService(sources.lockService ? *sources.lockService : UnifiedLockService::instance())
{
    // Set before any subscription; the lock listener checks it, so lock events arriving after
    // detach are ignored.
    m_attached = true;
    m_loadingListener = m_loading.addListener([this] {
        recomputeServerListDisabled();
        notifyListeners();
    });
    m_vpnListener = m_vpnStateStore.addListener([this] { onVpnStateChanged(); });
    // Server list changes only notify, because the list takes no part in the picker lock.
    m_serverListListener = m_serverListStore.addListener([this] { notifyListeners(); });
    m_switchListener = m_switchStateStore.addListener([this] {
        recomputeServerListDisabled();
        notifyListeners();
    });
    m_lockSubscription = m_lockService.lockEvents().listen([this](const LockEvent& event) {
        if (!m_attached)
            return;
        if (event.operation != QLatin1String(kConnectLock) &&
            event.operation != QLatin1String(kSwitchLock) &&
            event.operation != QLatin1String(kDisconnectLock))
            return;
        recomputeServerListDisabled();
        notifyListeners();
    });
    // This initial pass makes m_serverListDisabled match the state at construction, and it
    // notifies if the flag changes.
    recomputeServerListDisabled();
}

MainScreenStateProvider::~MainScreenStateProvider()
{
    detach();
}

// These are the stages counted as in progress toward a connection; reconnect is one of them.
bool MainScreenStateProvider::isConnectingState(const QString& stage)
{
    return stage == VpnStage::connecting || stage == VpnStage::prepare ||
           stage == VpnStage::waitConnection || stage == VpnStage::authenticating ||
           stage == VpnStage::reconnect;
}

bool MainScreenStateProvider::isTerminalDisconnectedState(const QString& stage)
{
    return stage == VpnStage::disconnected || stage == VpnStage::noConnection ||
           stage == VpnStage::error || stage == VpnStage::denied;
}

QString MainScreenStateProvider::vpnState() const
{
    return m_vpnStateStore.snapshot().vpnState;
}

QString MainScreenStateProvider::previousVpnState() const
{
    return m_vpnStateStore.snapshot().previousVpnState;
}

QList<VpnServer> MainScreenStateProvider::serverList() const
{
    return m_serverListStore.servers();
}

std::optional<VpnServer> MainScreenStateProvider::selectedServer() const
{
    return m_serverListStore.selected();
}

quintptr MainScreenStateProvider::serverListIdentity() const
{
    // The list instance's address as an integer, so a UI key changes when the store's list
    // instance changes, even while the selected id stays the same.
    return reinterpret_cast<quintptr>(m_serverListStore.listInstanceIdentity());
}

QString MainScreenStateProvider::loadingMessage() const
{
    return m_loading.getLoadingMessage(QString::fromLatin1(LoadingStateManager::connectionKey));
}

bool MainScreenStateProvider::isLoadingConnection() const
{
    return m_loading.isLoadingConnection();
}

bool MainScreenStateProvider::isServerSwitchInProgress() const
{
    return m_switchStateStore.isInProgress(m_lockService);
}

std::optional<QString> MainScreenStateProvider::pendingSwitchTargetServerId() const
{
    return m_switchStateStore.pendingTargetId();
}

MainScreenHomeUiKey MainScreenStateProvider::homeUiKey() const
{
    const auto selected = selectedServer();
    // Aggregate initialisation is positional, so this order must match the field order of
    // MainScreenHomeUiKey.
    return MainScreenHomeUiKey{
        vpnState(),
        getIsConnectingIntent(),
        getIsDisconnectingIntent(),
        getIsVpnPresentationTransition(),
        m_connectUiIntent,
        m_serverListDisabled,
        isServerSwitchUiActive(),
        m_switchingTargetServerId,
        m_switchingPhase,
        loadingMessage(),
        m_locationText,
        m_ipText,
        m_countryCode,
        m_flagEmoji,
        selected ? std::optional<QString>(selected->id) : std::nullopt,
        serverListIdentity(),
    };
}

MainScreenPanelUiKey MainScreenStateProvider::panelUiKey() const
{
    const auto selected = selectedServer();
    return MainScreenPanelUiKey{
        vpnState(),
        getIsConnectingIntent(),
        selected ? std::optional<QString>(selected->id) : std::nullopt,
        serverListIdentity(),
    };
}

bool MainScreenStateProvider::isLockActive(const char* operation) const
{
    return m_lockService.isOperationActive(QString::fromLatin1(operation));
}

// Connected when either the stage or the connection state says so.
bool MainScreenStateProvider::isConnectedNow() const
{
    const auto& snapshot = m_vpnStateStore.snapshot();
    return snapshot.vpnState == VpnStage::connected ||
           snapshot.connectionState == VpnConnectionState::connected;
}

bool MainScreenStateProvider::isServerSwitchUiActive() const
{
    return m_switchingMaskActive || isServerSwitchInProgress() || isLockActive(kSwitchLock);
}

bool MainScreenStateProvider::isGenuineServerSwitchIntent() const
{
    // Beyond the switch UI being active, a switch counts only with the mask, a known target, or a
    // connection that was or still is up.
    if (!isServerSwitchUiActive())
        return false;
    return m_switchingMaskActive || m_switchingTargetServerId.has_value() ||
           previousVpnState() == VpnStage::connected || isConnectedNow();
}

bool MainScreenStateProvider::getIsDisconnectingIntent() const
{
    const auto& snapshot = m_vpnStateStore.snapshot();
    return isLockActive(kDisconnectLock) ||
           snapshot.connectionState == VpnConnectionState::disconnecting ||
           snapshot.vpnState == VpnStage::disconnecting;
}

// Checks run in priority order. Example: with no UI intent, no connection loading and no switch, a
// live connection returns false even if the connect lock is still held. While disconnecting, this
// is true only when the connect lock is held and the disconnect lock is not, so it is false
// whenever the disconnect lock itself caused the disconnecting state.
bool MainScreenStateProvider::getIsConnectingIntent() const
{
    if (m_connectUiIntent || isLoadingConnection() || isServerSwitchUiActive())
        return true;
    if (isConnectedNow())
        return false;
    if (getIsDisconnectingIntent())
        return isLockActive(kConnectLock) && !isLockActive(kDisconnectLock);
    if (m_vpnStateStore.snapshot().isConnectingIntent())
        return true;
    return isLockActive(kConnectLock);
}

bool MainScreenStateProvider::getIsVpnPresentationTransition() const
{
    const QString stage = vpnState();
    return m_connectUiIntent || (isLockActive(kConnectLock) && !isLockActive(kDisconnectLock)) ||
           getIsConnectingIntent() || getIsDisconnectingIntent() || isConnectingState(stage) ||
           stage == VpnStage::disconnecting;
}

// Any connect, disconnect, sync-loading or switch activity locks the picker. This is the only
// value recomputeServerListDisabled stores.
bool MainScreenStateProvider::isPickerLockedByConnectionLifecycle() const
{
    const auto& snapshot = m_vpnStateStore.snapshot();
    return snapshot.connectionState == VpnConnectionState::disconnecting ||
           snapshot.vpnState == VpnStage::disconnecting || isLockActive(kDisconnectLock) ||
           m_loading.isVpnSyncLoading() || isLockActive(kConnectLock) ||
           snapshot.isConnectingIntent() || isConnectingState(snapshot.vpnState) ||
           m_connectUiIntent || isLoadingConnection() || isServerSwitchUiActive();
}

void MainScreenStateProvider::recomputeServerListDisabled()
{
    const bool locked = isPickerLockedByConnectionLifecycle();
    // Notifies only on a change; callers usually notify again afterwards.
    if (locked == m_serverListDisabled)
        return;
    m_serverListDisabled = locked;
    notifyListeners();
}

// Priority runs from VPN sync loading to switching, connected, disconnecting, then the stage. A
// connecting stage without a connecting intent reads as reconnecting. With a connecting intent, a
// disconnected stage and the connection loading message "Starting", that message is shown; with an
// empty message the text is connecting.
QString MainScreenStateProvider::getStatusText(const AppLocalizations& l10n) const
{
    if (m_loading.isVpnSyncLoading()) {
        const QString message =
            m_loading.getLoadingMessage(QString::fromLatin1(LoadingStateManager::vpnSyncKey));
        return message.isEmpty() ? l10n.checkingVpnStatus() : message;
    }
    if (isServerSwitchUiActive())
        return l10n.switchingGeneric();
    if (isConnectedNow())
        return l10n.connected();
    if (getIsDisconnectingIntent())
        return l10n.disconnecting();
    const QString stage = vpnState();
    const bool connecting = getIsConnectingIntent();
    if (stage == VpnStage::reconnect)
        return l10n.reconnecting();
    if (isConnectingState(stage)) {
        if (!connecting)
            return l10n.reconnecting();
        if (stage == VpnStage::authenticating)
            return l10n.authenticating();
        if (stage == VpnStage::waitConnection)
            return l10n.waitingForConnection();
        if (stage == VpnStage::prepare)
            return l10n.preparing();
        return l10n.connecting();
    }
    if (!connecting) {
        if (stage == VpnStage::error)
            return l10n.connectionFailed();
        if (stage == VpnStage::paused)
            return l10n.paused();
        if (stage == VpnStage::noConnection)
            return l10n.noConnection();
        return l10n.disconnected();
    }
    const QString message = loadingMessage().trimmed();
    if (!message.isEmpty() && (stage == VpnStage::disconnected || stage == VpnStage::noConnection))
        return message;
    return l10n.connecting();
}

// Follows the same priority as the status text, except that disconnecting while still connected
// stays green. A connecting intent shows amber before the connected check is reached.
QRgb MainScreenStateProvider::getStatusColor() const
{
    constexpr QRgb blue = 0xFF4D8FFF;
    constexpr QRgb yellow = 0xFFF7C80A;
    constexpr QRgb green = 0xFF22C55E;
    constexpr QRgb amber = 0xFFE19213;
    constexpr QRgb red = 0xFFE53935;
    constexpr QRgb slate = 0xFF64748B;
    if (m_loading.isVpnSyncLoading())
        return blue;
    if (isServerSwitchUiActive())
        return yellow;
    if (getIsDisconnectingIntent())
        return isConnectedNow() ? green : amber;
    if (getIsConnectingIntent())
        return amber;
    if (isConnectedNow())
        return green;
    const QString stage = vpnState();
    if (isConnectingState(stage) || stage == VpnStage::disconnecting || stage == VpnStage::paused)
        return amber;
    if (stage == VpnStage::error)
        return red;
    return slate;
}

QString MainScreenStateProvider::getLocationDisplayText(bool compact,
                                                        const AppLocalizations& l10n) const
{
    // m_serverListDisabled is updated only from isPickerLockedByConnectionLifecycle, so this
    // branch applies while the stored flag still reflects a lock that has since cleared.
    if (m_serverListDisabled && !isPickerLockedByConnectionLifecycle())
        return compact ? l10n.serversDisabledShort() : l10n.serversDisabledLong();
    if (isServerSwitchUiActive())
        return l10n.switchingGeneric();

    const auto fallback = [&] {
        return compact ? l10n.currentLocation() : l10n.yourCurrentLocation();
    };
    const auto selected = selectedServer();
    const QString stage = vpnState();
    const bool connecting = getIsConnectingIntent();
    // While disconnected or disconnecting, a connecting intent prefers the switch target's label
    // when that id is in the list, then the selected server's label. Without a selection, the text
    // falls back to the reported location, then the disconnecting text, then the generic
    // current-location text.
    if (stage == VpnStage::disconnected || stage == VpnStage::disconnecting ||
        m_vpnStateStore.snapshot().connectionState == VpnConnectionState::disconnecting) {
        if (connecting && selected) {
            if (m_switchingTargetServerId) {
                if (const auto target = m_serverListStore.serverById(*m_switchingTargetServerId))
                    return serverLabel(*target);
            }
            return serverLabel(*selected);
        }
        if (selected)
            return serverLabel(*selected);
        if (!m_locationText.isEmpty())
            return m_locationText;
        if (getIsDisconnectingIntent())
            return l10n.disconnecting();
        return fallback();
    }
    if (selected) {
        // Example: a compact view with a 24-character label, no connecting intent and a non-blank
        // country shows the raw country field; a label of 20 characters is kept.
        const QString label = serverLabel(*selected);
        // A long label gives way to the stored country when there is one to show.
        if (compact && !connecting && label.size() > 20 && !selected->country.trimmed().isEmpty())
            return selected->country;
        return label;
    }
    if (!m_locationText.isEmpty())
        return m_locationText;
    return fallback();
}

// Starts a connection loading entry if none exists. An existing entry keeps its message when the
// new message is empty.
void MainScreenStateProvider::beginConnectUiIntent(const QString& message)
{
    m_connectUiIntent = true;
    const QString key = QString::fromLatin1(LoadingStateManager::connectionKey);
    if (!m_loading.isLoading(key))
        m_loading.startLoading(key, message);
    else if (!message.isEmpty())
        m_loading.updateLoadingMessage(key, message);
    recomputeServerListDisabled();
    notifyListeners();
}

// Does nothing unless a connect UI intent or connection loading is active. Otherwise it updates
// the message, restarting loading if only the intent remained.
void MainScreenStateProvider::updateConnectMessage(const QString& message)
{
    const QString key = QString::fromLatin1(LoadingStateManager::connectionKey);
    if (!m_connectUiIntent && !m_loading.isLoading(key))
        return;
    if (m_loading.isLoading(key))
        m_loading.updateLoadingMessage(key, message);
    else
        m_loading.startLoading(key, message);
    recomputeServerListDisabled();
    notifyListeners();
}

void MainScreenStateProvider::endConnectUiIntent()
{
    m_connectUiIntent = false;
    if (m_loading.isLoadingConnection())
        m_loading.stopLoadingConnection();
    recomputeServerListDisabled();
    notifyListeners();
}

// Sets the local mask, target and initiated phase, and starts a UI switch in the store. The picker
// lock is recomputed because isServerSwitchUiActive now returns true.
void MainScreenStateProvider::startSwitchingMask(const QString& serverId, const QString& serverName)
{
    AppLogger::info(QStringLiteral("UI.State: startSwitchingMask targetId=") + serverId +
                        QStringLiteral(" name=") + serverName + QStringLiteral(" phase=") +
                        switchPhaseText(SwitchPhase::initiated) +
                        QStringLiteral(" currentVpnState=") + vpnState(),
                    kCategory);
    m_switchingMaskActive = true;
    m_switchingTargetServerId = serverId;
    m_switchingTargetServerName = serverName;
    m_switchingPhase = SwitchPhase::initiated;
    m_switchStateStore.beginUiSwitch(serverId);
    recomputeServerListDisabled();
    notifyListeners();
}

void MainScreenStateProvider::updateSwitchingPhase(SwitchPhase phase)
{
    // Phase changes are ignored unless the mask is up.
    if (!m_switchingMaskActive)
        return;
    m_switchingPhase = phase;
    notifyListeners();
}

// Clears every local switching field and completes the UI switch in the store, logging the state
// before and after.
void MainScreenStateProvider::clearSwitchingMask()
{
    AppLogger::info(QStringLiteral("UI.State: clearSwitchingMask (before) active=") +
                        (m_switchingMaskActive ? QStringLiteral("true") : QStringLiteral("false")) +
                        QStringLiteral(" targetId=") + orNull(m_switchingTargetServerId) +
                        QStringLiteral(" name=") + orNull(m_switchingTargetServerName),
                    kCategory);
    m_switchingMaskActive = false;
    m_switchingTargetServerId.reset();
    m_switchingTargetServerName.reset();
    m_switchingPhase.reset();
    m_switchStateStore.completeUiSwitch();
    recomputeServerListDisabled();
    AppLogger::info(QStringLiteral("UI.State: clearSwitchingMask (after) active=false"), kCategory);
    notifyListeners();
}

// Clearing the target with nullopt leaves the store's UI switch running; only a value begins one.
void MainScreenStateProvider::setSwitchingTargetServerId(const std::optional<QString>& serverId)
{
    m_switchingTargetServerId = serverId;
    if (serverId)
        m_switchStateStore.beginUiSwitch(*serverId);
    notifyListeners();
}

// These forward to the switch store without notifying. The store listener registered in the
// constructor recomputes the picker lock and notifies.
void MainScreenStateProvider::beginServerSwitch(const QString& serverId)
{
    m_switchStateStore.beginUiSwitch(serverId);
}

void MainScreenStateProvider::setServerSwitchInProgress(bool inProgress)
{
    m_switchStateStore.setUiInProgress(inProgress);
}

void MainScreenStateProvider::completeServerSwitch()
{
    m_switchStateStore.completeUiSwitch();
}

void MainScreenStateProvider::updateSelectedServer(const VpnServer& server)
{
    m_serverListStore.commit({.selected = server});
}

void MainScreenStateProvider::updateLoadingServers(bool loading)
{
    m_serverListStore.commit({.isLoading = loading});
}

void MainScreenStateProvider::updateLocationData(const LocationData& data)
{
    bool changed = false;
    // Only present values that differ overwrite a field, and absent values never clear one;
    // listeners hear once if anything changed. Example: the same location with a new ip notifies
    // once, and only m_ipText is replaced.
    const auto assign = [&changed](QString& field, const std::optional<QString>& value) {
        if (value && *value != field) {
            field = *value;
            changed = true;
        }
    };
    assign(m_locationText, data.location);
    assign(m_ipText, data.ip);
    assign(m_flagUrl, data.flagUrl);
    assign(m_countryCode, data.countryCode);
    if (changed)
        notifyListeners();
}

void MainScreenStateProvider::updateDataUsage(qint64 bytesIn, qint64 bytesOut)
{
    m_sessionTraffic.setValue({bytesIn, bytesOut});
}

void MainScreenStateProvider::resetConnectionData()
{
    m_sessionTraffic.setValue({});
}

void MainScreenStateProvider::onVpnStateChanged()
{
    // A copy, so stage does not depend on the store's snapshot staying alive or unchanged during
    // the calls below.
    const auto snapshot = m_vpnStateStore.snapshot();
    const QString& stage = snapshot.vpnState;
    const bool switchLock = isLockActive(kSwitchLock);

    // An explicit disconnect, shown by the disconnect lock without the switch lock, completes any
    // leftover UI switch state.
    if ((stage == VpnStage::disconnected || stage == VpnStage::disconnecting ||
         stage == VpnStage::noConnection) &&
        !switchLock && isLockActive(kDisconnectLock)) {
        if (isServerSwitchInProgress() || m_switchStateStore.uiTargetId() ||
            m_switchStateStore.eventTargetId()) {
            AppLogger::info(QStringLiteral("Clearing server switch flags due to explicit "
                                           "disconnect (no switch lock)"),
                            kCategory);
            m_switchStateStore.completeUiSwitch();
        }
    }

    // Reaching connected ends the connect UI intent and clears the mask. Without a mask, leftover
    // switch state is completed unless a switch lock is still held.
    if (stage == VpnStage::connected || snapshot.connectionState == VpnConnectionState::connected) {
        endConnectUiIntent();
        if (m_switchingMaskActive) {
            clearSwitchingMask();
        } else if (!isLockActive(kSwitchLock) &&
                   (isServerSwitchInProgress() || pendingSwitchTargetServerId())) {
            AppLogger::info(
                QStringLiteral("Clearing server switch flags on connected (no switch lock active)"),
                kCategory);
            m_switchStateStore.completeUiSwitch();
        }
    }

    // Intermediate stages only notify. Paused is neither connected nor terminal, so it lands here.
    if (stage != VpnStage::connected && !isTerminalDisconnectedState(stage)) {
        notifyListeners();
        return;
    }
    // While VPN sync is loading, the intent and the picker lock stay as they are. Otherwise a
    // terminal disconnected stage ends the intent unless the connect lock is held.
    if (!m_loading.isVpnSyncLoading()) {
        if (stage != VpnStage::connected && !isLockActive(kConnectLock))
            endConnectUiIntent();
        recomputeServerListDisabled();
    }
    notifyListeners();
}

void MainScreenStateProvider::detach()
{
    // Repeat calls return at once, so dispose followed by the destructor detaches only once.
    if (!m_attached)
        return;
    m_attached = false;
    m_lockSubscription.cancel();
    m_loading.removeListener(m_loadingListener);
    m_vpnStateStore.removeListener(m_vpnListener);
    m_serverListStore.removeListener(m_serverListListener);
    m_switchStateStore.removeListener(m_switchListener);
}

void MainScreenStateProvider::dispose()
{
    detach();
    m_sessionTraffic.dispose();
    SafeNotifyChangeNotifier::dispose();
}

} // namespace velmo
