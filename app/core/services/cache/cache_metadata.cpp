/*
 * Builds, serializes and inspects the bookkeeping record of one cache entry. Times are written by
 * formatTime as local time without a zone designator and read back by requiredTime, which parses
 * ISO text with milliseconds and converts it to local time, so toJson and fromJson round-trip each
 * other. Age and expiry are measured from cachedAt against a now the caller passes in, so no
 * method reads the clock itself. copyWith is the only way to get a changed record, and it can
 * change only the access time, the access count and the custom data.
 */
#include "core/services/cache/cache_metadata.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"

namespace velmo {

namespace {

// Reads a mandatory time member: a missing member or text that does not parse as an ISO date-time
// throws FormatError naming the key.
QDateTime requiredTime(const nlohmann::json& object, const char* key)
{
    const auto text = JsonFields::text(object, key);
    if (!text)
        throw FormatError(QStringLiteral("\"%1\" is missing").arg(QString::fromUtf8(key)));
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw FormatError(QStringLiteral("\"%1\" is not a date-time").arg(QString::fromUtf8(key)));
    // Normalized to local time, the same form formatTime writes.
    return time.toLocalTime();
}

} // namespace

CacheMetadata::CacheMetadata(QDateTime cachedAt, QDateTime lastAccessedAt,
                             std::optional<std::chrono::milliseconds> ttl, qint64 accessCount,
                             qint64 sizeBytes, std::optional<QString> version,
                             std::optional<nlohmann::json> customData)
    : m_cachedAt(std::move(cachedAt)), m_lastAccessedAt(std::move(lastAccessedAt)), m_ttl(ttl),
      m_accessCount(accessCount), m_sizeBytes(sizeBytes), m_version(std::move(version)),
      m_customData(std::move(customData))
{
}

bool CacheMetadata::isExpired(const QDateTime& now) const
{
    // Without a time to live the entry never expires. The test is strict: with ttl 60000 ms,
    // cachedAt 10:00:00.000 and now 10:01:00.000 the age is 60000, so the entry is still valid,
    // and it expires one millisecond later.
    return m_ttl && age(now) > *m_ttl;
}

std::chrono::milliseconds CacheMetadata::age(const QDateTime& now) const
{
    // Negative when now is earlier than cachedAt, and such an age never counts as expired.
    return std::chrono::milliseconds(m_cachedAt.msecsTo(now));
}

CacheMetadata CacheMetadata::copyWith(std::optional<QDateTime> lastAccessedAt,
                                      std::optional<qint64> accessCount,
                                      std::optional<nlohmann::json> customData) const
{
    // Each argument left empty keeps the current value, and cachedAt, ttl, size and version always
    // carry over. A supplied customData replaces the old one, but there is no way to clear it.
    return CacheMetadata(m_cachedAt, lastAccessedAt.value_or(m_lastAccessedAt), m_ttl,
                         accessCount.value_or(m_accessCount), m_sizeBytes, m_version,
                         customData ? std::move(customData) : m_customData);
}

QString CacheMetadata::formatTime(const QDateTime& time)
{
    // The pattern has no zone suffix, so a reader must take the text as local time.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

nlohmann::json CacheMetadata::toJson() const
{
    // A missing ttl, version or customData is written as JSON null rather than left out, and ttl
    // is a plain millisecond count.
    return {{"cachedAt", formatTime(m_cachedAt).toStdString()},
            {"lastAccessedAt", formatTime(m_lastAccessedAt).toStdString()},
            {"ttl", m_ttl ? nlohmann::json(m_ttl->count()) : nlohmann::json()},
            {"accessCount", m_accessCount},
            {"sizeBytes", m_sizeBytes},
            {"version", m_version ? nlohmann::json(m_version->toStdString()) : nlohmann::json()},
            {"customData", m_customData.value_or(nlohmann::json())}};
}

CacheMetadata CacheMetadata::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a cache record");
    // ttl and customData are optional and map to none when absent, while accessCount and sizeBytes
    // fall back to 0.
    const auto ttl = JsonFields::integer(object, "ttl");
    const auto* customData = JsonFields::object(object, "customData");
    return CacheMetadata(requiredTime(object, "cachedAt"), requiredTime(object, "lastAccessedAt"),
                         ttl ? std::optional(std::chrono::milliseconds(*ttl)) : std::nullopt,
                         JsonFields::integer(object, "accessCount").value_or(0),
                         JsonFields::integer(object, "sizeBytes").value_or(0),
                         JsonFields::text(object, "version"),
                         customData ? std::optional(*customData) : std::nullopt);
}

QString CacheMetadata::toString(const QDateTime& now) const
{
    // duration_cast truncates toward zero, so an age of 119 seconds prints as 1m.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(age(now)).count();
    // Size is shown in KB with one decimal, so 1536 prints as 1.5KB.
    return QStringLiteral("CacheMetadata(age: %1m, accessCount: %2, size: %3KB, valid: %4)")
        .arg(minutes)
        .arg(m_accessCount)
        .arg(double(m_sizeBytes) / 1024.0, 0, 'f', 1)
        .arg(isValid(now) ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace velmo
