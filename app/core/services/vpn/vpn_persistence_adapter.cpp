/*
 * Reads and writes the VPN service's state in the shared PreferencesStore: the connection
 * snapshot, a has-ever-connected flag, the service configuration, the metrics and the history.
 * Objects are stored as JSON text and read back through storedObject, which gives none for an
 * absent key and throws a FormatError for text that is not an object. Each load and save catches
 * its own exceptions, logging most of them, and falls back to none, false or the defaults.
 * applyConnectionState copies a loaded snapshot into the runtime state.
 */
#include "core/services/vpn/vpn_persistence_adapter.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/local_iso_time.h"
#include "core/services/vpn/vpn_metrics_defaults.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"
#include "platform/preferences_store.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

QString currentError()
{
    // Valid only inside a catch handler, where std::current_exception refers to the exception
    // being handled.
    return describeException(std::current_exception());
}

void warnStateNotPersisted(const QString& error)
{
    AppLogger::warning(QStringLiteral("Failed to persist VPN state: ") + error, kCategory);
}

void storeJson(const QString& key, const nlohmann::ordered_json& value)
{
    // Written as compact text; ordered_json keeps the key order it was built with.
    PreferencesStore::shared()->setString(key, QString::fromStdString(value.dump()));
}

// The object stored as JSON text under the key; none when the key is absent.
std::optional<nlohmann::ordered_json> storedObject(const QString& key)
{
    const std::optional<QString> text = PreferencesStore::shared()->getString(key);
    // Only a missing key gives none. Any stored text is parsed, and a result that is not an object
    // throws, so each caller's catch decides what happens next.
    if (!text)
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    auto value = parseBoundedJson<nlohmann::ordered_json>(utf8);
    if (!value.is_object())
        throw FormatError(QStringLiteral("\"%1\" does not hold a JSON object").arg(key));
    return value;
}

} // namespace

VpnPersistenceAdapter::VpnPersistenceAdapter(const Clock& clock) : m_clock(clock)
{
}

void VpnPersistenceAdapter::saveConnectionState(const VpnRuntimeState& runtime) const
{
    try {
        nlohmann::ordered_json state;
        // The state is stored as its index, so reordering VpnConnectionState would change what
        // older saves load as.
        state["connectionState"] = vpnConnectionStateIndex(runtime.connectionState);
        state["vpnState"] = runtime.vpnState.toStdString();
        state["previousVpnState"] = runtime.previousVpnState.toStdString();
        state["accumulatedConnectionTime"] = runtime.accumulatedConnectionTime.count();
        state["connectedAt"] =
            runtime.connectedAt
                ? nlohmann::ordered_json(localIsoText(*runtime.connectedAt).toStdString())
                : nlohmann::ordered_json();
        state["lastError"] = jsonTextOrNull(runtime.lastError);
        state["timestamp"] = localIsoText(m_clock.now()).toStdString();
        // A connected state or a connected stage is enough to save the server. Otherwise
        // connectedServer is left out, so a disconnected save never records one.
        const bool connected = runtime.connectionState == VpnConnectionState::connected ||
                               runtime.vpnState == VpnStage::connected;
        if (runtime.connectedServer && connected)
            state["connectedServer"] =
                VpnPersistedConnectedServer::fromServer(*runtime.connectedServer).toJson();
        // Every stage change saves: a connect's run of them is one write. A crash may lose the
        // last second of it, which the first platform sync at the next start corrects.
        PreferencesStore::shared()->setValueCoalesced(
            stateKey, state.dump(), [](const PreferencesStoreError& error) {
                // Runs if a coalesced write fails later, outside this try, and logs the failure
                // the same way as an immediate one.
                warnStateNotPersisted(describeException(std::make_exception_ptr(error)));
            });
    } catch (...) {
        warnStateNotPersisted(currentError());
    }
}

std::optional<VpnPersistedStateSnapshot> VpnPersistenceAdapter::loadConnectionState() const
{
    try {
        const auto stored = storedObject(stateKey);
        if (!stored)
            return std::nullopt;
        // The ordered object is converted to plain json for fromJson. A snapshot that fails to
        // parse ends in the catch and reads as none.
        auto snapshot = VpnPersistedStateSnapshot::fromJson(nlohmann::json(*stored));
        AppLogger::vpn(QStringLiteral("Persisted state loaded"));
        return snapshot;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to load persisted VPN state: ") + currentError(),
                           kCategory);
        return std::nullopt;
    }
}

void VpnPersistenceAdapter::applyConnectionState(VpnRuntimeState& runtime,
                                                 const VpnPersistedStateSnapshot& snapshot)
{
    runtime.connectionState = snapshot.connectionState;
    runtime.vpnState = snapshot.vpnState;
    runtime.previousVpnState = snapshot.previousVpnState;
    runtime.accumulatedConnectionTime = snapshot.accumulatedConnectionTime;
    runtime.connectedAt = snapshot.connectedAt;
    // A start from an earlier run can only be measured on the wall clock.
    runtime.connectedAtReading.reset();
    runtime.lastError = snapshot.lastError;
    const bool connected = snapshot.connectionState == VpnConnectionState::connected ||
                           snapshot.vpnState == VpnStage::connected;
    // Mirrors the save rule: the server is restored only with a connected state or stage.
    // Otherwise the runtime keeps whatever server it already had.
    if (snapshot.connectedServer && connected)
        runtime.connectedServer = snapshot.connectedServer->toServer();
}

bool VpnPersistenceAdapter::loadHasEverConnectedVpn() const
{
    try {
        // An absent or unreadable flag reads as false. The only write in this code is
        // saveHasEverConnectedVpn, which sets it to true.
        return PreferencesStore::shared()->getBool(hasEverConnectedKey).value_or(false);
    } catch (...) {
        return false;
    }
}

void VpnPersistenceAdapter::saveHasEverConnectedVpn() const
{
    try {
        PreferencesStore::shared()->setBool(hasEverConnectedKey, true);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to persist VPN connection history: ") +
                               currentError(),
                           kCategory);
    }
}

nlohmann::ordered_json VpnPersistenceAdapter::loadServiceConfig() const
{
    try {
        // A missing configuration writes the defaults back so the next load finds them. A broken
        // one is not overwritten; it is only logged, and the defaults are used for this run.
        if (auto stored = storedObject(configKey))
            return std::move(*stored);
        const nlohmann::ordered_json defaults = VpnMetricsDefaults::serviceConfig();
        storeJson(configKey, defaults);
        return defaults;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to load service configuration: ") + currentError(),
                         kCategory);
        return VpnMetricsDefaults::serviceConfig();
    }
}

void VpnPersistenceAdapter::saveServiceConfig(const nlohmann::ordered_json& config) const
{
    try {
        storeJson(configKey, config);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to save service configuration: ") + currentError(),
                         kCategory);
    }
}

std::optional<nlohmann::ordered_json> VpnPersistenceAdapter::loadMetricsJson() const
{
    try {
        // Unlike history, a failed metrics load is silent. In both cases VpnMetricsStore keeps its
        // defaults.
        return storedObject(metricsKey);
    } catch (...) {
        return std::nullopt;
    }
}

void VpnPersistenceAdapter::saveMetricsJson(const nlohmann::ordered_json& metrics) const
{
    try {
        storeJson(metricsKey, metrics);
    } catch (...) {
        // Metrics are best effort: the next period writes them again.
    }
}

std::optional<nlohmann::ordered_json> VpnPersistenceAdapter::loadHistoryJson() const
{
    try {
        return storedObject(historyKey);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to load connection history: ") + currentError(),
                         kCategory);
        return std::nullopt;
    }
}

void VpnPersistenceAdapter::saveHistoryJson(const nlohmann::ordered_json& history) const
{
    try {
        // A failure is logged as an error, while a failed metrics save is dropped without a log.
        storeJson(historyKey, history);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to save connection history: ") + currentError(),
                         kCategory);
    }
}

} // namespace velmo
