/*
 * Holds one switch run's target and ids, and tracks its seamless connect. A kickoff marks the run
 * in flight. When the connect task answers, a detached coroutine records whether a retry is needed
 * and then hands any thrown error to the caller's callback. The two exception types carry a reason
 * or a message, and their what() text is built once when they are constructed.
 */
#include "core/services/vpn/switching/server_switch_dependencies.h"

#include "core/utils/async_utils.h"

namespace velmo {

SwitchRunContext::SwitchRunContext(VpnServer runTarget, QString from, QString id)
    : target(std::move(runTarget)), fromServerId(std::move(from)), switchId(std::move(id))
{
}

void SwitchRunContext::beginSeamlessKickoff()
{
    kickoffStarted = true;
    inFlight = true;
    // A fresh kickoff drops any retry flag left by an earlier failed kickoff.
    needsRetry = false;
}

void SwitchRunContext::completeSeamlessKickoff(bool success, bool suppressed)
{
    inFlight = false;
    // A suppressed result leaves needsRetry false; only an unsuppressed failure sets it.
    if (!success && !suppressed)
        needsRetry = true;
}

void SwitchRunContext::trackSeamlessKickoff(QCoro::Task<SwitchConnectResult> pending,
                                            std::function<void(std::exception_ptr)> settled,
                                            std::shared_ptr<void> keepAlive)
{
    beginSeamlessKickoff();
    // The coroutine takes the context by shared pointer and holds keepAlive, so both outlive the
    // caller's references until the task answers.
    [](std::shared_ptr<SwitchRunContext> self, QCoro::Task<SwitchConnectResult> task,
       std::function<void(std::exception_ptr)> onSettled,
       std::shared_ptr<void> held) -> detail::DetachedCoroutine {
        bool success = false;
        bool suppressed = false;
        std::exception_ptr failure;
        try {
            const SwitchConnectResult result = co_await std::move(task);
            success = result.success;
            suppressed = result.suppressed;
        } catch (...) {
            failure = std::current_exception();
        }
        // The flags are updated before onSettled runs, so the callback already sees inFlight
        // false. A thrown error leaves success and suppressed false, so it also sets needsRetry.
        self->completeSeamlessKickoff(success, suppressed);
        if (onSettled)
            onSettled(failure);
        // keepAlive is dropped only after the callback has run.
        held.reset();
    }(shared_from_this(), std::move(pending), std::move(settled), std::move(keepAlive));
}

SwitchAbortedException::SwitchAbortedException(QString reason)
    : m_reason(std::move(reason)), m_what(toString().toStdString())
{
}

QString SwitchAbortedException::toString() const
{
    return QStringLiteral("SwitchAbortedException(%1)").arg(m_reason);
}

SwitchRefusedException::SwitchRefusedException(QString message)
    : m_message(std::move(message)), m_what(m_message.toStdString())
{
}

} // namespace velmo
