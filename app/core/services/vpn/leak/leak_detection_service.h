#pragma once

#include "core/events/app_event_bus.h"
#include "core/services/vpn/leak/leak_detection_probe.h"
#include "core/services/vpn/leak/leak_records.h"
#include "core/state/change_notifier.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/clock.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmo {

class AppLocalizations;

// What the leak test works with; missing ones are the process-wide ones.
struct LeakDetectionDependencies {
    VpnConnectionStateStore* store = nullptr;
    AppEventBus* bus = nullptr;
    std::shared_ptr<HttpClient> client;
    LeakTestEndpoints endpoints;
    // By default the servers the VPN server pushed and the tunnel details' DNS servers.
    LeakDetectionProbe::TunnelDnsServers tunnelDnsServers;
    const Clock* clock = nullptr;
    LeakDetectionProbe::Timings probeTimings;
};

// The leak test: holds the latest outcome, follows whether the tunnel is up and, on request
// while it is, runs the three probes at once. A leak found is published as
// VpnLeakDetectedEvent.
class LeakDetectionService {
public:
    using Dependencies = LeakDetectionDependencies;

    // Missing dependencies are the process-wide ones and the built-in endpoints.
    explicit LeakDetectionService(Dependencies dependencies = {});
    ~LeakDetectionService();
    LeakDetectionService(const LeakDetectionService&) = delete;
    LeakDetectionService& operator=(const LeakDetectionService&) = delete;

    static LeakDetectionService& instance();

    const LeakProtectionStatus& status() const { return m_status; }

    // Follows the snapshot store; another call replaces the earlier subscription.
    QCoro::Task<void> initialize();
    QCoro::Task<void> performLeakTest();
    // Up to four lines: the public addresses, the location and the resolvers found.
    QString getDetailedInfo(const AppLocalizations& l10n) const;
    void dispose();

    ChangeNotifier::Id addListener(std::function<void()> listener);
    void removeListener(ChangeNotifier::Id id);

private:
    void updateConnectedFlag();
    void setStatus(LeakProtectionStatus status);
    std::shared_ptr<LeakDetectionProbe> probe();

    Dependencies m_dependencies;
    LeakProtectionStatus m_status;
    ChangeNotifier m_notifier{QStringLiteral("LeakDetectionService")};
    std::optional<ChangeNotifier::Id> m_storeListener;
    std::shared_ptr<HttpClient> m_client;
    // Shared with running tests, which may outlast a dispose.
    std::shared_ptr<LeakDetectionProbe> m_probe;
    bool m_isDisposed = false;
};

} // namespace velmo
