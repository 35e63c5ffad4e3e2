/*
 * Keeps a cache's entries as preference values or as text files in its own folder, and tracks each
 * entry's age, time to live, read count and size in an in-memory record list. Every write stores
 * the value first, then puts its record and saves the whole record list as JSON text under the
 * cache's metadata key. Reads check the record for expiry and damage, then count a hit or a miss.
 * initialize() must run before most operations, because it opens the store, makes the folder,
 * loads the records and starts the periodic clean-up. The clean-up drops expired entries and, when
 * the cache is over its limits, the least recently read ones.
 */
#include "core/services/cache/base_cache_service.h"

#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/json_error_text.h"
#include "platform/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("BaseCacheService");

// Entry names kept as file names as they are; any other name is stored under a digest. ".tmp"
// names are the atomic writer's own.
bool isPlainFileName(const QString& name)
{
    // The first character cannot be a dot, so ".", ".." and hidden names go through the digest, as
    // does any name with a slash or longer than 128 characters; digest names start with "~", which
    // this pattern never accepts, so they cannot collide with a plain name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return pattern.match(name).hasMatch() && !name.endsWith(QStringLiteral(".tmp"));
}

QString kilobytes(qint64 size)
{
    // One decimal place, e.g. 1536 bytes gives "1.5".
    return QString::number(double(size) / 1024.0, 'f', 1);
}

// The record's custom data with the patch's members put in.
nlohmann::json withPatch(const CacheMetadata& record, const nlohmann::json& patch)
{
    // A record without custom data starts from an empty object, and patch members replace
    // same-named ones: {"a":1,"b":2} patched with {"b":3} gives {"a":1,"b":3}.
    auto customData = record.customData().value_or(nlohmann::json::object());
    for (const auto& [name, value] : patch.items())
        customData[name] = value;
    return customData;
}

} // namespace

CacheEnvironment CacheEnvironment::standard()
{
    CacheEnvironment environment;
    environment.cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    environment.preferences = [] { return PreferencesStore::shared(); };
    return environment;
}

// m_lastCleanup is read from m_clock, which the declaration order initialises first; until the
// first clean-up, the stats report the construction time.
BaseCacheService::BaseCacheService(CacheEnvironment environment)
    : m_clock(environment.clock), m_cacheRoot(std::move(environment.cacheRoot)),
      m_preferencesProvider(std::move(environment.preferences)), m_timings(environment.timings),
      m_lastCleanup(m_clock->now())
{
}

BaseCacheService::~BaseCacheService() = default;

void BaseCacheService::initialize(CacheConfig config, QString serviceName)
{
    // The config and name of a repeated call are ignored.
    if (m_isInitialized) {
        debugTrace(QStringLiteral("Cache %1 is already initialized").arg(m_serviceName),
                   kTraceSource);
        return;
    }
    m_serviceName = std::move(serviceName);
    m_config = config;
    m_metadataKey = m_serviceName + QStringLiteral("_cache_metadata");
    // Called for its side effect: it opens the store or throws PREFS_INIT_FAILED before any folder
    // is made, and loadMetadata below needs the open store.
    preferences();

    try {
        if (m_cacheRoot.isEmpty())
            throw StorageError(QStringLiteral("No per-user cache folder"));
        PrivateFiles::ensureFolder(m_cacheRoot);
        const QString directory = QDir(m_cacheRoot).filePath(m_serviceName);
        PrivateFiles::ensureFolder(directory);
        // Assigned only once both folders exist, so an empty path means the folder was never made.
        m_cacheDirectory = directory;
    } catch (...) {
        // Any failure, including the missing root, becomes one CACHE_DIR_INIT_FAILED, with the
        // first error kept as its cause.
        throw CacheException(QStringLiteral("Failed to initialize cache directory"),
                             QStringLiteral("CACHE_DIR_INIT_FAILED"), QStringLiteral("initialize"),
                             OriginalError::from(std::current_exception()));
    }

    // Runs after m_metadataKey is set, since it reads the record list under that key.
    loadMetadata();
    m_cleanupTimer = std::make_unique<QTimer>();
    m_cleanupTimer->setInterval(m_config.cleanupInterval);
    // The timer is owned by this object, so destroying the service destroys the timer and stops
    // calls into the captured this.
    QObject::connect(m_cleanupTimer.get(), &QTimer::timeout, [this] { performCleanup(); });
    m_cleanupTimer->start();
    // Set last, so any throw above leaves the cache uninitialised.
    m_isInitialized = true;
}

PreferencesStore& BaseCacheService::preferences()
{
    // The store is fetched once and reused; a failed fetch leaves m_prefs null, so the next call
    // tries the provider again.
    if (m_prefs)
        return *m_prefs;
    std::optional<OriginalError> cause;
    try {
        m_prefs = m_preferencesProvider ? m_preferencesProvider() : nullptr;
    } catch (...) {
        cause = OriginalError::from(std::current_exception());
    }
    // A provider that throws and one that returns null both end here; the message carries the
    // caught error's text, or "no store".
    if (!m_prefs)
        throw CacheException(QStringLiteral("The preferences store failed to initialize: %1")
                                 .arg(cause ? cause->text : QStringLiteral("no store")),
                             QStringLiteral("PREFS_INIT_FAILED"), QStringLiteral("initialize"),
                             cause);
    return *m_prefs;
}

void BaseCacheService::requireInitialized(const QString& operation) const
{
    if (!m_isInitialized)
        throw CacheException(
            QStringLiteral("Cache service not initialized. Call initialize() first."),
            QStringLiteral("SERVICE_NOT_INITIALIZED"), operation);
}

qint64 BaseCacheService::sizeOf(const PreferenceValue& value)
{
    // Sizes are QString lengths in UTF-16 units, the same unit readFile compares against.
    if (const auto* text = std::get_if<QString>(&value))
        return text->size();
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? 4 : 5;
    if (const auto* list = std::get_if<QStringList>(&value)) {
        qint64 size = 0;
        for (const auto& item : *list)
            size += item.size();
        return size;
    }
    // E.g. {"a":1} dumps to 7 characters.
    return QString::fromStdString(std::get<nlohmann::json>(value).dump()).size();
}

QCoro::Task<Result<void>> BaseCacheService::setPreference(QString key, PreferenceValue value,
                                                          PreferenceOptions options)
{
    return guarded([this, key = std::move(key), value = std::move(value),
                    options = std::move(options)] { writePreference(key, value, options); },
                   QStringLiteral("cache_preference"), QStringLiteral("Set Preference"));
}

void BaseCacheService::writePreference(const QString& key, const PreferenceValue& value,
                                       const PreferenceOptions& options)
{
    ErrorUtils::validateNotEmpty(key, QStringLiteral("preference key"));
    // Without a configuration there is no default time to live to give the entry.
    if (!options.ttl)
        requireInitialized(QStringLiteral("setPreference"));
    auto& store = preferences();
    std::visit(
        [&](const auto& typed) {
            using V = std::decay_t<decltype(typed)>;
            if constexpr (std::is_same_v<V, QString>)
                store.setString(key, typed);
            else if constexpr (std::is_same_v<V, bool>)
                store.setBool(key, typed);
            else if constexpr (std::is_same_v<V, QStringList>)
                store.setStringList(key, typed);
            else if (typed.is_number())
                // Numbers keep their kind, so the typed number reads find them.
                store.setValue(key, typed);
            else
                store.setString(key, QString::fromStdString(typed.dump()));
        },
        value);

    const QDateTime now = m_clock->now();
    const qint64 size = sizeOf(value);
    // A rewrite replaces the record whole, so created and last-read times become now and the read
    // count returns to 0.
    putRecord(key, CacheMetadata(now, now, options.ttl.value_or(m_config.defaultTtl), 0, size,
                                 options.version, options.customData));
    saveMetadata();
    debugTrace(QStringLiteral("Cached preference: %1 (%2KB)").arg(key, kilobytes(size)),
               kTraceSource);
}

QCoro::Task<Result<void>> BaseCacheService::removePreference(QString key)
{
    return guarded(
        [this, key = std::move(key)] {
            ErrorUtils::validateNotEmpty(key, QStringLiteral("preference key"));
            erasePreference(key);
        },
        QStringLiteral("cache_preference"), QStringLiteral("Remove Preference"));
}

bool BaseCacheService::dropExpiredPreference(const QString& key)
{
    const auto* record = findRecord(key);
    // An entry without a record never expires, so its value is still read.
    if (!record || !record->isExpired(m_clock->now()))
        return false;
    erasePreference(key);
    return true;
}

void BaseCacheService::erasePreference(const QString& key)
{
    preferences().remove(key);
    eraseRecord(key);
    saveMetadata();
    debugTrace(QStringLiteral("Removed preference: %1").arg(key), kTraceSource);
}

void BaseCacheService::countHit(const QString& key)
{
    // The hit counts toward the hit rate even when the key has no record.
    ++m_hitCount;
    const auto* record = findRecord(key);
    if (!record)
        return;
    const qint64 before = record->accessCount();
    // The copy is built before putRecord runs, while the record pointer is still valid.
    putRecord(key, record->copyWith(m_clock->now(), before + 1));
    // Reads store the records only now and then: at the first read and every tenth after it.
    if (before % 10 == 0)
        saveMetadata();
}

QCoro::Task<Result<void>> BaseCacheService::setCachedFile(QString fileName, QString content,
                                                          std::optional<nlohmann::json> customData)
{
    return guarded(
        [this, fileName = std::move(fileName), content = std::move(content),
         customData = std::move(customData)] {
            requireInitialized(QStringLiteral("setCachedFile"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            // Empty content is rejected, so a file entry is never empty.
            ErrorUtils::validateNotEmpty(content, QStringLiteral("file content"));
            // File entries take fileTtl, not the configured default, and version "2.0".
            writeFile(fileName, content, m_timings.fileTtl, QStringLiteral("2.0"), customData);
        },
        QStringLiteral("cache_file"), QStringLiteral("Set Cached File"));
}

void BaseCacheService::writeFile(const QString& fileName, const QString& content,
                                 std::chrono::milliseconds ttl, const QString& version,
                                 const std::optional<nlohmann::json>& customData)
{
    // The file is written before the record is put, so a failed write leaves no record behind.
    PrivateFiles::writeAtomically(filePathFor(fileName), content.toUtf8());
    const QDateTime now = m_clock->now();
    // The recorded size is the text's length in characters, which readFile checks the decoded file
    // against.
    putRecord(fileName, CacheMetadata(now, now, ttl, 0, content.size(), version, customData));
    saveMetadata();
}

std::optional<nlohmann::json> BaseCacheService::readJsonFile(const QString& fileName)
{
    // readFile has already counted the hit or miss and dropped expired or damaged files.
    const std::optional<QString> text = readFile(fileName, false);
    if (!text)
        return std::nullopt;
    try {
        auto decoded = parseBoundedJson(text->toStdString());
        if (decoded.is_object())
            return decoded;
        AppLogger::warning(
            QStringLiteral("Cached file %1 of %2 holds no JSON object; it is dropped")
                .arg(fileName, m_serviceName),
            QStringLiteral("cache_json"));
    } catch (const nlohmann::json::exception& error) {
        dropUnreadableJsonFile(fileName, QString::fromStdString(describeJsonError(error)));
        return std::nullopt;
    }
    // Reached only when the text parsed but was not an object.
    eraseFile(fileName);
    return std::nullopt;
}

void BaseCacheService::dropUnreadableJsonFile(const QString& fileName, const QString& why)
{
    AppLogger::warning(QStringLiteral("Cached file %1 of %2 is not JSON (%3); it is dropped")
                           .arg(fileName, m_serviceName, why),
                       QStringLiteral("cache_json"));
    eraseFile(fileName);
}

QCoro::Task<Result<bool>> BaseCacheService::movePreferenceToFile(QString key, QString fileName)
{
    return guarded(
        [this, key = std::move(key), fileName = std::move(fileName)] {
            requireInitialized(QStringLiteral("movePreferenceToFile"));
            auto& store = preferences();
            const std::optional<QString> text = store.getString(key);
            if (!text)
                return false;
            // The file first: a stop in between leaves the entry to move again next time.
            PrivateFiles::writeAtomically(filePathFor(fileName), text->toUtf8());
            const QDateTime now = m_clock->now();
            const auto* record = findRecord(key);
            // An existing record moves unchanged with its time to live, age and count; without
            // one, the file gets a fresh JSON-entry record of version "2.1".
            putRecord(fileName, record ? *record
                                       : CacheMetadata(now, now, m_timings.jsonTtl, 0, text->size(),
                                                       QStringLiteral("2.1"), std::nullopt));
            // The value and its record go only after the file and its new record exist.
            store.remove(key);
            eraseRecord(key);
            saveMetadata();
            debugTrace(QStringLiteral("Moved %1 into the file %2").arg(key, fileName),
                       kTraceSource);
            return true;
        },
        QStringLiteral("cache_file"), QStringLiteral("Move Preference To File"));
}

QCoro::Task<Result<QString>> BaseCacheService::getCachedFile(QString fileName, bool allowExpired)
{
    // An empty optional inside becomes a successful Result with no data, which is how a miss
    // reads.
    return withoutInnerOptional<QString>(guarded(
        [this, fileName = std::move(fileName), allowExpired] {
            requireInitialized(QStringLiteral("getCachedFile"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            return readFile(fileName, allowExpired);
        },
        QStringLiteral("cache_file"), QStringLiteral("Get Cached File")));
}

std::optional<QString> BaseCacheService::readFile(const QString& fileName, bool allowExpired)
{
    const auto* record = findRecord(fileName);
    // An expired entry is removed on read unless the caller accepts stale text; without a record,
    // nothing expires.
    if (record && record->isExpired(m_clock->now()) && !allowExpired) {
        eraseFile(fileName);
        countMiss();
        return std::nullopt;
    }

    // A file that cannot be read whole as what was written is a miss, and goes.
    QString damage;
    std::optional<QString> text;
    try {
        // A missing file leaves text empty and damage empty, which falls through to the plain miss
        // below.
        if (const auto bytes = PrivateFiles::read(filePathFor(fileName))) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder.decode(*bytes);
            if (decoder.hasError())
                damage = QStringLiteral("not UTF-8 text");
            else if (record && record->sizeBytes() != text->size())
                damage = QStringLiteral("%1 characters where %2 were written")
                             .arg(text->size())
                             .arg(record->sizeBytes());
        }
    } catch (const StorageError& error) {
        damage = QString::fromUtf8(error.what());
    }

    if (!damage.isEmpty()) {
        AppLogger::warning(QStringLiteral("Cached file %1 of %2 is unreadable (%3); it is dropped")
                               .arg(fileName, m_serviceName, damage),
                           QStringLiteral("cache_file"));
        try {
            eraseFile(fileName);
        } catch (...) {
            // If the file cannot be deleted, its record is still dropped and the record list
            // saved.
            eraseRecord(fileName);
            saveMetadata();
            debugTrace(QStringLiteral("Could not delete cached file %1: %2")
                           .arg(fileName, describeException(std::current_exception())),
                       kTraceSource);
        }
        countMiss();
        return std::nullopt;
    }
    if (!text) {
        countMiss();
        return std::nullopt;
    }
    countHit(fileName);
    return text;
}

QCoro::Task<Result<void>> BaseCacheService::removeCachedFile(QString fileName)
{
    return guarded(
        [this, fileName = std::move(fileName)] {
            // Once the folder path is set, removal is allowed; only without it does
            // requireInitialized run, and it throws then.
            if (m_cacheDirectory.isEmpty())
                requireInitialized(QStringLiteral("removeCachedFile"));
            ErrorUtils::validateNotEmpty(fileName, QStringLiteral("file name"));
            eraseFile(fileName);
        },
        QStringLiteral("cache_file"), QStringLiteral("Remove Cached File"));
}

void BaseCacheService::eraseFile(const QString& fileName)
{
    deleteFileOf(fileName);
    eraseRecord(fileName);
    saveMetadata();
}

void BaseCacheService::deleteFileOf(const QString& key)
{
    const QString path = filePathFor(key);
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone reports false; isSymLink() still
    // catches it, so the link itself is removed. A missing file is not an error.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
        throw StorageError(QStringLiteral("Cannot delete cached file %1").arg(path));
}

QString BaseCacheService::filePathFor(const QString& fileName) const
{
    const QString name =
        isPlainFileName(fileName)
            ? fileName
            : QStringLiteral("~") +
                  QString::fromLatin1(
                      QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256)
                          .toHex());
    const QString path = QDir(m_cacheDirectory).filePath(name);
    // Throws StorageError when the path's parent folder is not the cache folder itself.
    if (QFileInfo(path).absolutePath() != QFileInfo(m_cacheDirectory).absoluteFilePath())
        throw StorageError(QStringLiteral("Cache entry %1 would leave the cache folder").arg(name));
    return path;
}

QCoro::Task<Result<void>> BaseCacheService::clearCache()
{
    return guarded(
        [this] {
            requireInitialized(QStringLiteral("clearCache"));
            auto& store = preferences();
            // Only keys with a record belong to this cache, so this runs before the records are
            // cleared; other keys in the shared store stay.
            for (const auto& key : store.keys()) {
                if (findRecord(key))
                    store.remove(key);
            }
            QDir directory(m_cacheDirectory);
            if (directory.exists() && !directory.removeRecursively())
                throw StorageError(
                    QStringLiteral("Cannot empty cache folder %1").arg(m_cacheDirectory));
            // The folder is made again so later writes have somewhere to go.
            PrivateFiles::ensureFolder(m_cacheDirectory);
            m_metadata.clear();
            // The stored record list is removed rather than saved empty.
            store.remove(m_metadataKey);
            m_hitCount = 0;
            m_missCount = 0;
            m_lastCleanup = m_clock->now();
            debugTrace(QStringLiteral("Cleared all cache for %1").arg(m_serviceName), kTraceSource);
        },
        QStringLiteral("cache_management"), QStringLiteral("Clear Cache"));
}

std::optional<CacheMetadata> BaseCacheService::getMetadata(const QString& key) const
{
    const auto* record = findRecord(key);
    return record ? std::optional(*record) : std::nullopt;
}

void BaseCacheService::patchMetadataCustomData(const QString& key, const nlohmann::json& patch)
{
    const auto* record = findRecord(key);
    if (!record)
        return;
    // Only the custom data changes: the patch is merged as withPatch does.
    putRecord(key, record->copyWith(std::nullopt, std::nullopt, withPatch(*record, patch)));
    saveMetadata();
}

void BaseCacheService::renewEntry(const QString& key, const nlohmann::json& customPatch)
{
    const auto* record = findRecord(key);
    if (!record)
        return;
    const QDateTime now = m_clock->now();
    // The time to live, read count, size and version are kept; created and last-read times restart
    // at now.
    putRecord(key,
              CacheMetadata(now, now, record->ttl(), record->accessCount(), record->sizeBytes(),
                            record->version(), withPatch(*record, customPatch)));
    saveMetadata();
}

CacheStats BaseCacheService::getStats() const
{
    const QDateTime now = m_clock->now();
    CacheStats stats;
    stats.entryCount = qint64(m_metadata.size());
    for (const auto& [key, record] : m_metadata) {
        stats.totalSizeBytes += record.sizeBytes();
        // Expired entries are counted here but not removed.
        if (record.isExpired(now))
            ++stats.expiredEntries;
        else
            ++stats.validEntries;
    }
    const qint64 reads = m_hitCount + m_missCount;
    // With no reads the rates keep their default; e.g. 3 hits and 1 miss give 0.75 and 0.25.
    if (reads > 0) {
        stats.hitRate = double(m_hitCount) / double(reads);
        stats.missRate = double(m_missCount) / double(reads);
    }
    stats.lastCleanup = m_lastCleanup;
    stats.customStats = getCustomStats();
    return stats;
}

nlohmann::json BaseCacheService::getCustomStats() const
{
    // A hook for derived caches; the base reports an empty object.
    return nlohmann::json::object();
}

const CacheMetadata* BaseCacheService::findRecord(const QString& key) const
{
    // A linear search over the vector, whose order is the entry order that saveMetadata keeps. The
    // pointer returned is invalidated by putRecord and eraseRecord.
    const auto it = std::find_if(m_metadata.begin(), m_metadata.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    return it == m_metadata.end() ? nullptr : &it->second;
}

void BaseCacheService::putRecord(const QString& key, CacheMetadata record)
{
    const auto it = std::find_if(m_metadata.begin(), m_metadata.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    // New keys are appended; existing ones are replaced in place and keep their position.
    if (it == m_metadata.end())
        m_metadata.emplace_back(key, std::move(record));
    else
        it->second = std::move(record);
}

void BaseCacheService::eraseRecord(const QString& key)
{
    std::erase_if(m_metadata, [&](const auto& entry) { return entry.first == key; });
}

void BaseCacheService::saveMetadata()
{
    // Before the store is open, records change only in memory.
    if (!m_prefs) {
        debugTrace(
            QStringLiteral("No preferences store yet; records of %1 not saved").arg(m_serviceName),
            kTraceSource);
        return;
    }
    try {
        // In entry order, which the least-recently-used pass falls back on.
        nlohmann::ordered_json records = nlohmann::ordered_json::object();
        for (const auto& [key, record] : m_metadata)
            records[key.toStdString()] = record.toJson();
        m_prefs->setString(m_metadataKey, QString::fromStdString(records.dump()));
    } catch (...) {
        debugTrace(QStringLiteral("Saving the records of %1 failed: %2")
                       .arg(m_serviceName, describeException(std::current_exception())),
                   kTraceSource);
    }
}

void BaseCacheService::loadMetadata()
{
    // Cleared first, so a missing key leaves the cache with no records.
    m_metadata.clear();
    if (!m_prefs)
        return;
    try {
        const auto text = m_prefs->getString(m_metadataKey);
        if (!text)
            return;
        // ordered_json keeps the stored entry order, so ties in the least-recently-used pass break
        // the same way after a restart.
        const auto records = parseBoundedJson<nlohmann::ordered_json>(text->toStdString(), false);
        if (!records.is_object())
            throw FormatError(QStringLiteral("the records are not a JSON object"));
        MetadataEntries loaded;
        for (const auto& [key, record] : records.items())
            loaded.emplace_back(QString::fromStdString(key),
                                CacheMetadata::fromJson(nlohmann::json(record)));
        // Records are built in a separate list, so a failure part-way leaves none loaded rather
        // than some.
        m_metadata = std::move(loaded);
    } catch (...) {
        // The entries stay where they are and read without records until rewritten.
        AppLogger::warning(QStringLiteral("The records of cache %1 are unreadable; it starts "
                                          "without them: %2")
                               .arg(m_serviceName, describeException(std::current_exception())),
                           QStringLiteral("cache_management"));
    }
}

void BaseCacheService::performCleanup()
{
    try {
        const QDateTime started = m_clock->now();
        // Expired keys are collected first because removing them erases from m_metadata, which
        // would break the loop over it.
        QStringList expired;
        qint64 totalSize = 0;
        for (const auto& [key, record] : m_metadata) {
            if (record.isExpired(started))
                expired << key;
            totalSize += record.sizeBytes();
        }
        for (const auto& key : expired)
            removeExpiredEntry(key);
        // The limit check uses the size summed before the expired entries went; the entry count is
        // taken after.
        if (totalSize > m_config.maxSizeBytes || qint64(m_metadata.size()) > m_config.maxEntries)
            performLruCleanup(totalSize);
        m_lastCleanup = started;
        debugTrace(QStringLiteral("Cache cleanup completed for %1: removed %2 expired entries")
                       .arg(m_serviceName)
                       .arg(expired.size()),
                   kTraceSource);
    } catch (...) {
        debugTrace(QStringLiteral("Cache cleanup of %1 failed: %2")
                       .arg(m_serviceName, describeException(std::current_exception())),
                   kTraceSource);
    }
}

void BaseCacheService::performLruCleanup(qint64 currentSize)
{
    // A sorted copy is walked so that erasing from m_metadata does not disturb the loop; the
    // stable sort keeps entry order among equal times.
    auto byLastAccess = m_metadata;
    std::stable_sort(byLastAccess.begin(), byLastAccess.end(), [](const auto& a, const auto& b) {
        return a.second.lastAccessedAt() < b.second.lastAccessedAt();
    });
    // Both targets are 80% of the limits: e.g. maxSizeBytes 1000 and maxEntries 50 give 800 and
    // 40. Entries go, oldest read first, until both hold.
    const qint64 sizeTarget = std::llround(double(m_config.maxSizeBytes) * 0.8);
    const qint64 entryTarget = std::llround(double(m_config.maxEntries) * 0.8);
    qint64 removedSize = 0;
    int removed = 0;
    for (const auto& [key, record] : byLastAccess) {
        // The entry count is read fresh each turn, since each removal shrinks m_metadata.
        if (currentSize - removedSize <= sizeTarget && qint64(m_metadata.size()) <= entryTarget)
            break;
        removeExpiredEntry(key);
        removedSize += record.sizeBytes();
        ++removed;
    }
    debugTrace(QStringLiteral("LRU cleanup of %1 removed %2 entries (%3KB)")
                   .arg(m_serviceName)
                   .arg(removed)
                   .arg(kilobytes(removedSize)),
               kTraceSource);
}

void BaseCacheService::removeExpiredEntry(const QString& key)
{
    try {
        // An entry is either a preference or a file; removing the absent one is harmless, since
        // deleteFileOf skips a missing file. Nothing is saved here.
        preferences().remove(key);
        deleteFileOf(key);
        eraseRecord(key);
    } catch (...) {
        // A failure here is only traced; when an earlier step throws, the record stays.
        debugTrace(QStringLiteral("Removing cache entry %1 failed: %2")
                       .arg(key, describeException(std::current_exception())),
                   kTraceSource);
    }
}

} // namespace velmo
