#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace velmo {

// Turns termination signals into a Qt signal on the main thread's event loop. The C handler
// only writes the signal number into a pipe; everything else happens from the loop. Signals
// that arrive before the loop runs wait in the pipe.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers at once; call before anything else of the program starts.
    explicit TerminationSignals(std::initializer_list<int> signalNumbers);
    ~TerminationSignals() override;

    // Starts delivering; needs the application object.
    void listen();

signals:
    void received(int signalNumber);

private:
    void drain();

    std::vector<int> m_signals;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmo
