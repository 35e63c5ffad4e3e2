#pragma once

#include "core/services/service_metadata.h"

#include <QCoroTask>

#include <memory>

namespace velmo {

// A service with a start, a stop and a health check, run by the lifecycle manager.
class ManagedService {
public:
    virtual ~ManagedService() = default;

    // The record the manager reads and writes. A service may hand out a new record on
    // every read; the manager's writes then do not persist.
    virtual std::shared_ptr<ServiceMetadata> metadata() = 0;
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> dispose() = 0;
    virtual QCoro::Task<ServiceHealth> checkHealth() = 0;
};

} // namespace velmo
