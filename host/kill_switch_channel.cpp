/*
 * Receives kill-switch method calls on the main thread, checks them, and queues each as a job for
 * one worker thread that runs the jobs in arrival order. Calls that ignore their argument go
 * straight to a fixed table of work. apply and prepareReconnect first read their option map and
 * are refused with invalid_args when the map is missing or an option fails the allow-list. Each
 * call's result waits in m_running under a number; the worker posts its reply back to this
 * object's thread, where finish looks the number up and answers. The queue, its mutex and
 * m_stopping are the only state both threads touch.
 */
#include "host/kill_switch_channel.h"

#include "host/kill_switch_arguments.h"
#include "host/kill_switch_operations.h"

#include <QHash>

#include <pthread.h>

namespace velmo {

namespace {

using Work = std::function<MethodReply(KillSwitchOperations& operations)>;

// Turns a query member into work whose reply is just the boolean it returns.
Work answerWith(bool (KillSwitchOperations::*query)())
{
    return [query](KillSwitchOperations& operations) {
        return MethodReply::success((operations.*query)());
    };
}

// Turns an operation that logs and returns an exit code into work that replies with the exitCode
// and output map; each call starts with an empty log.
Work answerWith(int (KillSwitchOperations::*operation)(std::string* log))
{
    return [operation](KillSwitchOperations& operations) {
        std::string log;
        const int exitCode = (operations.*operation)(&log);
        return MethodReply::success(makeKillSwitchResult(exitCode, log));
    };
}

// The methods whose argument is ignored.
const QHash<QString, Work>& methodsWithoutArguments()
{
    // A function-local static, built once on first use. Lookups are by exact name, so an unknown
    // name yields an empty Work.
    static const QHash<QString, Work> methods = {
        {QStringLiteral("isElevated"), answerWith(&KillSwitchOperations::isRunningAsAdmin)},
        {QStringLiteral("queryActive"), answerWith(&KillSwitchOperations::queryActive)},
        {QStringLiteral("queryStrictBlockActive"),
         answerWith(&KillSwitchOperations::queryStrictBlockActive)},
        {QStringLiteral("applyImmediateBlock"),
         [](KillSwitchOperations& operations) {
             std::string log;
             // Exit code 0 exactly when the block was verified.
             const bool blocked = operations.applyImmediateBlock(&log);
             return MethodReply::success(makeKillSwitchResult(blocked ? 0 : 1, log));
         }},
        {QStringLiteral("prepareStrictDisconnect"),
         answerWith(&KillSwitchOperations::prepareStrictDisconnect)},
        {QStringLiteral("disable"), answerWith(&KillSwitchOperations::disable)},
    };
    return methods;
}

} // namespace

// m_worker is the last member declared, so the queue, mutex and flag it reads are constructed
// before its thread starts.
KillSwitchChannel::KillSwitchChannel(BinaryMessenger& messenger,
                                     std::shared_ptr<KillSwitchOperations> operations)
    : m_channel(messenger, QString::fromLatin1(kName)), m_operations(std::move(operations)),
      m_worker([this] { workOffQueue(); })
{
    ::pthread_setname_np(m_worker.native_handle(), "kill switch");
    // The handler is installed only after the worker exists, so every accepted call can be queued
    // at once.
    m_channel.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handleCall(call, result); });
}

KillSwitchChannel::~KillSwitchChannel()
{
    // Unhooks the handler first, so no new call can be queued while the worker stops.
    m_channel.setMethodCallHandler(nullptr);
    {
        const std::lock_guard lock(m_queueMutex);
        m_stopping = true;
        // Jobs not yet started are dropped. The worker checks m_stopping only between jobs, so a
        // running job finishes before join returns.
        m_queue.clear();
    }
    m_queueChanged.notify_one();
    m_worker.join();
}

void KillSwitchChannel::workOffQueue()
{
    std::unique_lock lock(m_queueMutex);
    while (true) {
        // The predicate covers spurious wake-ups and a notify sent before this wait began;
        // m_stopping is tested before the queue, so stopping wins over pending jobs.
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while the job runs, so the main thread can keep queueing.
        lock.unlock();
        job();
        lock.lock();
    }
}

void KillSwitchChannel::handleCall(const MethodCall& call, MethodResult result)
{
    const QString& method = call.method;
    // A name missing from the table gives an empty std::function, which tests false and falls
    // through.
    if (const Work work = methodsWithoutArguments().value(method)) {
        runOnWorker(work, result);
        return;
    }
    const bool apply = method == QLatin1String("apply");
    if (!apply && method != QLatin1String("prepareReconnect")) {
        result.notImplemented();
        return;
    }
    // get yields null when the argument is not a map, for example when no argument was sent.
    const auto* arguments = call.arguments.get<EncodableMap>();
    if (!arguments) {
        result.error(QStringLiteral("invalid_args"),
                     QStringLiteral("Expected map arguments for %1").arg(method));
        return;
    }
    killswitch::KillSwitchOptions options = readKillSwitchOptions(*arguments);
    // The firewall runs with full rights: what it is given passes an allow-list first.
    if (const auto refused = refusedKillSwitchOption(options)) {
        result.error(
            QStringLiteral("invalid_args"),
            QStringLiteral("Invalid %1 for %2").arg(QString::fromStdString(*refused), method));
        return;
    }
    runOnWorker(
        [apply, options = std::move(options)](KillSwitchOperations& operations) {
            std::string log;
            const int exitCode = apply ? operations.apply(options, &log)
                                       : operations.prepareReconnect(options, &log);
            return MethodReply::success(makeKillSwitchResult(exitCode, log));
        },
        result);
}

void KillSwitchChannel::runOnWorker(Work work, MethodResult result)
{
    // Numbers start at 1 and only grow, and only on the main thread, so each waiting result has
    // its own key.
    const quint64 callId = m_nextCallId++;
    m_running.emplace(callId, std::move(result));
    // The worker gets only copies: the operations, the work and the call's number. The
    // result stays on this thread.
    {
        const std::lock_guard lock(m_queueMutex);
        // The captured shared_ptr keeps a reference to the operations for as long as the job
        // exists.
        m_queue.push_back([this, operations = m_operations, work = std::move(work), callId] {
            MethodReply reply = work(*operations);
            // A queued call on this object: finish runs later on this object's thread, not on the
            // worker.
            QMetaObject::invokeMethod(
                this, [this, callId, reply = std::move(reply)] { finish(callId, reply); },
                Qt::QueuedConnection);
        });
    }
    m_queueChanged.notify_one();
}

void KillSwitchChannel::finish(quint64 callId, const MethodReply& reply)
{
    // An unknown number means that call is no longer waiting, and nothing is sent.
    const auto running = m_running.find(callId);
    if (running == m_running.end())
        return;
    // The result is copied out and its entry erased before answering, so m_running never holds a
    // call that is being answered.
    MethodResult result = running->second;
    m_running.erase(running);
    result.answer(reply);
}

} // namespace velmo
