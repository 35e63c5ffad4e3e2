/*
 * Builds the VPN service over a temporary profile folder with the caller's adjustments, subscribes
 * to its stage and status streams to fill the public lists, and tears down in a fixed order: stop,
 * wait for the engine's work, cancel the subscriptions, release the service.
 */
#include "support/engine_on_test_bed.h"

#include "core/models/vpn_config.h"
#include "support/run_task.h"

namespace velmo::test {

using namespace std::chrono_literals;

EngineOnTestBed::EngineOnTestBed(const OpenVpnTestBed& bed, Adjust adjust) : m_bed(bed)
{
    m_service = makeBedVpnService(m_profiles.path(), std::move(adjust));
    m_stages = m_service->vpnStageStream([this](const QString& stage) { stages << stage; });
    m_status = m_service->vpnStatusStream([this](const VpnStatusEvent& event) {
        if (event.error)
            errors << *event.error;
        if (event.status)
            statuses.push_back(*event.status);
    });
}

EngineOnTestBed::~EngineOnTestBed()
{
    try {
        // A stop that hangs is tolerated so teardown can still wait for the engine's work below.
        runTask(m_service->stopVpn(), kHangLimit);
    } catch (const TestTimeLimitExceeded&) {
    }
    // The engine's own work ends with it: a management connect that the stop overtook, or a
    // device recovery still running.
    try {
        runTask(m_service->disposeAndWait(), kHangLimit);
    } catch (const TestTimeLimitExceeded&) {
        ADD_FAILURE() << "the engine's work did not end";
    }
    // Cancelled before the service is released, since their callbacks write into this object's
    // lists.
    m_stages.cancel();
    m_status.cancel();
    m_service.reset();
}

void EngineOnTestBed::start(OpenVpnTestBed::Profile kind, const QString& username,
                            const QString& password)
{
    startWithProfile(m_bed.profile(kind), username, password);
}

void EngineOnTestBed::startWithProfile(const QString& profile, const QString& username,
                                       const QString& password)
{
    runTask(m_service->startVpn(VpnConfig(QStringLiteral("Test"), username, password, profile,
                                          QStringLiteral("1"), QStringLiteral("test-server"))),
            kHangLimit);
}

bool EngineOnTestBed::waitForStage(const char* stage, std::chrono::milliseconds limit)
{
    // Stages recorded before the call count too, so a stage already passed is found.
    return waitUntil([&] { return stages.contains(QLatin1String(stage)); }, limit);
}

} // namespace velmo::test
