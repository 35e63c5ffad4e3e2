#pragma once

#include "core/models/update_responses.h"
#include "core/network/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

class Clock;

struct DesktopUpdateApiTimings {
    std::chrono::milliseconds requestLimit = std::chrono::seconds(15);
};

// Asks the service whether a newer desktop release exists: the update check first, the update
// list when the check gives no answer. Both are plain GETs without the account's bearer.
// Network failures, time-outs and malformed bodies give no answer; a member of the wrong JSON
// kind fails with FormatError to the caller.
class DesktopUpdateApi {
public:
    using Timings = DesktopUpdateApiTimings;

    explicit DesktopUpdateApi(std::shared_ptr<HttpClient> client = nullptr,
                              const Clock* clock = nullptr, Timings timings = {});
    virtual ~DesktopUpdateApi() = default;
    static DesktopUpdateApi& instance();

    virtual QCoro::Task<std::optional<UpdateCheckResponse>> fetchUpdateCheck(QString current);

    // The web site's downloads page for this platform, for every missing download URL.
    static QString webDownloadsPage();

private:
    QCoro::Task<std::optional<UpdateCheckResponse>> fetchCheck(QString current);
    QCoro::Task<std::optional<UpdateCheckResponse>> fetchListFallback(QString current);

    std::shared_ptr<HttpClient> m_client;
    const Clock& m_clock;
    Timings m_timings;
};

} // namespace velmo
