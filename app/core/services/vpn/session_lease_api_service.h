#pragma once

#include "core/models/session_start_intent.h"
#include "core/models/velmo_session_models.h"
#include "core/network/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AccountTokenSource;

struct SessionLeaseApiTimings {
    std::chrono::milliseconds startLimit = std::chrono::seconds(20);
    std::chrono::milliseconds usageLimit = std::chrono::seconds(15);
    std::chrono::milliseconds endLimit = std::chrono::seconds(15);
};

// The REST client of the service's session leases: start, usage and end, each on the signed-in
// account's bearer. Results, never exceptions: anything that keeps an answer from arriving is
// a "network_error" result with status 0.
class SessionLeaseApiService {
public:
    using Timings = SessionLeaseApiTimings;
    using ResolveDeviceId = std::function<QCoro::Task<QString>()>;

    // The process's account service and device identifier when left out.
    explicit SessionLeaseApiService(AccountTokenSource* account = nullptr,
                                    ResolveDeviceId deviceId = {},
                                    std::shared_ptr<HttpClient> client = nullptr,
                                    Timings timings = {});

    // A server id that is not above 0 is left out; the stable key is sent trimmed when not
    // empty. Without either nothing is sent: "validation_error", 422.
    QCoro::Task<VelmoSessionActionResult> start(std::optional<qint64> serverId, QString stableKey,
                                                SessionStartIntent intent);
    QCoro::Task<VelmoSessionActionResult> reportUsage(qint64 bytesDown, qint64 bytesUp,
                                                      qint64 leaseId, QString leaseToken);
    QCoro::Task<VelmoSessionActionResult> end(qint64 bytesDown, qint64 bytesUp, qint64 leaseId,
                                              QString leaseToken);

private:
    struct Call;
    QCoro::Task<VelmoSessionActionResult> post(Call call);
    QCoro::Task<VelmoSessionActionResult> leaseCall(QString verb, QString failure,
                                                    std::chrono::milliseconds limit,
                                                    qint64 bytesDown, qint64 bytesUp,
                                                    qint64 leaseId, QString leaseToken);

    AccountTokenSource& m_account;
    ResolveDeviceId m_deviceId;
    std::shared_ptr<HttpClient> m_client;
    Timings m_timings;
};

} // namespace velmo
