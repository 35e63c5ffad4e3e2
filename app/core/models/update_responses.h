#pragma once

#include "core/models/update_info.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The answer of the update check.
struct UpdateCheckResponse {
    bool updateAvailable = false;
    QString latestVersion;
    QString currentVersion;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> downloadUrl;
    std::optional<qint64> fileSize;
    std::optional<QString> formattedFileSize;
    std::optional<QDateTime> releaseDate;
    std::optional<bool> isMandatory;
    std::optional<QString> minimumSystemVersion;
    QStringList changelog;
    QString platform;
    std::optional<QString> fileHash;
    std::optional<QString> message;

    // A present value of the wrong JSON kind fails with FormatError.
    static UpdateCheckResponse fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    // Fails with StateError when no update is available; `now` stands in for a missing date.
    UpdateInfo toUpdateInfo(const QDateTime& now) const;
};

// The answer of the update list, newest first.
struct UpdateListResponse {
    QList<UpdateInfo> updates;
    qint64 total = 0;
    QString platform;

    // Every element of "updates" must be an object; fails with FormatError otherwise.
    static UpdateListResponse fromJson(const nlohmann::json& json, const QDateTime& now);
    nlohmann::ordered_json toJson() const;
    std::optional<UpdateInfo> latestUpdate() const;
};

} // namespace velmo
