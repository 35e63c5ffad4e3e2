#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace velmo {

// A release of the desktop program as the update endpoints describe it. Equal by version.
struct UpdateInfo {
    qint64 id = 0;
    QString version;
    QString title;
    QString description;
    QString downloadUrl;
    qint64 fileSize = 0;
    QString formattedFileSize;
    QDateTime releaseDate;
    QString minimumSystemVersion = QStringLiteral("10.0");
    bool isMandatory = false;
    QString platform;
    qint64 downloadCount = 0;
    QStringList changelog;
    std::optional<QString> fileHash;
    std::optional<QString> sha256Hash;

    // `now` stands in for a missing or unreadable release date. A present value of the wrong
    // JSON kind fails with FormatError.
    static UpdateInfo fromJson(const nlohmann::json& json, const QDateTime& now);
    nlohmann::ordered_json toJson() const;

    bool isNewerThan(const QString& otherVersion) const;
    QString toString() const;

    bool operator==(const UpdateInfo& other) const { return version == other.version; }
};

// Compares dotted version texts by their whole-number pieces; anything after "+" (build
// metadata) is left out first. Below 0 when `a` is older, above when newer.
int compareVersions(const QString& a, const QString& b);

// "0 B" below one byte, else two decimals and the unit reached: 1536 gives "1.50 KB".
QString formatFileSize(qint64 bytes);

// The release date of an answer; none when missing or not a readable ISO 8601 text. A value
// of another JSON kind fails with FormatError.
std::optional<QDateTime> releaseDateOf(const nlohmann::json& json);

// A changelog list: texts as they are, objects by their non-null "item", others as JSON text.
QStringList changelogOf(const nlohmann::json& json);

} // namespace velmo

template <>
struct std::hash<velmo::UpdateInfo> {
    size_t operator()(const velmo::UpdateInfo& info) const noexcept { return qHash(info.version); }
};
