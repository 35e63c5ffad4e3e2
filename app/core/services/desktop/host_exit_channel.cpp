#include "core/services/desktop/host_exit_channel.h"

#include "core/utils/uncaught_errors.h"

#include <QCoreApplication>

namespace velmo {

HostExitChannel::HostExitChannel(BinaryMessenger& messenger, std::function<void()> exit)
    : m_channel(messenger, QString::fromLatin1(kName))
{
    m_channel.setMethodCallHandler(
        [exit = std::move(exit)](const MethodCall& call, MethodResult result) {
            if (call.method != QLatin1String(kExitMethod)) {
                result.notImplemented();
                return;
            }
            result.success();
            // From the loop: the Exit ends by closing the window, and the engine that is
            // delivering this call goes with it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [exit] { invokeGuarded(QStringLiteral("host exit request"), exit); },
                Qt::QueuedConnection);
        });
}

HostExitChannel::~HostExitChannel()
{
    m_channel.setMethodCallHandler(nullptr);
}

} // namespace velmo
