#pragma once

#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/services/vpn/session_lease_api_service.h"
#include "core/services/vpn/session_lease_coordinator.h"
#include "platform/copy_of.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/session_lease_stand_in.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmo::test {

inline const QString kLeaseBearer = QStringLiteral("account-token-1");
inline const QString kDeviceId = QStringLiteral("device-0123456789");

// An account whose token the test sets.
class FixedAccountToken final : public AccountTokenSource {
public:
    std::optional<QString> token = kLeaseBearer;
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override { co_return; }
};

// The VPN service as the lease coordinator and the connect facade use it.
class FakeLeaseVpnService final : public LeaseVpnService {
public:
    VpnConnectionState state = VpnConnectionState::disconnected;
    bool connecting = false;
    qint64 in = 0;
    qint64 out = 0;
    // Thrown by connectVpn when set; otherwise the tunnel comes up.
    std::exception_ptr connectFailure;
    std::vector<Server> connects;
    std::vector<std::pair<bool, std::optional<QString>>> disconnects;
    // How often the state was asked, which each tick of the usage timer does.
    mutable int stateQueries = 0;

    // Counts each query before answering, which lets tests observe usage-timer ticks that send
    // nothing.
    VpnConnectionState connectionState() const override
    {
        ++stateQueries;
        return state;
    }
    bool isConnecting() const override { return connecting; }
    qint64 bytesIn() const override { return in; }
    qint64 bytesOut() const override { return out; }
    QCoro::Task<void> connectVpn(AuthData, Server server) override
    {
        connects.push_back(server);
        if (connectFailure)
            std::rethrow_exception(connectFailure);
        state = VpnConnectionState::connected;
        co_return;
    }
    // Records each disconnect with its force flag and origin and marks the tunnel down, so the
    // expiry and must-disconnect tests can check the origin.
    QCoro::Task<void> disconnectVpn(bool force, std::optional<QString> origin) override
    {
        disconnects.emplace_back(force, origin);
        state = VpnConnectionState::disconnected;
        co_return;
    }
};

// The lease endpoints on a loopback stand-in, a coordinator over them whose retry waits are
// recorded instead of slept, and a fake clock.
class SessionLeaseFixture : public ::testing::Test {
protected:
    SessionLeaseFixture() : leases(standIn, kLeaseBearer)
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
    }
    ~SessionLeaseFixture() override
    {
        drainEvents();
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
    }

    std::unique_ptr<SessionLeaseApiService> makeApi()
    {
        // The device id is fetched through a coroutine that returns a copy of deviceId each time,
        // so a test may change deviceId between requests.
        return std::make_unique<SessionLeaseApiService>(
            &account, [this]() -> QCoro::Task<QString> { co_return copyOf(deviceId); }, nullptr,
            apiTimings);
    }

    SessionLeaseCoordinator& coordinator()
    {
        // Built on first use, so a test can change timings, apiTimings or the VPN fake before the
        // coordinator is constructed.
        if (!m_coordinator) {
            m_coordinator = std::make_unique<SessionLeaseCoordinator>(
                makeApi(), clock,
                [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                    waits.push_back(wait);
                    co_return;
                },
                timings);
            m_coordinator->setVpnService(vpn);
        }
        return *m_coordinator;
    }

    static Server server(const QString& id, const QString& alias = QStringLiteral("de-fra-1"))
    {
        Server made;
        made.id = id;
        made.name = QStringLiteral("Frankfurt");
        made.country = QStringLiteral("Germany");
        made.alias = alias;
        made.hostname = QStringLiteral("FRA1.example.net");
        made.ipAddress = QStringLiteral("203.0.113.7");
        return made;
    }

    // A lease held, with the tunnel up.
    VelmoSessionActionResult startLease(const QString& id = QStringLiteral("12"))
    {
        const auto result =
            runTask(coordinator().startForConnect(server(id), SessionStartIntent::connect));
        EXPECT_TRUE(result.isStarted());
        // Marks the tunnel connected, since usage ticks send nothing unless the state reads
        // connected.
        vpn->state = VpnConnectionState::connected;
        return result;
    }

    ApiStandIn standIn;
    SessionLeaseStandIn leases;
    FixedAccountToken account;
    QString deviceId = kDeviceId;
    // Fixed at 23:00 UTC. The expiry tests work out their expected delays from this instant.
    FakeClock clock{QDateTime(QDate(2029, 12, 31), QTime(23, 0), Qt::UTC)};
    SessionLeaseApiTimings apiTimings;
    SessionLeaseCoordinatorTimings timings;
    std::shared_ptr<FakeLeaseVpnService> vpn = std::make_shared<FakeLeaseVpnService>();
    std::vector<std::chrono::milliseconds> waits;
    LogCapture logs;

private:
    std::unique_ptr<SessionLeaseCoordinator> m_coordinator;
};

} // namespace velmo::test
