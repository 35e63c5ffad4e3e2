/*
 * Handles a termination signal by asking the running application, over a method channel, to run
 * its own exit, with a single-shot timer as the limit. The first signal is remembered and becomes
 * the code passed to the end-loop function. A second signal, a missing messenger, a refused
 * request or the timer running out each end the loop at once through endNow. A successful reply
 * only writes a diagnostic and leaves the timer running as the backstop.
 */
#include "host/orderly_exit.h"

#include "embedding/method_channel.h"
#include "host/host_diagnostics.h"

#include <QCoreApplication>
#include <QPointer>

namespace velmo {

OrderlyExit::OrderlyExit(std::function<BinaryMessenger*()> messenger,
                         std::function<void(int)> endLoop, OrderlyExitTimings timings)
    : m_messenger(std::move(messenger)), m_endLoop(std::move(endLoop))
{
    // Without an end-loop function, the application's event loop is ended directly.
    if (!m_endLoop)
        m_endLoop = [](int code) { QCoreApplication::exit(code); };
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    m_limit.setInterval(timings.applicationExit);
    connect(&m_limit, &QTimer::timeout, this,
            [this] { endNow(QStringLiteral("the application's exit ran out of time")); });
}

void OrderlyExit::request(int signalNumber)
{
    if (m_signal) {
        endNow(QStringLiteral("signal %1 during the application's exit").arg(signalNumber));
        return;
    }
    m_signal = signalNumber;
    BinaryMessenger* messenger = m_messenger ? m_messenger() : nullptr;
    if (!messenger) {
        endNow(QStringLiteral("signal %1 with no application running").arg(signalNumber));
        return;
    }
    // Started before the call so the reply callback can use isActive to tell whether the limit has
    // passed or endNow has already run.
    m_limit.start();
    MethodChannel(*messenger, QString::fromLatin1(kChannel))
        .invokeMethod(
            QString::fromLatin1(kExitMethod), {},
            [this, signalNumber, guard = QPointer<OrderlyExit>(this)](const MethodReply& reply) {
                // The QPointer goes null if this object is destroyed before the reply arrives; an
                // inactive timer means the loop is already ending.
                if (!guard || !m_limit.isActive())
                    return;
                if (reply.kind == MethodReply::Kind::Success) {
                    writeHostDiagnostic(QStringLiteral("signal %1: the application runs its exit")
                                            .arg(signalNumber));
                    return;
                }
                endNow(QStringLiteral("signal %1 and the application took no exit request")
                           .arg(signalNumber));
            });
}

void OrderlyExit::endNow(const QString& why)
{
    m_limit.stop();
    writeHostDiagnostic(QStringLiteral("ending at once: ") + why);
    // Always the first signal's number: after SIGTERM (15) and then SIGINT (2), the code is 15.
    m_endLoop(m_signal.value_or(0));
}

} // namespace velmo
