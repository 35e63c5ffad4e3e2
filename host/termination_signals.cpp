/*
 * Routes chosen POSIX signals through a self-pipe. The handler writes one byte per signal into a
 * non-blocking pipe. A socket notifier on the read end, created by listen, emits received for each
 * byte from the event loop. The pipe ends are file-level globals because the C handler cannot
 * reach an object.
 */
#include "host/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmo {

namespace {

int writeEnd = -1;
int readEnd = -1;

void onSignal(int signalNumber)
{
    // errno is saved and restored so the write cannot change what the interrupted code sees in it.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking, so with a full pipe the byte is lost rather than the handler
    // blocking.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> signalNumbers)
    : m_signals(signalNumbers)
{
    int ends[2];
    // On failure no handler is installed and listen does nothing, so the signals keep their
    // default action.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : m_signals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default actions are restored before the pipe closes, so a late signal never writes to a
    // closed descriptor.
    for (const int signalNumber : m_signals)
        std::signal(signalNumber, SIG_DFL);
    m_notifier.reset();
    if (readEnd >= 0) {
        ::close(readEnd);
        ::close(writeEnd);
        readEnd = writeEnd = -1;
    }
}

void TerminationSignals::listen()
{
    if (readEnd < 0 || m_notifier)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

void TerminationSignals::drain()
{
    unsigned char numbers[16];
    // Reads at most 16 bytes per activation; any bytes left keep the read end readable, so the
    // notifier fires again.
    const ssize_t count = ::read(readEnd, numbers, sizeof numbers);
    for (ssize_t index = 0; index < count; ++index)
        emit received(numbers[index]);
}

} // namespace velmo
