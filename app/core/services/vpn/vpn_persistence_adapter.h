#pragma once

#include "core/models/vpn_persisted_state_snapshot.h"
#include "core/utils/clock.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

struct VpnRuntimeState;

// Keeps the VPN service's state, configuration, metrics and history in the preferences, so
// a restart shows the last state and server before the first platform sync. Holds no state:
// each operation opens the preferences afresh. Nothing here throws; failures are logged.
//
// The state's saves are coalesced into one write per burst; every other save is on disk when it
// returns. Each write is the whole document in memory, so an older state never overwrites a
// newer one.
class VpnPersistenceAdapter {
public:
    static inline const QString stateKey = QStringLiteral("unified_vpn_state");
    static inline const QString historyKey = QStringLiteral("unified_vpn_history");
    static inline const QString metricsKey = QStringLiteral("unified_vpn_metrics");
    static inline const QString configKey = QStringLiteral("unified_vpn_config");
    static inline const QString hasEverConnectedKey = QStringLiteral("vpn_has_ever_connected");

    explicit VpnPersistenceAdapter(const Clock& clock = Clock::system());

    void saveConnectionState(const VpnRuntimeState& runtime) const;
    std::optional<VpnPersistedStateSnapshot> loadConnectionState() const;
    static void applyConnectionState(VpnRuntimeState& runtime,
                                     const VpnPersistedStateSnapshot& snapshot);

    bool loadHasEverConnectedVpn() const;
    void saveHasEverConnectedVpn() const;

    // With nothing stored, the defaults, which are stored too.
    nlohmann::ordered_json loadServiceConfig() const;
    void saveServiceConfig(const nlohmann::ordered_json& config) const;
    std::optional<nlohmann::ordered_json> loadMetricsJson() const;
    void saveMetricsJson(const nlohmann::ordered_json& metrics) const;
    std::optional<nlohmann::ordered_json> loadHistoryJson() const;
    void saveHistoryJson(const nlohmann::ordered_json& history) const;

private:
    const Clock& m_clock;
};

} // namespace velmo
