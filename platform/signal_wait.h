#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>

namespace velmo {

namespace detail {

// Resumes its coroutine once: on the signal, when the sender is destroyed, or when the limit
// passed. A timed QCoro signal wait queues the signal's delivery to the awaiter itself, so a
// signal that comes just after the time-out reaches an awaiter that is gone and the program
// jumps into freed memory. Here the connections and the queued resumption all belong to
// `m_guard`, which dies with the awaiter, and with it whatever was still queued.
template <typename T, typename Signal>
class SignalWithin {
public:
    SignalWithin(T* sender, Signal signal, std::chrono::milliseconds limit)
        : m_sender(sender), m_signal(signal), m_limit(limit)
    {
    }
    // Moved only before the wait starts (the compiler may move the awaiter into the frame);
    // from then on the connections hold `this`.
    SignalWithin(SignalWithin&& other) noexcept
        : m_sender(other.m_sender), m_signal(other.m_signal), m_limit(other.m_limit)
    {
    }
    SignalWithin(const SignalWithin&) = delete;
    SignalWithin& operator=(const SignalWithin&) = delete;
    SignalWithin& operator=(SignalWithin&&) = delete;

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        QObject::connect(m_sender.data(), m_signal, &m_guard, [this](auto&&...) { finish(true); });
        QObject::connect(m_sender.data(), &QObject::destroyed, &m_guard, [this] { finish(false); });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_guard, [this] { finish(false); });
        m_timer.start(m_limit);
    }

    bool await_resume() const noexcept { return m_came; }

private:
    void finish(bool came)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_came = came;
        m_timer.stop();
        if (m_sender)
            QObject::disconnect(m_sender.data(), nullptr, &m_guard, nullptr);
        // From the event loop, not inside the sender's emission: the waiting code may well
        // destroy the sender.
        QMetaObject::invokeMethod(
            &m_guard, [waiting = m_waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    QPointer<T> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_limit;
    QObject m_guard;
    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
    bool m_finished = false;
    bool m_came = false;
};

} // namespace detail

// Waits for `signal` of `sender` at most `limit`: true when the signal came. False at once when
// the sender is already gone, and when it is destroyed during the wait.
template <typename T, typename Signal>
QCoro::Task<bool> signalWithin(T* sender, Signal signal, std::chrono::milliseconds limit)
{
    co_return co_await detail::SignalWithin<T, Signal>(sender, signal, limit);
}

} // namespace velmo
