#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"

#include <QCoroTask>

namespace velmo {

class TapAdapterService;

// One automatic recovery of the tunnel device over a service of its own.
class TapAdapterCoordinator {
public:
    explicit TapAdapterCoordinator(TapAdapterService& tapService);

    QCoro::Task<void> initialize();
    QCoro::Task<TapRecoveryResult> recoverTapAdapter();

private:
    QCoro::Task<TapRecoveryResult> recover();

    TapAdapterService& m_tapService;
    bool m_isInitialized = false;
};

} // namespace velmo
