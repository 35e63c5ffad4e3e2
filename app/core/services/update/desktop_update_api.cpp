/*
 * Asks the service for the newest desktop release over plain GETs and turns the answer into an
 * UpdateCheckResponse. fetchUpdateCheck tries the dedicated check endpoint first and, only when
 * that yields nothing, the release list, whose latest entry checkFromListEntry maps into the same
 * response shape. Transport errors, non-200 statuses and bodies that are not JSON objects are
 * logged under the app_update category and give an empty optional. The model parsers run outside
 * the try blocks, so their exceptions reach the caller. The HTTP client and clock are injected or
 * fall back to the process ones.
 */
#include "core/services/update/desktop_update_api.h"

#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/utils/application_scope.h"
#include "core/utils/client_platform.h"
#include "core/utils/clock.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("app_update");

// Sets only the URL and the time limit; method and headers keep HttpRequest's defaults.
HttpRequest plainGet(const QString& path, const ServiceEndpoints::QueryItems& query,
                     std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.url = ServiceEndpoints::apiUrl(path, query);
    request.timeLimit = limit;
    return request;
}

QString platformText()
{
    return QString::fromLatin1(kClientPlatform);
}

// Maps a list entry onto the check response shape so both paths return the same type;
// updateAvailable comes from the entry's own comparison against the running version.
UpdateCheckResponse checkFromListEntry(const UpdateInfo& latest, const QString& current)
{
    UpdateCheckResponse response;
    response.updateAvailable = latest.isNewerThan(current);
    response.latestVersion = latest.version;
    response.currentVersion = current;
    response.title = latest.title;
    response.description = latest.description;
    // An entry without a download URL points at the web downloads page instead.
    response.downloadUrl =
        latest.downloadUrl.isEmpty() ? DesktopUpdateApi::webDownloadsPage() : latest.downloadUrl;
    response.fileSize = latest.fileSize;
    response.formattedFileSize = latest.formattedFileSize;
    response.releaseDate = latest.releaseDate;
    response.isMandatory = latest.isMandatory;
    response.minimumSystemVersion = latest.minimumSystemVersion;
    response.changelog = latest.changelog;
    response.platform = platformText();
    // fileHash is used when it holds a value; otherwise sha256Hash is taken as it is.
    response.fileHash = latest.fileHash ? latest.fileHash : latest.sha256Hash;
    return response;
}

} // namespace

// A null client creates a fresh HttpClient and a null clock uses the system clock; the clock is
// kept by reference, so an injected one must outlive this object.
DesktopUpdateApi::DesktopUpdateApi(std::shared_ptr<HttpClient> client, const Clock* clock,
                                   Timings timings)
    : m_client(client ? std::move(client) : HttpClient::create()),
      m_clock(clock ? *clock : Clock::system()), m_timings(timings)
{
}

DesktopUpdateApi& DesktopUpdateApi::instance()
{
    return ApplicationScope::single<DesktopUpdateApi>(
        [] { return std::make_unique<DesktopUpdateApi>(); });
}

QString DesktopUpdateApi::webDownloadsPage()
{
    // Yields "<web origin>/downloads?platform=<client platform>".
    return ServiceEndpoints::webOrigin() + QStringLiteral("/downloads?platform=") + platformText();
}

QCoro::Task<std::optional<UpdateCheckResponse>> DesktopUpdateApi::fetchUpdateCheck(QString current)
{
    // Any response from the check, even one saying no update exists, ends the search; only an
    // empty result falls through to the list.
    std::optional<UpdateCheckResponse> checked = co_await fetchCheck(current);
    if (checked)
        co_return checked;
    std::optional<UpdateCheckResponse> listed = co_await fetchListFallback(current);
    co_return listed;
}

QCoro::Task<std::optional<UpdateCheckResponse>> DesktopUpdateApi::fetchCheck(QString current)
{
    nlohmann::json body;
    try {
        HttpRequest request = plainGet(QStringLiteral("/updates/check"),
                                       {{QStringLiteral("platform"), platformText()},
                                        {QStringLiteral("current_version"), current}},
                                       m_timings.requestLimit);
        const HttpResponse response = co_await m_client->send(std::move(request));
        // Any status other than exactly 200, including other 2xx codes, counts as no answer and is
        // logged.
        if (response.statusCode != 200) {
            AppLogger::info(QStringLiteral("Desktop update check HTTP %1").arg(response.statusCode),
                            kCategory);
            co_return std::nullopt;
        }
        // The parse runs inside the try, so a body that parseBoundedJson rejects is caught and
        // reported as no answer.
        body = parseBoundedJson(response.body);
    } catch (...) {
        AppLogger::info(QStringLiteral("Desktop update check failed: ") +
                            describeException(std::current_exception()),
                        kCategory);
        co_return std::nullopt;
    }
    // Valid JSON that is not an object, such as an array or a string, also means no answer.
    if (!body.is_object())
        co_return std::nullopt;
    // fromJson runs outside the try, so its failures propagate to the caller instead of being
    // logged.
    co_return UpdateCheckResponse::fromJson(body);
}

QCoro::Task<std::optional<UpdateCheckResponse>> DesktopUpdateApi::fetchListFallback(QString current)
{
    nlohmann::json body;
    try {
        HttpRequest request =
            plainGet(QStringLiteral("/updates"), {{QStringLiteral("platform"), platformText()}},
                     m_timings.requestLimit);
        const HttpResponse response = co_await m_client->send(std::move(request));
        // Unlike the check, a non-200 status here is not logged.
        if (response.statusCode != 200)
            co_return std::nullopt;
        body = parseBoundedJson(response.body);
    } catch (...) {
        AppLogger::info(QStringLiteral("Desktop update list fallback failed: ") +
                            describeException(std::current_exception()),
                        kCategory);
        co_return std::nullopt;
    }
    if (!body.is_object())
        co_return std::nullopt;
    // The clock's current time goes into the parse; latestUpdate then picks one entry, or none.
    const std::optional<UpdateInfo> latest =
        UpdateListResponse::fromJson(body, m_clock.now()).latestUpdate();
    // An entry without a version cannot be compared, so it gives no answer rather than a response
    // with an empty latestVersion.
    if (!latest || latest->version.isEmpty())
        co_return std::nullopt;
    co_return checkFromListEntry(*latest, current);
}

} // namespace velmo
