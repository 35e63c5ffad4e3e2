/*
 * Shares one running preflight among concurrent callers through a Completer kept in m_inFlight.
 */
#include "core/services/home/connect_preflight.h"

namespace velmo {

QCoro::Task<ConnectPreflightResult> ConnectPreflightCoordinator::run(Preflight task)
{
    // A joiner gets the starter's result with joinedInFlight set, or the same exception rethrown.
    if (m_inFlight) {
        const auto running = m_inFlight;
        ConnectPreflightResult joined = co_await running->wait();
        joined.joinedInFlight = true;
        co_return joined;
    }
    const auto mine = std::make_shared<Completer<ConnectPreflightResult>>();
    m_inFlight = mine;
    std::exception_ptr failure;
    ConnectPreflightResult result;
    try {
        result = co_await task();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before completing, so a caller that arrives after the checks end starts fresh ones.
    if (m_inFlight == mine)
        m_inFlight.reset();
    if (failure) {
        mine->fail(failure);
        std::rethrow_exception(failure);
    }
    mine->complete(result);
    co_return result;
}

} // namespace velmo
