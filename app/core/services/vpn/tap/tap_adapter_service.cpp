/*
 * Exposes the tunnel-device work as a managed service and wires the helper classes together. The
 * constructor makes the monitor and fills in the default OpenVPN finder. Initialization builds and
 * initializes the command layer and the reinstaller, then stores the command layer last, and that
 * stored object marks the service as ready. Every device operation goes through direct(), which
 * throws until then, while the monitor calls work at any time. Disposal stops the watcher and then
 * disposes the monitor.
 */
#include "core/services/vpn/tap/tap_adapter_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/services/vpn/openvpn/binary_locator.h"
#include "core/services/vpn/tap/tap_adapter_driver_probe.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterService");

} // namespace

TapAdapterService::TapAdapterService(TapAdapterServiceSetup setup)
    : BaseManagedService(QStringLiteral("TapAdapterService"), ServicePriority::high,
                         TypeKey::of<TapAdapterService>()),
      m_setup(std::move(setup)),
      m_monitor(std::make_unique<TapAdapterMonitor>(TapServiceDirect::adapterName()))
{
    // Only an unset finder is replaced, so an injected one, e.g. from a test, is kept.
    if (!m_setup.findOpenVpn)
        m_setup.findOpenVpn = [] { return BinaryLocator::findOpenVpnBinary(); };
}

TapAdapterService::~TapAdapterService() = default;

QCoro::Task<void> TapAdapterService::performInitialization()
{
    // A second initialization after a success does nothing; after a failure the pointer is still
    // null, so a later call tries again.
    if (m_tapServiceDirect)
        co_return;
    try {
        auto direct = std::make_unique<TapServiceDirect>(m_setup.runner, m_setup.commandTimings);
        co_await direct->initialize();
        m_reinstaller = std::make_unique<TapAdapterReinstaller>(
            [this] { return listAdapters(); }, [this](QString name) { return deleteAdapter(name); },
            [this](QString name) { return createAdapter(name); },
            [this](QString name) { return verifyAdapter(name); }, m_setup.vpnServiceProvider,
            m_setup.reinstallerTimings);
        // Traces the path of the tool found, or "(not found)".
        debugTrace(QStringLiteral("ip: %1").arg(
                       direct->tapctlPath().value_or(QStringLiteral("(not found)"))),
                   kSource);
        // Stored last, so any throw above leaves the service uninitialised and the local object is
        // destroyed.
        m_tapServiceDirect = std::move(direct);
    } catch (...) {
        debugTrace(QStringLiteral("Initialization failed: ") +
                       describeException(std::current_exception()),
                   kSource);
        // Rethrown after tracing, so that the base service sees the initialization fail.
        throw;
    }
}

QCoro::Task<void> TapAdapterService::performDisposal()
{
    // cleanup catches its own errors, so the monitor is always disposed afterwards.
    co_await cleanup();
    m_monitor->dispose();
}

QCoro::Task<void> TapAdapterService::cleanup()
{
    try {
        co_await stopWmiMonitoring();
    } catch (...) {
        debugTrace(QStringLiteral("Cleanup failed: ") + describeException(std::current_exception()),
                   kSource);
    }
}

TapServiceDirect& TapAdapterService::direct()
{
    if (!m_tapServiceDirect)
        throw ServiceException(QStringLiteral("TapAdapterService is not initialized"));
    return *m_tapServiceDirect;
}

QCoro::Task<DriverStatus> TapAdapterService::checkDriverStatus()
{
    // The reference stays valid for the probe because the stored command layer is only created
    // during initialization and is not replaced after that.
    TapServiceDirect& commands = direct();
    co_return co_await TapAdapterDriverProbe::checkDriverStatus(
        [&commands](QString name) { return commands.verifyAdapter(name); }, m_setup.findOpenVpn);
}

QCoro::Task<InstallationResult> TapAdapterService::ensureAdapterExists()
{
    TapServiceDirect& commands = direct();
    // Each status check inside the installer runs the whole probe again, including the OpenVPN
    // lookup.
    co_return co_await TapAdapterInstaller::ensureAdapterExists(
        [this] { return checkDriverStatus(); },
        [&commands](QString name) { return commands.createAdapter(name); },
        m_setup.installerTimings);
}

QCoro::Task<TapResult> TapAdapterService::reinstallDriver()
{
    // Called only for its throw when uninitialised, before the reinstaller is used.
    direct();
    co_return co_await m_reinstaller->reinstall();
}

QCoro::Task<TapResult> TapAdapterService::ensureAdapterReady()
{
    co_return co_await direct().ensureAdapterReady();
}

QCoro::Task<QList<TapAdapter>> TapAdapterService::listAdapters()
{
    co_return co_await direct().listAdapters();
}

QCoro::Task<TapAdapterStatus> TapAdapterService::verifyAdapter(QString name)
{
    co_return co_await direct().verifyAdapter(std::move(name));
}

QCoro::Task<TapResult> TapAdapterService::createAdapter(QString name)
{
    co_return co_await direct().createAdapter(std::move(name));
}

QCoro::Task<TapResult> TapAdapterService::deleteAdapter(QString name)
{
    co_return co_await direct().deleteAdapter(std::move(name));
}

QCoro::Task<bool> TapAdapterService::startWmiMonitoring()
{
    // The watcher starts synchronously; the task only wraps the result.
    co_return m_monitor->start();
}

QCoro::Task<void> TapAdapterService::stopWmiMonitoring()
{
    m_monitor->stop();
    co_return;
}

BroadcastStream<TapAdapterEvent>& TapAdapterService::tapAdapterEvents()
{
    return m_monitor->tapAdapterEvents();
}

} // namespace velmo
