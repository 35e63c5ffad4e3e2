#pragma once

#include <QApplication>

#include <functional>

namespace velmo {

// The host's Qt application. An exception that escapes the delivery of an event, which would
// otherwise end the process inside Qt, is caught and handed to the sink (the application's
// error handling); without a sink, or when the sink takes none, a line on standard error says
// what was lost.
class HostApplication final : public QApplication {
public:
    // Returns true when it took the exception being handled.
    using EventErrorSink = std::function<bool(const QString& context)>;

    HostApplication(int& argc, char** argv);

    void setEventErrorSink(EventErrorSink sink);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    EventErrorSink m_sink;
};

} // namespace velmo
