/*
 * Holds UnifiedLockService operations open during a test. Each hold() runs an operation whose body
 * waits on its own Gate. The destructor opens every gate and drains events, so those operations
 * finish before the holder is gone.
 */
#pragma once

#include "core/managers/gated_tasks.h"
#include "core/managers/unified_lock_service.h"
#include "support/run_task.h"

#include <memory>
#include <vector>

namespace velmo::test {

// Holds named operation locks until the test ends.
class VpnLockHolder {
public:
    explicit VpnLockHolder(UnifiedLockService& locks) : m_locks(locks) {}
    VpnLockHolder(const VpnLockHolder&) = delete;
    VpnLockHolder& operator=(const VpnLockHolder&) = delete;
    ~VpnLockHolder()
    {
        for (auto& gate : m_gates)
            gate->open();
        drainEvents();
    }

    void hold(const QString& operationId)
    {
        // unique_ptr keeps each Gate at a fixed address, so the reference the lambda captures
        // stays valid as the vector grows.
        m_gates.push_back(std::make_unique<Gate>());
        Gate& gate = *m_gates.back();
        m_holders.push_back(launch(m_locks.executeOperation<void>(
            operationId, [&gate]() -> QCoro::Task<void> { co_await gate.wait(); }, true)));
    }

private:
    UnifiedLockService& m_locks;
    std::vector<std::unique_ptr<Gate>> m_gates;
    std::vector<Completer<void>> m_holders;
};

} // namespace velmo::test
