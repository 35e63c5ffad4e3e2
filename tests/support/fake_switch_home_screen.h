/*
 * Two test doubles for the server switch. FakeMainScreen stands for the home screen: it logs mask,
 * selection and pulse requests in `calls` and, when given a ServerSwitchStateStore, mirrors the
 * start and end of the switch into it. FakeSwitchVpn stands for the VPN service: its answers are
 * public fields, and a disconnect runs either the test's `onDisconnect` or `takeDown`, which
 * resets those fields and publishes the disconnection on the AppEventBus before returning.
 */
#pragma once

#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/events/app_event_bus.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/async_utils.h"
#include "platform/copy_of.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace velmo::test {

// The home screen's side of a server switch: records what the switch asks of it and keeps
// the mask, phase and selection as the real screen would.
class FakeMainScreen final : public MainScreenSwitchingPort,
                             public MainScreenServerPort,
                             public PulseAnimationPort {
public:
    // Without a store the screen only keeps its own fields; the store is not owned and must
    // outlive the screen.
    explicit FakeMainScreen(ServerSwitchStateStore* store = nullptr) : m_store(store) {}

    // The second argument is ignored. Starting the mask always resets the phase to initiated, even
    // when a mask is already shown for another server.
    void startSwitchingMask(const QString& serverId, const QString&) override
    {
        calls << QStringLiteral("startSwitchingMask:") + serverId;
        maskActive = true;
        targetId = serverId;
        phase = SwitchPhase::initiated;
        if (m_store)
            m_store->beginUiSwitch(serverId);
    }
    void updateSwitchingPhase(SwitchPhase newPhase) override
    {
        // An update while no mask is shown is still logged in `phases` but leaves `phase` as it
        // was, so a test can tell a late update from one the screen applied.
        if (maskActive)
            phase = newPhase;
        phases << newPhase;
    }
    void clearSwitchingMask() override
    {
        calls << QStringLiteral("clearSwitchingMask");
        maskActive = false;
        targetId.reset();
        phase.reset();
        if (m_store)
            m_store->completeUiSwitch();
    }
    // Unlike clearSwitchingMask, this leaves maskActive, targetId and phase untouched and only
    // ends the switch in the store.
    void completeServerSwitch() override
    {
        calls << QStringLiteral("completeServerSwitch");
        if (m_store)
            m_store->completeUiSwitch();
    }
    void endConnectUiIntent() override { calls << QStringLiteral("endConnectUiIntent"); }
    std::optional<QString> switchingTargetId() const override { return targetId; }
    QString vpnState() const override { return screenVpnState; }

    std::optional<VpnServer> selectedServer() const override { return selected; }
    // Only records and keeps the selection; it finishes at once and touches neither the mask nor
    // the store.
    QCoro::Task<void> switchToServer(VpnServer server) override
    {
        calls << QStringLiteral("select:") + server.id;
        selected = server;
        co_return;
    }

    void startPulseAnimation() override
    {
        pulsing = true;
        calls << QStringLiteral("startPulse");
    }
    void stopPulseAnimation() override
    {
        pulsing = false;
        calls << QStringLiteral("stopPulse");
    }

    QStringList calls;
    bool maskActive = false;
    std::optional<QString> targetId;
    std::optional<SwitchPhase> phase;
    QList<SwitchPhase> phases;
    std::optional<VpnServer> selected;
    QString screenVpnState = QStringLiteral("disconnected");
    bool pulsing = false;

private:
    ServerSwitchStateStore* m_store;
};

// A scriptable VPN service for the switch. Its default disconnect takes the tunnel down
// and publishes the disconnection as the real pipeline does.
class FakeSwitchVpn final : public SwitchVpnPort {
public:
    // The bus is held by reference and must outlive the fake.
    explicit FakeSwitchVpn(AppEventBus& bus) : m_bus(bus) {}

    VpnConnectionState connectionState() const override { return state; }
    bool isConnecting() const override { return connecting; }
    bool isDisconnecting() const override { return disconnecting; }
    bool connectCancelRequested() const override { return cancelRequested; }
    std::optional<QString> lastDisconnectOrigin() const override { return lastOrigin; }
    std::optional<QString> connectedServerId() const override { return connectedId; }
    void clearConnectCancelFlag() override { cancelRequested = false; }

    QCoro::Task<void> disconnectVpn(QString origin) override
    {
        disconnects << origin;
        // A set `onDisconnect` replaces the default entirely: takeDown does not run, and the state
        // fields stay as the hook leaves them; the origin is logged either way.
        if (onDisconnect) {
            co_await onDisconnect(origin);
            co_return;
        }
        co_await takeDown(origin);
    }
    // Ignores `onDisconnect` and always takes the tunnel down, logged with the origin "force".
    QCoro::Task<void> forceDisconnect() override
    {
        disconnects << QStringLiteral("force");
        co_await takeDown(QStringLiteral("force"));
    }
    QCoro::Task<bool> isEngineConnected() override { co_return copyOf(engineConnected); }

    // What the disconnect pipeline leaves behind: the state and the two events, returning
    // once receivers subscribed before the call have heard them.
    QCoro::Task<void> takeDown(QString origin)
    {
        // The fields change before anything is published, so a receiver reading them while it
        // handles the events already sees the tunnel down.
        state = VpnConnectionState::disconnected;
        connectedId.reset();
        engineConnected = false;
        lastOrigin = origin;
        Completer<void> delivered;
        // Subscribing before publishing means this wait cannot miss its own completion event; the
        // subscription stays alive until takeDown returns.
        Subscription heard = m_bus.subscribeToVpnDisconnectionCompleted(
            [delivered](const VpnDisconnectionCompletedEvent&) mutable { delivered.complete(); });
        // The previous state is always reported as "connected", whatever `state` held before the
        // call.
        m_bus.publish(
            VpnStateChangedEvent(QStringLiteral("connected"), QStringLiteral("disconnected"), {}));
        m_bus.publish(VpnDisconnectionCompletedEvent(true));
        co_await delivered.wait();
    }

    VpnConnectionState state = VpnConnectionState::disconnected;
    bool connecting = false;
    bool disconnecting = false;
    bool cancelRequested = false;
    std::optional<QString> lastOrigin;
    std::optional<QString> connectedId;
    bool engineConnected = false;
    QStringList disconnects;
    std::function<QCoro::Task<void>(QString origin)> onDisconnect;

private:
    AppEventBus& m_bus;
};

} // namespace velmo::test
