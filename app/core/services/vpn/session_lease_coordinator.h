#pragma once

#include "core/models/auth_models.h"
#include "core/models/server.h"
#include "core/models/session_start_intent.h"
#include "core/models/velmo_session_models.h"
#include "core/models/vpn_connection_state.h"
#include "core/services/vpn/session_lease_api_service.h"
#include "core/utils/clock.h"
#include "core/utils/long_deadline_timer.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppLocalizations;
class UnifiedVpnService;
struct VpnSessionLeaseHooks;

// What the lease coordinator and the connect facade use of the VPN service.
class LeaseVpnService {
public:
    virtual ~LeaseVpnService() = default;
    virtual VpnConnectionState connectionState() const = 0;
    virtual bool isConnecting() const = 0;
    virtual qint64 bytesIn() const = 0;
    virtual qint64 bytesOut() const = 0;
    virtual QCoro::Task<void> connectVpn(AuthData session, Server server) = 0;
    virtual QCoro::Task<void> disconnectVpn(bool force, std::optional<QString> origin) = 0;

    // The unified service seen through this interface; the service must outlive it.
    static std::shared_ptr<LeaseVpnService> of(UnifiedVpnService& service);
};

struct SessionLeaseCoordinatorTimings {
    std::chrono::milliseconds usageInterval = std::chrono::seconds(45);
    // The expiry is enforced this long after the lease's expiry time.
    std::chrono::milliseconds expiryGrace = std::chrono::seconds(1);
    // The longest a waiting caller waits for the service to answer an end.
    std::chrono::milliseconds remoteEndLimit = std::chrono::seconds(2);
};

// Owns the one session lease the client holds with the service: starts it before a connect
// (retrying network errors and rate limits), enforces its expiry, reports the tunnel's
// traffic while connected, ends it when the tunnel goes down, and disconnects when the
// service orders it.
class SessionLeaseCoordinator {
public:
    using Timings = SessionLeaseCoordinatorTimings;
    // The wait between start attempts; the event loop's timer when empty.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    static constexpr int kStartAttempts = 3;

    explicit SessionLeaseCoordinator(std::unique_ptr<SessionLeaseApiService> api,
                                     const Clock& clock = Clock::system(), Sleeper sleep = {},
                                     Timings timings = {});
    ~SessionLeaseCoordinator();
    SessionLeaseCoordinator(const SessionLeaseCoordinator&) = delete;
    SessionLeaseCoordinator& operator=(const SessionLeaseCoordinator&) = delete;

    // The process's coordinator; it installs its end call on the disconnect path.
    static SessionLeaseCoordinator& instance();
    // Lets the disconnect path end the held lease through this coordinator.
    void installInto(VpnSessionLeaseHooks& hooks);

    // Set before every start: the source of the traffic counters and the connection state.
    void setVpnService(std::shared_ptr<LeaseVpnService> service) { m_vpn = std::move(service); }

    // The last result of the attempts; never throws.
    QCoro::Task<VelmoSessionActionResult>
    startForConnect(Server server, SessionStartIntent intent, bool replaceActiveLease = false,
                    std::optional<std::chrono::milliseconds> underlaySettle = std::nullopt);
    // Starts the usage reports of the held lease, the first at once.
    void onTunnelConnected();
    // Releases the held lease at once and tells the service; with `awaitRemote`, waits for its
    // answer at most the remote-end limit.
    QCoro::Task<void> endActive(QString reason, bool awaitRemote = true,
                                std::optional<qint64> bytesUp = std::nullopt,
                                std::optional<qint64> bytesDown = std::nullopt);

    static std::chrono::milliseconds backoffForLeaseRetry(const VelmoSessionActionResult& result,
                                                          int attempt);
    static bool isCatalogServerUnavailable(const VelmoSessionActionResult& result);
    // None for the session limit: the caller shows its device-limit sheet.
    static std::optional<QString>
    userMessageForStartFailure(const AppLocalizations& l10n,
                               const VelmoSessionActionResult& result);

    const std::optional<VelmoSessionLease>& activeLease() const { return m_activeLease; }
    bool isUsageTimerActive() const { return m_usageTimer.isActive(); }
    // The delay the armed expiry timer was started with; none when it is not armed.
    std::optional<std::chrono::milliseconds> expiryTimerDelay() const;
    // One usage report of the held lease, as a tick of the usage timer makes it.
    QCoro::Task<void> reportUsage();

private:
    void armExpiry(const std::optional<QDateTime>& expiresAt);
    void stopTimers();
    QCoro::Task<void> enforceDisconnect(QString origin);
    QCoro::Task<void> endOnService(VelmoSessionLease lease, QString reason, qint64 bytesUp,
                                   qint64 bytesDown);
    qint64 bytesUp() const;
    qint64 bytesDown() const;

    std::unique_ptr<SessionLeaseApiService> m_api;
    const Clock& m_clock;
    Sleeper m_sleep;
    Timings m_timings;
    std::shared_ptr<LeaseVpnService> m_vpn;
    std::optional<VelmoSessionLease> m_activeLease;
    QTimer m_usageTimer;
    LongDeadlineTimer m_expiryTimer;
    bool m_remoteEndInFlight = false;
    bool m_enforcing = false;
    // Work that outlives the coordinator (tests make and drop their own) stops at its next step.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
