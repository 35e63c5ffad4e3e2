#pragma once

#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <chrono>
#include <optional>

namespace velmo {

// The bookkeeping of one cache entry. Immutable: every change makes a new record.
class CacheMetadata {
public:
    CacheMetadata(QDateTime cachedAt, QDateTime lastAccessedAt,
                  std::optional<std::chrono::milliseconds> ttl, qint64 accessCount,
                  qint64 sizeBytes, std::optional<QString> version = std::nullopt,
                  std::optional<nlohmann::json> customData = std::nullopt);

    const QDateTime& cachedAt() const { return m_cachedAt; }
    const QDateTime& lastAccessedAt() const { return m_lastAccessedAt; }
    // None: the entry never expires.
    const std::optional<std::chrono::milliseconds>& ttl() const { return m_ttl; }
    qint64 accessCount() const { return m_accessCount; }
    // Counted in characters (UTF-16 code units), not in encoded bytes.
    qint64 sizeBytes() const { return m_sizeBytes; }
    const std::optional<QString>& version() const { return m_version; }
    // A JSON object of the writer's own fields.
    const std::optional<nlohmann::json>& customData() const { return m_customData; }

    // Strictly more than the time to live has passed since the entry was written.
    bool isExpired(const QDateTime& now) const;
    bool isValid(const QDateTime& now) const { return !isExpired(now); }
    std::chrono::milliseconds age(const QDateTime& now) const;

    CacheMetadata copyWith(std::optional<QDateTime> lastAccessedAt,
                           std::optional<qint64> accessCount = std::nullopt,
                           std::optional<nlohmann::json> customData = std::nullopt) const;

    nlohmann::json toJson() const;
    // Throws FormatError for a record without its times or with a member of the wrong kind.
    static CacheMetadata fromJson(const nlohmann::json& object);

    QString toString(const QDateTime& now) const;

    // Local time without a zone designator, with milliseconds.
    static QString formatTime(const QDateTime& time);

    friend bool operator==(const CacheMetadata&, const CacheMetadata&) = default;

private:
    QDateTime m_cachedAt;
    QDateTime m_lastAccessedAt;
    std::optional<std::chrono::milliseconds> m_ttl;
    qint64 m_accessCount;
    qint64 m_sizeBytes;
    std::optional<QString> m_version;
    std::optional<nlohmann::json> m_customData;
};

} // namespace velmo
