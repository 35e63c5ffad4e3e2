#include "app_entry.h"

#include "core/error_handling/error_handler.h"
#include "core/error_handling/guarded_application.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/tap/tap_device_tracking.h"
#include "core/utils/logging/app_logger.h"
#include "embedding/engine_connection.h"
#include "platform/storage_log.h"

namespace velmo {

void appMain(const QStringList& arguments)
{
    Q_UNUSED(arguments);
    ErrorHandler::initialize();
    // What the stores do to the user's files on their own, such as moving a damaged file aside.
    StorageLog::setSink(
        [](const QString& line) { AppLogger::warning(line, QStringLiteral("storage")); });
    // The tunnel device we make outlives us unless the host's exit clean-up removes it.
    TapDeviceTracking::install(
        {[](const QString& device) { EngineConnection::instance().trackCreatedDevice(device); },
         [](const QString& device) { EngineConnection::instance().untrackCreatedDevice(device); }});
    // The host's exit clean-up stops an OpenVPN child that is still running.
    VpnServiceFactory::setChildTracking(
        {[](qint64 pid) { EngineConnection::instance().trackChildProcess(pid); },
         [](qint64 pid) { EngineConnection::instance().untrackChildProcess(pid); }});
    AppLogger::system(QStringLiteral("App startup"));
}

} // namespace velmo

extern "C" Q_DECL_EXPORT int velmo_app_main(const VelmoEngineApi* api, int argc,
                                            const char* const* argv)
{
    auto& connection = velmo::EngineConnection::instance();
    if (!connection.attach(api))
        return 1;
    // The host's application object catches what escapes event delivery and hands it here.
    connection.setEventErrorHandler([](const QString& context) {
        velmo::reportFrameworkError(std::current_exception(), context);
    });
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromUtf8(argv[index]));
    try {
        velmo::appMain(arguments);
    } catch (...) {
        velmo::reportFrameworkError(std::current_exception(),
                                    QStringLiteral("the application's entry"));
        return 1;
    }
    return 0;
}
