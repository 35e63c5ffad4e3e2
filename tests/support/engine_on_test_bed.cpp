#include "support/engine_on_test_bed.h"

#include "core/models/vpn_config.h"
#include "support/run_task.h"

namespace velmo::test {

namespace {

using namespace std::chrono_literals;

// A plain coroutine: g++ 12 mishandles the captures of a coroutine lambda.
QCoro::Task<OpenVpnPaths> givePaths(OpenVpnPaths paths)
{
    co_return paths;
}

} // namespace

EngineOnTestBed::EngineOnTestBed(const OpenVpnTestBed& bed, Adjust adjust) : m_bed(bed)
{
    const OpenVpnPaths paths{QStringLiteral("/usr/sbin/openvpn"), m_profiles.path()};
    m_service = std::make_unique<LinuxVpnService>([paths, adjust] {
        LocalOpenVpnServiceOptions options;
        options.resolvePaths = [paths] { return givePaths(paths); };
        options.childSetup = LocalOpenVpnChildSetup{};
        options.timings.settleBeforeStart = 0ms;
        options.timings.management.attemptLimit = 200ms;
        if (adjust)
            adjust(options);
        return std::make_unique<LocalOpenVpnService>(std::move(options));
    });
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
        runTask(m_service->stopVpn(), 30s);
    } catch (const TestTimeLimitExceeded&) {
    }
    m_stages.cancel();
    m_status.cancel();
    m_service.reset();
    // A management connect that the stop overtook gives up within its attempt limit.
    spinFor(400ms);
}

void EngineOnTestBed::start(OpenVpnTestBed::Profile kind, const QString& username,
                            const QString& password)
{
    runTask(m_service->startVpn(VpnConfig(QStringLiteral("Test"), username, password,
                                          m_bed.profile(kind), QStringLiteral("1"),
                                          QStringLiteral("test-server"))),
            30s);
}

bool EngineOnTestBed::waitForStage(const char* stage, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return stages.contains(QLatin1String(stage)); }, limit);
}

} // namespace velmo::test
