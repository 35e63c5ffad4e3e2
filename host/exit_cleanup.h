#pragma once

#include "embedding/owned_resource_tracker.h"

#include <QHash>

#include <chrono>

namespace velmo {

struct ExitCleanupTimings {
    // How long a stopped process has to end after SIGTERM before it is killed.
    std::chrono::milliseconds processGrace{1000};
    // How long deleting one network device may take.
    std::chrono::milliseconds deviceCommand{2000};
};

// The host's clean-up at exit: stops the child processes and deletes the network devices
// that the application reported as its own, and nothing else, so that a second instance that
// exits at once leaves the first one's tunnel alone. Runs once, on the main thread.
class ExitCleanup final : public OwnedResourceTracker {
public:
    explicit ExitCleanup(ExitCleanupTimings timings = {});
    ~ExitCleanup() override;

    // A process is held by a pidfd from the moment it is reported, so a number that the
    // system hands to another process later is never signalled. A device is held by name and
    // interface index, so a device of the same name made by someone else later is left alone.
    void trackChildProcess(std::int64_t pid) override;
    void untrackChildProcess(std::int64_t pid) override;
    void trackCreatedDevice(const QString& name) override;
    void untrackCreatedDevice(const QString& name) override;

    struct Outcome {
        int processesStopped = 0;
        int devicesDeleted = 0;
    };
    // The first run does the work; later runs do nothing.
    Outcome run();
    bool hasRun() const { return m_ran; }

private:
    bool stopProcess(int pidfd) const;
    bool deleteDevice(const QString& name, unsigned interfaceIndex) const;

    ExitCleanupTimings m_timings;
    QHash<std::int64_t, int> m_processes;
    QHash<QString, unsigned> m_devices;
    bool m_ran = false;
};

} // namespace velmo
