// A stand-in application library for the tests of the embedding and the host program. It
// starts the way the real one does, through the C entry, and tells the host what it saw over
// a method channel; command-line switches make it fail, start a child process, print, or take
// the host's exit requests.
#include "embedding/embedder_api.h"
#include "embedding/engine_connection.h"
#include "embedding/method_channel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

constexpr char kLifecycleChannel[] = "test.app/lifecycle";
constexpr char kExitChannel[] = "com.velmovpn.app.desktop/exit";

void startChild(velmo::EngineConnection& connection)
{
    auto* child = new QProcess(qApp);
    child->start(QStringLiteral("sleep"), {QStringLiteral("300")});
    if (!child->waitForStarted())
        return;
    connection.trackChildProcess(child->processId());
    std::printf("test app child %lld\n", static_cast<long long>(child->processId()));
    std::fflush(stdout);
}

// Takes the host's exit requests as the real application does; with `close`, ends like its
// Exit, by closing the window.
void takeExitRequests(velmo::EngineConnection& connection, bool close)
{
    static velmo::MethodChannel exitRequests(connection, QString::fromLatin1(kExitChannel));
    exitRequests.setMethodCallHandler(
        [close](const velmo::MethodCall& call, velmo::MethodResult result) {
            result.success();
            std::printf("test app exit requested: %s\n", call.method.toUtf8().constData());
            std::fflush(stdout);
            QWidget* view = velmo::EngineConnection::instance().view();
            if (close && view)
                QMetaObject::invokeMethod(
                    view->window(), [window = view->window()] { window->close(); },
                    Qt::QueuedConnection);
        });
}

} // namespace

extern "C" Q_DECL_EXPORT int velmo_app_main(const VelmoEngineApi* api, int argc,
                                            const char* const* argv)
{
    auto& connection = velmo::EngineConnection::instance();
    if (!connection.attach(api))
        return 2;
    connection.setEventErrorHandler([](const QString& context) {
        std::printf("test app event error: %s\n", context.toUtf8().constData());
        std::fflush(stdout);
    });

    velmo::EncodableList arguments;
    for (int index = 0; index < argc; ++index) {
        const QString argument = QString::fromUtf8(argv[index]);
        if (argument == QLatin1String("--fail"))
            return 3;
        if (argument == QLatin1String("--start-child"))
            startChild(connection);
        if (argument == QLatin1String("--exit-on-request"))
            takeExitRequests(connection, true);
        if (argument == QLatin1String("--hold-exit-request"))
            takeExitRequests(connection, false);
        if (argument == QLatin1String("--throw-from-timer"))
            QTimer::singleShot(0, [] { throw std::runtime_error("thrown from a timer"); });
        arguments.push_back(argument);
    }

    auto* label = new QLabel(QStringLiteral("test app"), connection.view());
    label->show();

    static velmo::MethodChannel lifecycle(connection, QString::fromLatin1(kLifecycleChannel));
    lifecycle.invokeMethod(QStringLiteral("started"), arguments, nullptr);
    return 0;
}
