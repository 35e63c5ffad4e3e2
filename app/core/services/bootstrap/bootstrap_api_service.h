#pragma once

#include "core/models/velmo_bootstrap_models.h"
#include "core/network/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AccountTokenSource;

struct BootstrapApiTimings {
    std::chrono::milliseconds requestLimit = std::chrono::seconds(12);
};

// Fetches the service's bootstrap document for the running version. Every failure is a
// warning and no document, never an exception.
class BootstrapApiService {
public:
    using Timings = BootstrapApiTimings;
    using VersionSource = std::function<QString()>;

    // The process's account service, a new HTTP client and the program's version when left out.
    explicit BootstrapApiService(AccountTokenSource* account = nullptr,
                                 std::shared_ptr<HttpClient> client = nullptr,
                                 VersionSource version = {}, Timings timings = {});
    virtual ~BootstrapApiService() = default;

    virtual QCoro::Task<std::optional<VelmoBootstrapResult>> fetchBootstrap();

private:
    AccountTokenSource* m_account;
    std::shared_ptr<HttpClient> m_client;
    VersionSource m_version;
    Timings m_timings;
};

} // namespace velmo
