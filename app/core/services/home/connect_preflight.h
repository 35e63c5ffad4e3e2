#pragma once

#include "core/utils/async_utils.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmo {

// What the checks before a connect decided. All flags false: show the authentication failure.
struct ConnectPreflightResult {
    // The connect may proceed.
    bool ready = false;
    // Another caller started the checks; this one only waited for them.
    bool joinedInFlight = false;
    // No connectable server is selected.
    bool invalidSelection = false;
    // The user was sent to sign in; nothing to show.
    bool cancelled = false;

    static ConnectPreflightResult readyResult() { return {.ready = true}; }
    static ConnectPreflightResult authFailure() { return {}; }
    static ConnectPreflightResult invalidSelectionResult() { return {.invalidSelection = true}; }
    static ConnectPreflightResult cancelledResult() { return {.cancelled = true}; }

    friend bool operator==(const ConnectPreflightResult&, const ConnectPreflightResult&) = default;
};

// Runs the checks once for all callers that ask while they run: the first starts them, the
// others wait for the same outcome.
class ConnectPreflightCoordinator {
public:
    using Preflight = std::function<QCoro::Task<ConnectPreflightResult>()>;

    QCoro::Task<ConnectPreflightResult> run(Preflight task);
    bool isInFlight() const { return m_inFlight != nullptr; }

private:
    std::shared_ptr<Completer<ConnectPreflightResult>> m_inFlight;
};

} // namespace velmo
