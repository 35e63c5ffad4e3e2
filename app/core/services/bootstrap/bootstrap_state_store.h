#pragma once

#include "core/models/velmo_bootstrap_models.h"
#include "core/state/change_notifier.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmo {

class BootstrapApiService;

// The bootstrap document of this process run; nothing is kept between runs, so until the
// first load succeeds every reader sees the defaults: no maintenance, no forced update.
class BootstrapStateStore : public ChangeNotifier {
public:
    // The process's account service and a new HTTP client when left out.
    explicit BootstrapStateStore(std::shared_ptr<BootstrapApiService> api = nullptr);
    static BootstrapStateStore& instance();

    const std::optional<VelmoBootstrapResult>& result() const { return m_result; }
    bool isLoading() const { return m_loading; }
    bool mustForceUpdate() const;
    bool isMaintenance() const;

    // One load at a time: a caller arriving during a load gets the result as it was before it.
    QCoro::Task<std::optional<VelmoBootstrapResult>> refreshOnColdStart();

private:
    std::shared_ptr<BootstrapApiService> m_api;
    std::optional<VelmoBootstrapResult> m_result;
    bool m_loading = false;
};

} // namespace velmo
