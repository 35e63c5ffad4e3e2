/*
 * A BaseManagedService double for lifecycle tests: each initialization and disposal bumps a
 * counter and appends "start <name>" or "stop <name>" to a journal the test owns, so one journal
 * can show the order across several services.
 */
#pragma once

#include "core/services/base_managed_service.h"
#include "core/utils/async_utils.h"

#include <QStringList>

#include <stdexcept>

namespace velmo::test {

// A managed service whose start and stop are scripted and recorded in a shared journal.
class FakeManagedService : public BaseManagedService {
public:
    // `held` runs until the test calls releaseStart(), then succeeds.
    enum class Start { succeed, fail, held };

    // `journal` is held by reference and must outlive the service.
    FakeManagedService(QString name, ServicePriority priority, TypeKey type, QStringList& journal,
                       std::vector<TypeKey> dependencies = {})
        : BaseManagedService(std::move(name), priority, type, std::move(dependencies)),
          m_journal(journal)
    {
    }

    Start start = Start::succeed;
    bool failDisposal = false;
    int startCount = 0;
    int stopCount = 0;

    void releaseStart() { m_startReleased.complete(); }

protected:
    QCoro::Task<void> performInitialization() override
    {
        // The count and journal entry come before the hold and the failure, so a held or failing
        // start still shows as attempted.
        ++startCount;
        m_journal << "start " + metadata()->name;
        if (start == Start::held)
            co_await m_startReleased.wait();
        // `start` is read again after the hold, so a held start that the test switches to `fail`
        // before releaseStart() throws once released.
        if (start == Start::fail)
            throw std::runtime_error("start failed");
    }

    QCoro::Task<void> performDisposal() override
    {
        // Disposal is counted and journalled even when it then throws.
        ++stopCount;
        m_journal << "stop " + metadata()->name;
        if (failDisposal)
            throw std::runtime_error("stop failed");
        co_return;
    }

private:
    QStringList& m_journal;
    Completer<void> m_startReleased;
};

} // namespace velmo::test
