#pragma once

#include "core/services/vpn/linux_vpn_service.h"
#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velmo::test {

// The platform VPN service over a real engine on a test bed's client side: the system's
// OpenVPN, profiles in a temporary folder, no pause before the start and a quick management
// connect. What its streams give is recorded. Made, used and destroyed with the calling thread
// in the client namespace.
class EngineOnTestBed {
public:
    using Adjust = std::function<void(LocalOpenVpnServiceOptions&)>;

    explicit EngineOnTestBed(const OpenVpnTestBed& bed, Adjust adjust = {});
    // Stops the service and waits for the work its engine started.
    ~EngineOnTestBed();
    EngineOnTestBed(const EngineOnTestBed&) = delete;
    EngineOnTestBed& operator=(const EngineOnTestBed&) = delete;

    LinuxVpnService& service() { return *m_service; }
    QString profileDir() const { return m_profiles.path(); }
    // `startVpn` with the bed's profile of that kind.
    void start(OpenVpnTestBed::Profile kind,
               const QString& username = QString::fromLatin1(OpenVpnTestBed::kUser),
               const QString& password = QString::fromLatin1(OpenVpnTestBed::kPassword));
    // `startVpn` with a profile of the test's own.
    void startWithProfile(const QString& profile,
                          const QString& username = QString::fromLatin1(OpenVpnTestBed::kUser),
                          const QString& password = QString::fromLatin1(OpenVpnTestBed::kPassword));
    bool waitForStage(const char* stage, std::chrono::milliseconds limit = kHangLimit);

    QStringList stages;
    QStringList errors;
    std::vector<VpnStatus> statuses;

private:
    const OpenVpnTestBed& m_bed;
    QTemporaryDir m_profiles;
    std::unique_ptr<LinuxVpnService> m_service;
    Subscription m_stages;
    Subscription m_status;
};

} // namespace velmo::test
