#pragma once

#include <QString>

#include <cstdint>

namespace velmo {

// Where the engine records the child processes and network devices that the application
// made, so that the host's exit clean-up touches those and nothing else.
class OwnedResourceTracker {
public:
    virtual ~OwnedResourceTracker() = default;

    virtual void trackChildProcess(std::int64_t pid) = 0;
    virtual void untrackChildProcess(std::int64_t pid) = 0;
    virtual void trackCreatedDevice(const QString& name) = 0;
    virtual void untrackCreatedDevice(const QString& name) = 0;
};

} // namespace velmo
