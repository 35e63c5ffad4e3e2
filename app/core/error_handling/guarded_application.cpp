/*
 * Keeps one replaceable process-wide handler for exceptions that escape Qt's event delivery, and
 * builds the text naming the event and its receiver. GuardedApplication::notify passes that text
 * to reportFrameworkError, which calls the current handler.
 */
#include "core/error_handling/guarded_application.h"

#include "core/utils/logging/app_logger.h"

#include <QMetaEnum>

namespace velmo {

namespace {

void defaultFrameworkHandler(std::exception_ptr error, const QString& context)
{
    AppLogger::error(QStringLiteral("Uncaught error in %1").arg(context),
                     QStringLiteral("framework"), describeException(error));
}

UncaughtErrorHandler& frameworkHandler()
{
    // Starts as the default, so failures reported before setFrameworkErrorHandler is called still
    // get an error line.
    static UncaughtErrorHandler current = defaultFrameworkHandler;
    return current;
}

} // namespace

void setFrameworkErrorHandler(UncaughtErrorHandler handler)
{
    // An empty handler restores the default instead of leaving nothing to call.
    frameworkHandler() =
        handler ? std::move(handler) : UncaughtErrorHandler(defaultFrameworkHandler);
}

void reportFrameworkError(std::exception_ptr error, const QString& context)
{
    try {
        frameworkHandler()(std::move(error), context);
    } catch (...) {
        // Nothing may leave the event delivery that called this.
    }
}

QString describeEventDelivery(const QMetaObject* receiverType, QEvent::Type eventType)
{
    // valueToKey returns null for an event type with no name, such as a custom type, so the type's
    // number is shown instead.
    const char* eventName = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
    return QStringLiteral("%1 event to %2")
        .arg(eventName ? QString::fromLatin1(eventName) : QString::number(int(eventType)),
             receiverType ? QString::fromLatin1(receiverType->className())
                          : QStringLiteral("no receiver"));
}

} // namespace velmo
