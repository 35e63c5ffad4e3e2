/*
 * Turns the update service's check and list answers into value structs and back into JSON.
 * fromJson reads each key through JsonFields helpers and leaves an absent optional field as none.
 * toJson writes the fixed keys every time and writes each optional key only when it holds a value,
 * in a fixed order. toUpdateInfo fills every gap of a check answer with a default, so callers get
 * a complete UpdateInfo, and it refuses when updateAvailable is false. The list answer hands each
 * element to UpdateInfo::fromJson and passes `now` through to it.
 */
#include "core/models/update_responses.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/utils/client_platform.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Both answers use this. When the key is missing, the platform falls back to kClientPlatform, so
// an answer without it reports the client's own platform.
QString platformOf(const nlohmann::json& json)
{
    return JsonFields::text(json, "platform").value_or(QString::fromLatin1(kClientPlatform));
}

} // namespace

UpdateCheckResponse UpdateCheckResponse::fromJson(const nlohmann::json& json)
{
    // Checked before any field is read.
    JsonFields::requireObject(json, "the update check");
    UpdateCheckResponse response;
    // These three fields take defaults instead of staying none. A missing flag reads as no update,
    // so toUpdateInfo would then refuse the answer.
    response.updateAvailable = JsonFields::boolean(json, "update_available").value_or(false);
    response.latestVersion = JsonFields::text(json, "latest_version").value_or(QString());
    response.currentVersion = JsonFields::text(json, "current_version").value_or(QString());
    response.title = JsonFields::text(json, "title");
    response.description = JsonFields::text(json, "description");
    response.downloadUrl = JsonFields::text(json, "download_url");
    response.fileSize = JsonFields::integer(json, "file_size");
    response.formattedFileSize = JsonFields::text(json, "formatted_file_size");
    response.releaseDate = releaseDateOf(json);
    response.isMandatory = JsonFields::boolean(json, "is_mandatory");
    response.minimumSystemVersion = JsonFields::text(json, "minimum_system_version");
    response.changelog = changelogOf(json);
    response.platform = platformOf(json);
    response.fileHash = JsonFields::text(json, "file_hash");
    response.message = JsonFields::text(json, "message");
    return response;
}

nlohmann::ordered_json UpdateCheckResponse::toJson() const
{
    nlohmann::ordered_json json;
    // The four non-optional members are always written, even as empty text.
    json["update_available"] = updateAvailable;
    json["latest_version"] = latestVersion.toStdString();
    json["current_version"] = currentVersion.toStdString();
    json["platform"] = platform.toStdString();
    // Skips none values, so an absent optional key stays absent instead of becoming JSON null.
    const auto putText = [&json](const char* key, const std::optional<QString>& text) {
        if (text)
            json[key] = text->toStdString();
    };
    putText("title", title);
    putText("description", description);
    putText("download_url", downloadUrl);
    if (fileSize)
        json["file_size"] = *fileSize;
    putText("formatted_file_size", formattedFileSize);
    // Written in ISO 8601 form with milliseconds.
    if (releaseDate)
        json["release_date"] = releaseDate->toString(Qt::ISODateWithMs).toStdString();
    if (isMandatory)
        json["is_mandatory"] = *isMandatory;
    putText("minimum_system_version", minimumSystemVersion);
    // Each line becomes an object with one "item" key, e.g. ["Fix crash"] gives [{"item":"Fix
    // crash"}]. An empty list leaves out the key entirely.
    if (!changelog.isEmpty()) {
        auto lines = nlohmann::ordered_json::array();
        for (const QString& line : changelog)
            lines.push_back({{"item", line.toStdString()}});
        json["changelog"] = std::move(lines);
    }
    putText("file_hash", fileHash);
    putText("message", message);
    return json;
}

UpdateInfo UpdateCheckResponse::toUpdateInfo(const QDateTime& now) const
{
    // This guard runs before any field is copied, so callers must check updateAvailable first.
    if (!updateAvailable)
        throw StateError(
            QStringLiteral("Cannot convert to UpdateInfo when no update is available"));
    UpdateInfo info;
    // id and downloadCount are set to zero because a check answer carries neither.
    info.id = 0;
    info.version = latestVersion;
    // Each missing optional takes a fixed fallback, e.g. no title gives "Update Available" and no
    // minimum_system_version gives "10.0".
    info.title = title.value_or(QStringLiteral("Update Available"));
    info.description = description.value_or(QStringLiteral("A new version is available"));
    info.downloadUrl = downloadUrl.value_or(QString());
    info.fileSize = fileSize.value_or(0);
    info.formattedFileSize = formattedFileSize.value_or(QString());
    info.releaseDate = releaseDate.value_or(now);
    info.minimumSystemVersion = minimumSystemVersion.value_or(QStringLiteral("10.0"));
    info.platform = platform;
    info.isMandatory = isMandatory.value_or(false);
    info.downloadCount = 0;
    info.changelog = changelog;
    info.fileHash = fileHash.value_or(QString());
    return info;
}

UpdateListResponse UpdateListResponse::fromJson(const nlohmann::json& json, const QDateTime& now)
{
    JsonFields::requireObject(json, "the update list");
    UpdateListResponse response;
    // A missing or null "updates" leaves the list empty. Any other kind that is not an array is a
    // format error.
    if (const auto* updates = JsonFields::member(json, "updates"); updates && !updates->is_null()) {
        if (!updates->is_array())
            throw FormatError(QStringLiteral("\"updates\" is not a list"));
        // Elements keep the answer's order. An element that throws aborts the whole read, so no
        // partial list is returned.
        for (const auto& element : *updates)
            response.updates << UpdateInfo::fromJson(element, now);
    }
    // total is taken as sent, not counted from updates, so it can differ from the list's size.
    response.total = JsonFields::integer(json, "total").value_or(0);
    response.platform = platformOf(json);
    return response;
}

nlohmann::ordered_json UpdateListResponse::toJson() const
{
    // All three keys are always written, with an empty array when there are no updates.
    auto list = nlohmann::ordered_json::array();
    for (const UpdateInfo& update : updates)
        list.push_back(update.toJson());
    nlohmann::ordered_json json;
    json["updates"] = std::move(list);
    json["total"] = total;
    json["platform"] = platform.toStdString();
    return json;
}

std::optional<UpdateInfo> UpdateListResponse::latestUpdate() const
{
    // Takes the first element and relies on the newest-first order instead of comparing versions.
    if (updates.isEmpty())
        return std::nullopt;
    return updates.first();
}

} // namespace velmo
