/*
 * Disposes the service, then waits for the engine, each within the hang limit; a timeout becomes a
 * test failure instead of a throw.
 */
#include "support/service_disposal.h"

#include "support/run_task.h"

namespace velmo::test {

// Catching only the time-limit exception keeps a hang from being thrown out of the destructor; the
// service is disposed before the engine is waited on.
ServiceDisposal::~ServiceDisposal()
{
    try {
        runTask(m_service.dispose(), kHangLimit);
        runTask(m_engine.disposeAndWait(), kHangLimit);
    } catch (const TestTimeLimitExceeded&) {
        ADD_FAILURE() << "the engine's work did not end";
    }
}

} // namespace velmo::test
