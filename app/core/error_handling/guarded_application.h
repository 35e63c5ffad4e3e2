#pragma once

#include "core/utils/uncaught_errors.h"

#include <QEvent>
#include <QObject>

#include <exception>

namespace velmo {

// The process-wide handler for exceptions thrown out of Qt's event delivery: slots, timers
// and event handlers. The default writes an error line.
void setFrameworkErrorHandler(UncaughtErrorHandler handler);
void reportFrameworkError(std::exception_ptr error, const QString& context);

// Where an event was going, for the report of a failure in its delivery.
QString describeEventDelivery(const QMetaObject* receiverType, QEvent::Type eventType);

// A Qt application that catches what an event handler throws and reports it, instead of
// letting it unwind through Qt's dispatch, which would end the process. The host program
// creates its application as GuardedApplication<QApplication>.
template <typename Application>
class GuardedApplication : public Application {
public:
    using Application::Application;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Read before delivery: a handler may destroy the receiver and then throw.
        const QMetaObject* receiverType = receiver ? receiver->metaObject() : nullptr;
        const QEvent::Type eventType = event ? event->type() : QEvent::None;
        try {
            return Application::notify(receiver, event);
        } catch (...) {
            reportFrameworkError(std::current_exception(),
                                 describeEventDelivery(receiverType, eventType));
            return false;
        }
    }
};

} // namespace velmo
