#pragma once

#include "core/error_handling/error_handler.h"
#include "core/error_handling/error_utils.h"
#include "core/exceptions/platform_errors.h"
#include "core/error_handling/result.h"
#include "core/services/cache/cache_config.h"
#include "core/services/cache/cache_metadata.h"
#include "core/services/cache/cache_stats.h"
#include "core/utils/clock.h"
#include "platform/bounded_json.h"
#include "platform/preferences_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class QTimer;

namespace velmo {

// A value kept in the preferences store: a text, a flag, a list of texts or any JSON value.
using PreferenceValue = std::variant<QString, bool, QStringList, nlohmann::json>;

// What a preference write may add to its entry's record.
struct PreferenceOptions {
    // None takes the cache's default time to live.
    std::optional<std::chrono::milliseconds> ttl;
    std::optional<QString> version;
    // A JSON object.
    std::optional<nlohmann::json> customData;
};

struct CacheTimings {
    // Every file entry lives this long, whatever the cache's default.
    std::chrono::milliseconds fileTtl = std::chrono::days(30);
    // Every JSON entry lives this long, whatever the cache's default.
    std::chrono::milliseconds jsonTtl = std::chrono::hours(6);
};

// Where a cache keeps its entries and how it tells the time.
struct CacheEnvironment {
    const Clock* clock = &Clock::system();
    // The per-user cache folder; each cache has a private folder named after it inside.
    QString cacheRoot;
    std::function<std::shared_ptr<PreferencesStore>()> preferences;
    CacheTimings timings;

    // The system clock, the user's cache folder and the process's preferences store.
    static CacheEnvironment standard();
};

// The cache framework: values in the preferences store and text files in a private folder,
// each entry with a record of its age, time to live, reads and size. The records of one cache
// are kept in memory and stored as one JSON text in the preferences store. A periodic clean-up
// drops expired entries and, over the limits, the least recently read ones. Every operation
// that can fail gives a Result, never an exception; a damaged record set, file or value reads
// as a miss.
class BaseCacheService {
public:
    using MetadataEntries = std::vector<std::pair<QString, CacheMetadata>>;

    explicit BaseCacheService(CacheEnvironment environment);
    virtual ~BaseCacheService();
    BaseCacheService(const BaseCacheService&) = delete;
    BaseCacheService& operator=(const BaseCacheService&) = delete;

    // Opens the preferences store, makes the cache's private folder, loads the records and
    // starts the clean-up timer. A second call does nothing. Throws CacheException
    // "PREFS_INIT_FAILED" or "CACHE_DIR_INIT_FAILED" and stays uninitialised then.
    void initialize(CacheConfig config, QString serviceName);
    bool isInitialized() const { return m_isInitialized; }
    const QString& serviceName() const { return m_serviceName; }
    const QString& cacheDirectory() const { return m_cacheDirectory; }
    const QString& metadataKey() const { return m_metadataKey; }

    QCoro::Task<Result<void>> setPreference(QString key, PreferenceValue value,
                                            PreferenceOptions options = {});
    // An expired entry is removed and reads as the default.
    template <typename T>
    QCoro::Task<Result<T>> getPreference(QString key, std::optional<T> defaultValue = {});
    QCoro::Task<Result<void>> removePreference(QString key);

    QCoro::Task<Result<void>> setCachedFile(QString fileName, QString content,
                                            std::optional<nlohmann::json> customData = {});
    // The text, or no data on a miss.
    QCoro::Task<Result<QString>> getCachedFile(QString fileName, bool allowExpired = false);
    QCoro::Task<Result<void>> removeCachedFile(QString fileName);

    template <typename T>
    QCoro::Task<Result<void>> setCachedJson(QString key, T object,
                                            std::function<nlohmann::ordered_json(const T&)> toJson,
                                            std::optional<nlohmann::json> customData = {});
    template <typename T>
    QCoro::Task<Result<T>> getCachedJson(QString key,
                                         std::function<T(const nlohmann::json&)> fromJson);

    // A JSON entry kept in a file of its own rather than in the preferences store, which every
    // preference write rewrites whole: for values too large to ride along. It lives as long as
    // a JSON entry; a damaged file reads as a miss and goes.
    template <typename T>
    QCoro::Task<Result<void>>
    setCachedJsonFile(QString fileName, T object,
                      std::function<nlohmann::ordered_json(const T&)> toJson,
                      std::optional<nlohmann::json> customData = {});
    template <typename T>
    QCoro::Task<Result<T>> getCachedJsonFile(QString fileName,
                                             std::function<T(const nlohmann::json&)> fromJson);
    // The same entry read by `fromText` from its UTF-8 text, for a reader that parses as it
    // reads rather than through a whole tree first. A FormatError that `fromText` throws as
    // UnreadableJson makes the file a miss that goes, as JSON that does not parse does.
    template <typename T>
    QCoro::Task<Result<T>> getCachedJsonFileText(QString fileName,
                                                 std::function<T(const QByteArray&)> fromText);
    class UnreadableJson : public FormatError {
    public:
        using FormatError::FormatError;
    };
    // Moves a text entry of the preferences store into the file entry `fileName`, its record
    // with it; true when there was one to move.
    QCoro::Task<Result<bool>> movePreferenceToFile(QString key, QString fileName);

    // Removes this cache's entries, files and records; other keys of the store stay.
    QCoro::Task<Result<void>> clearCache();

    std::optional<CacheMetadata> getMetadata(const QString& key) const;
    const MetadataEntries& metadataEntries() const { return m_metadata; }
    // Puts the patch's members into the record's custom data; nothing without a record.
    void patchMetadataCustomData(const QString& key, const nlohmann::json& patch);
    // Restarts an entry's time to live as if it had just been written, without rewriting its
    // value (the service answered "unchanged"); the patch goes into its custom data. Nothing
    // without a record.
    void renewEntry(const QString& key, const nlohmann::json& customPatch);

    CacheStats getStats() const;
    virtual nlohmann::json getCustomStats() const;

    // The size rule of the records: characters of a text, of the texts of a list, or of the
    // JSON text of any other value.
    static qint64 sizeOf(const PreferenceValue& value);

protected:
    const Clock& clock() const { return *m_clock; }

    // Runs synchronous work the way every public operation runs: a failure becomes a failed
    // Result, logged under the category.
    template <typename Work>
    static auto guarded(Work work, QString category, QString label);
    template <typename T>
    static QCoro::Task<Result<T>> withoutInnerOptional(QCoro::Task<Result<std::optional<T>>> task);

private:
    PreferencesStore& preferences();
    void requireInitialized(const QString& operation) const;

    template <typename T>
    std::optional<T> readPreference(const QString& key, const std::optional<T>& defaultValue);
    template <typename T>
    static std::optional<T> readTyped(const PreferencesStore& store, const QString& key);
    // Removes an expired preference as removePreference does; true when it did.
    bool dropExpiredPreference(const QString& key);
    void writePreference(const QString& key, const PreferenceValue& value,
                         const PreferenceOptions& options);
    void erasePreference(const QString& key);
    void countHit(const QString& key);
    void countMiss() { ++m_missCount; }

    std::optional<QString> readFile(const QString& fileName, bool allowExpired);
    void writeFile(const QString& fileName, const QString& content, std::chrono::milliseconds ttl,
                   const QString& version, const std::optional<nlohmann::json>& customData);
    // The decoded object of a file entry; a file that holds none is dropped.
    std::optional<nlohmann::json> readJsonFile(const QString& fileName);
    // Logs that the file is no readable JSON and removes it.
    void dropUnreadableJsonFile(const QString& fileName, const QString& why);
    // Deletes the file and its record.
    void eraseFile(const QString& fileName);
    void deleteFileOf(const QString& key);
    // The file of an entry: its name when plainly safe, else a digest of it, inside the
    // cache's folder either way.
    QString filePathFor(const QString& fileName) const;

    const CacheMetadata* findRecord(const QString& key) const;
    void putRecord(const QString& key, CacheMetadata record);
    void eraseRecord(const QString& key);
    void saveMetadata();
    void loadMetadata();

    void performCleanup();
    void performLruCleanup(qint64 currentSize);
    void removeExpiredEntry(const QString& key);

    const Clock* m_clock;
    QString m_cacheRoot;
    std::function<std::shared_ptr<PreferencesStore>()> m_preferencesProvider;
    CacheTimings m_timings;

    CacheConfig m_config{};
    QString m_serviceName;
    QString m_metadataKey;
    std::shared_ptr<PreferencesStore> m_prefs;
    QString m_cacheDirectory;
    MetadataEntries m_metadata;
    std::unique_ptr<QTimer> m_cleanupTimer;
    bool m_isInitialized = false;
    qint64 m_hitCount = 0;
    qint64 m_missCount = 0;
    QDateTime m_lastCleanup;
};

template <typename Work>
auto BaseCacheService::guarded(Work work, QString category, QString label)
{
    using R = std::invoke_result_t<Work&>;
    auto operation = [work = std::move(work)]() mutable -> QCoro::Task<R> {
        if constexpr (std::is_void_v<R>) {
            work();
            co_return;
        } else {
            co_return work();
        }
    };
    return ErrorHandler::safeExecute(operation, std::move(category), std::move(label));
}

template <typename T>
QCoro::Task<Result<T>>
BaseCacheService::withoutInnerOptional(QCoro::Task<Result<std::optional<T>>> task)
{
    auto inner = co_await std::move(task);
    Result<T> result;
    result.error = std::move(inner.error);
    result.isSuccess = inner.isSuccess;
    if (inner.data && *inner.data)
        result.data = std::move(**inner.data);
    co_return result;
}

template <typename T>
QCoro::Task<Result<T>> BaseCacheService::getPreference(QString key, std::optional<T> defaultValue)
{
    return withoutInnerOptional<T>(guarded(
        [this, key = std::move(key), defaultValue = std::move(defaultValue)] {
            return readPreference<T>(key, defaultValue);
        },
        QStringLiteral("cache_preference"), QStringLiteral("Get Preference")));
}

template <typename T>
std::optional<T> BaseCacheService::readPreference(const QString& key,
                                                  const std::optional<T>& defaultValue)
{
    ErrorUtils::validateNotEmpty(key, QStringLiteral("preference key"));
    if (dropExpiredPreference(key)) {
        countMiss();
        return defaultValue;
    }
    auto value = readTyped<T>(preferences(), key);
    if (!value) {
        countMiss();
        return defaultValue;
    }
    countHit(key);
    return value;
}

template <typename T>
std::optional<T> BaseCacheService::readTyped(const PreferencesStore& store, const QString& key)
{
    if constexpr (std::is_same_v<T, QString>) {
        return store.getString(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return store.getBool(key);
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return store.getStringList(key);
    } else if constexpr (std::is_integral_v<T>) {
        const auto number = store.getInt(key);
        return number ? std::optional<T>(T(*number)) : std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        // Whole numbers are written as such; a real read takes them too.
        const auto stored = store.value(key);
        if (stored && stored->is_number())
            return T(stored->template get<double>());
        const auto number = store.getDouble(key);
        return number ? std::optional<T>(T(*number)) : std::nullopt;
    } else {
        const auto text = store.getString(key);
        if (!text)
            return std::nullopt;
        const auto decoded = parseBoundedJson(text->toStdString());
        if constexpr (std::is_same_v<T, nlohmann::json>)
            return decoded;
        else
            return decoded.template get<T>();
    }
}

template <typename T>
QCoro::Task<Result<void>>
BaseCacheService::setCachedJson(QString key, T object,
                                std::function<nlohmann::ordered_json(const T&)> toJson,
                                std::optional<nlohmann::json> customData)
{
    auto operation = [this, key = std::move(key), object = std::move(object),
                      toJson = std::move(toJson),
                      customData = std::move(customData)]() -> QCoro::Task<void> {
        // Built before the wait: g++ 12 frees brace-built values inside an awaited call
        // early.
        PreferenceOptions options{m_timings.jsonTtl, QStringLiteral("2.1"), customData};
        QString text = QString::fromStdString(toJson(object).dump());
        const auto inner = co_await setPreference(key, std::move(text), std::move(options));
        if (!inner.isSuccess)
            throw CacheException(
                inner.error ? inner.error->message() : QStringLiteral("Failed to set preference"),
                inner.error ? inner.error->code() : std::nullopt, QStringLiteral("setCachedJson"));
    };
    return ErrorHandler::safeExecute(operation, QStringLiteral("cache_json"),
                                     QStringLiteral("Set Cached JSON"));
}

template <typename T>
QCoro::Task<Result<T>>
BaseCacheService::getCachedJson(QString key, std::function<T(const nlohmann::json&)> fromJson)
{
    auto operation = [this, key = std::move(key),
                      fromJson = std::move(fromJson)]() -> QCoro::Task<std::optional<T>> {
        const auto text = co_await getPreference<QString>(key);
        if (!text.isSuccess || !text.data)
            co_return std::nullopt;
        const auto decoded = parseBoundedJson(text.data->toStdString());
        if (!decoded.is_object())
            throw FormatError(QStringLiteral("A cached JSON entry is not an object"));
        co_return fromJson(decoded);
    };
    return withoutInnerOptional<T>(ErrorHandler::safeExecute(
        operation, QStringLiteral("cache_json"), QStringLiteral("Get Cached JSON")));
}

template <typename T>
QCoro::Task<Result<void>>
BaseCacheService::setCachedJsonFile(QString fileName, T object,
                                    std::function<nlohmann::ordered_json(const T&)> toJson,
                                    std::optional<nlohmann::json> customData)
{
    return guarded(
        [this, fileName = std::move(fileName), object = std::move(object),
         toJson = std::move(toJson), customData = std::move(customData)] {
            requireInitialized(QStringLiteral("setCachedJsonFile"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            writeFile(fileName, QString::fromStdString(toJson(object).dump()), m_timings.jsonTtl,
                      QStringLiteral("2.1"), customData);
        },
        QStringLiteral("cache_json"), QStringLiteral("Set Cached JSON File"));
}

template <typename T>
QCoro::Task<Result<T>>
BaseCacheService::getCachedJsonFile(QString fileName,
                                    std::function<T(const nlohmann::json&)> fromJson)
{
    return withoutInnerOptional<T>(guarded(
        [this, fileName = std::move(fileName), fromJson = std::move(fromJson)] {
            requireInitialized(QStringLiteral("getCachedJsonFile"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            const auto decoded = readJsonFile(fileName);
            return decoded ? std::optional<T>(fromJson(*decoded)) : std::nullopt;
        },
        QStringLiteral("cache_json"), QStringLiteral("Get Cached JSON File")));
}

template <typename T>
QCoro::Task<Result<T>>
BaseCacheService::getCachedJsonFileText(QString fileName,
                                        std::function<T(const QByteArray&)> fromText)
{
    return withoutInnerOptional<T>(guarded(
        [this, fileName = std::move(fileName), fromText = std::move(fromText)] {
            requireInitialized(QStringLiteral("getCachedJsonFileText"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            const auto text = readFile(fileName, false);
            if (!text)
                return std::optional<T>();
            try {
                return std::optional<T>(fromText(text->toUtf8()));
            } catch (const UnreadableJson& error) {
                dropUnreadableJsonFile(fileName, error.message());
                return std::optional<T>();
            }
        },
        QStringLiteral("cache_json"), QStringLiteral("Get Cached JSON File")));
}

} // namespace velmo
