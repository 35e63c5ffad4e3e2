/*
 * Wraps every event delivery in a try block. An escaping exception is described by event type and
 * receiver class and offered to the sink; when there is no sink or the sink declines, it goes to
 * standard error with the exception's message. In every case the delivery reports false.
 */
#include "host/host_application.h"

#include <QMetaEnum>

#include <cstdio>
#include <exception>

namespace velmo {

namespace {

QString describeDelivery(const QMetaObject* receiverType, QEvent::Type eventType)
{
    // valueToKey gives null for a value without an enum name; the number is shown then.
    const char* eventName = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
    return QStringLiteral("%1 event to %2")
        .arg(eventName ? QString::fromLatin1(eventName) : QString::number(int(eventType)),
             receiverType ? QString::fromLatin1(receiverType->className())
                          : QStringLiteral("no receiver"));
}

QString describeCurrentException()
{
    // Rethrows the exception being handled to read its message, so it may be called only inside a
    // catch block.
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

} // namespace

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

void HostApplication::setEventErrorSink(EventErrorSink sink)
{
    m_sink = std::move(sink);
}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    // Read before delivery: a handler may destroy the receiver and then throw.
    const QMetaObject* receiverType = receiver ? receiver->metaObject() : nullptr;
    const QEvent::Type eventType = event ? event->type() : QEvent::None;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString context = describeDelivery(receiverType, eventType);
        try {
            // A sink returning true has taken the error, so nothing is printed.
            if (m_sink && m_sink(context))
                return false;
            std::fprintf(stderr, "VelmoVPN: uncaught error in %s: %s\n",
                         context.toUtf8().constData(),
                         describeCurrentException().toUtf8().constData());
        } catch (...) {
            // Nothing may leave the event delivery that called this.
        }
        return false;
    }
}

} // namespace velmo
