/*
 * Reads and writes the description of a desktop release, and compares version texts. fromJson
 * fills each missing member with a default, working out the size text and the release date when
 * the service leaves them out. toJson writes the keys back, with the version under "version" and
 * the date as ISO text with milliseconds. compareVersions backs isNewerThan, while equality looks
 * at the version text alone.
 */
#include "core/models/update_info.h"

#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"
#include "core/utils/client_platform.h"

#include "platform/json.h"

#include <algorithm>

namespace velmo {

namespace {

// Pieces that are not whole numbers are dropped, not read as zero: "1.2-beta.3" gives 1 and 3,
// since "2-beta" does not read as a number.
QList<qint64> versionPieces(const QString& version)
{
    // Keeps the text before the first '+': "2.1.0+45" becomes "2.1.0".
    const QString withoutMetadata = version.section(QLatin1Char('+'), 0, 0);
    QList<qint64> pieces;
    for (const QString& piece : withoutMetadata.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok)
            pieces << number;
    }
    return pieces;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> left = versionPieces(a);
    const QList<qint64> right = versionPieces(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        // The shorter list is padded with zeros, so "1.2" equals "1.2.0"; pieces compare as
        // numbers, so "1.10" is newer than "1.9".
        const qint64 l = i < left.size() ? left[i] : 0;
        const qint64 r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

QString formatFileSize(qint64 bytes)
{
    // Zero and negative sizes both give "0 B".
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at TB, so larger sizes stay in TB with a number above 1024; below 1024 bytes the size
    // keeps two decimals, as in "512.00 B".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(units[unit]));
}

std::optional<QDateTime> releaseDateOf(const nlohmann::json& json)
{
    const auto text = JsonFields::text(json, "release_date");
    if (!text)
        return std::nullopt;
    const auto parsed = parseIsoDateTime(*text);
    if (!parsed)
        return std::nullopt;
    // Converted to local time, so the date shows in the user's time zone.
    return parsed->toLocalTime();
}

QStringList changelogOf(const nlohmann::json& json)
{
    QStringList lines;
    const auto* list = JsonFields::member(json, "changelog");
    // A missing changelog, or one that is not an array, gives an empty list.
    if (!list || !list->is_array())
        return lines;
    for (const auto& item : *list) {
        if (item.is_object()) {
            const auto inner = item.find("item");
            // An object whose "item" is missing or null falls through and is written whole by
            // textForm, like any other entry.
            if (inner != item.end() && !inner->is_null()) {
                lines << JsonFields::textForm(*inner);
                continue;
            }
        }
        lines << JsonFields::textForm(item);
    }
    return lines;
}

UpdateInfo UpdateInfo::fromJson(const nlohmann::json& json, const QDateTime& now)
{
    JsonFields::requireObject(json, "an update");
    UpdateInfo info;
    info.id = JsonFields::integer(json, "id").value_or(0);
    // latest_version wins; version is read only when latest_version gives no text.
    auto version = JsonFields::text(json, "latest_version");
    if (!version)
        version = JsonFields::text(json, "version");
    info.version = version.value_or(QString());
    info.title = JsonFields::text(json, "title").value_or(QString());
    info.description = JsonFields::text(json, "description").value_or(QString());
    info.downloadUrl = JsonFields::text(json, "download_url").value_or(QString());
    info.fileSize = JsonFields::integer(json, "file_size").value_or(0);
    // value_or still runs formatFileSize when the service sends a text, but its result is used
    // only when formatted_file_size is missing.
    info.formattedFileSize =
        JsonFields::text(json, "formatted_file_size").value_or(formatFileSize(info.fileSize));
    // now stands in only when releaseDateOf gives no date.
    info.releaseDate = releaseDateOf(json).value_or(now);
    info.minimumSystemVersion =
        JsonFields::text(json, "minimum_system_version").value_or(QStringLiteral("10.0"));
    info.isMandatory = JsonFields::boolean(json, "is_mandatory").value_or(false);
    // Defaults to this build's platform name.
    info.platform =
        JsonFields::text(json, "platform").value_or(QString::fromLatin1(kClientPlatform));
    info.downloadCount = JsonFields::integer(json, "download_count").value_or(0);
    info.changelog = changelogOf(json);
    info.fileHash = JsonFields::text(json, "file_hash");
    info.sha256Hash = JsonFields::text(json, "sha256_hash");
    return info;
}

nlohmann::ordered_json UpdateInfo::toJson() const
{
    // A missing hash is written as a default-made ordered_json, which is JSON null.
    const auto optionalText = [](const std::optional<QString>& text) {
        return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json json;
    json["id"] = id;
    json["version"] = version.toStdString();
    json["title"] = title.toStdString();
    json["description"] = description.toStdString();
    json["download_url"] = downloadUrl.toStdString();
    json["file_size"] = fileSize;
    json["formatted_file_size"] = formattedFileSize.toStdString();
    // An invalid releaseDate gives an empty text here.
    json["release_date"] = releaseDate.toString(Qt::ISODateWithMs).toStdString();
    json["minimum_system_version"] = minimumSystemVersion.toStdString();
    json["platform"] = platform.toStdString();
    json["is_mandatory"] = isMandatory;
    json["download_count"] = downloadCount;
    auto lines = nlohmann::ordered_json::array();
    for (const QString& line : changelog)
        lines.push_back(line.toStdString());
    json["changelog"] = std::move(lines);
    json["file_hash"] = optionalText(fileHash);
    json["sha256_hash"] = optionalText(sha256Hash);
    return json;
}

bool UpdateInfo::isNewerThan(const QString& otherVersion) const
{
    // Strictly newer: equal versions, such as "1.2" and "1.2.0", are not newer.
    return compareVersions(version, otherVersion) > 0;
}

QString UpdateInfo::toString() const
{
    return QStringLiteral("UpdateInfo(version: %1, title: %2)").arg(version, title);
}

} // namespace velmo
