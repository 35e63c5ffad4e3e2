#include "platform/json_file_preferences_store.h"

#include "platform/bounded_json.h"
#include "platform/damaged_file.h"
#include "platform/storage_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmo {

std::shared_ptr<JsonFilePreferencesStore>
JsonFilePreferencesStore::open(const QString& filePath, JsonFilePreferencesStoreTimings timings)
{
    auto document = nlohmann::json::object();
    QFile file(filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw PreferencesStoreError(
                QStringLiteral("Cannot read preferences %1: %2").arg(filePath, file.errorString()));
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw PreferencesStoreError(
                QStringLiteral("Cannot read preferences %1: %2").arg(filePath, file.errorString()));
        file.close();
        auto stored = parseBoundedJson(content, false);
        if (stored.is_object())
            document = std::move(stored);
        else
            moveAside(filePath);
    }
    return std::shared_ptr<JsonFilePreferencesStore>(
        new JsonFilePreferencesStore(filePath, std::move(document), timings));
}

// A file that is no JSON object would block every later change; it is kept beside the new one.
void JsonFilePreferencesStore::moveAside(const QString& filePath)
{
    const auto movedTo = DamagedFile::moveAside(filePath, DamagedFile::newSuffix());
    if (!movedTo)
        throw PreferencesStoreError(
            QStringLiteral("Preferences %1 do not hold a JSON object and cannot be moved aside: %2")
                .arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
    StorageLog::warning(QStringLiteral("Preferences %1 did not hold a JSON object; moved them "
                                       "aside to %2 and started with empty preferences")
                            .arg(filePath, *movedTo));
}

QString JsonFilePreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath, nlohmann::json document,
                                                   JsonFilePreferencesStoreTimings timings)
    : m_filePath(std::move(filePath)), m_timings(timings), m_document(std::move(document))
{
    for (const auto& [key, value] : m_document.items())
        m_memberTexts.emplace(key, memberText(key, value));
}

// Whoever gave the waiting changes may be gone by now: a failure can only be logged.
JsonFilePreferencesStore::~JsonFilePreferencesStore()
{
    try {
        flush();
    } catch (const PreferencesStoreError& error) {
        StorageLog::warning(QString::fromStdString(error.what()));
    }
}

QStringList JsonFilePreferencesStore::keys() const
{
    QStringList result;
    for (const auto& [key, value] : m_document.items())
        result << QString::fromStdString(key);
    return result;
}

std::optional<nlohmann::json> JsonFilePreferencesStore::value(const QString& key) const
{
    const auto it = m_document.find(key.toStdString());
    if (it == m_document.end())
        return std::nullopt;
    return *it;
}

void JsonFilePreferencesStore::setValue(const QString& key, const nlohmann::json& value)
{
    const std::string name = key.toStdString();
    std::string text = memberText(name, value);
    if (!m_unsaved && holds(name, text))
        return;
    save(documentTextWith(&name, &text));
    m_document[name] = value;
    m_memberTexts[name] = std::move(text);
    savedAll();
}

void JsonFilePreferencesStore::remove(const QString& key)
{
    const std::string name = key.toStdString();
    if (!m_document.contains(name))
        return;
    save(documentTextWith(&name, nullptr));
    m_document.erase(name);
    m_memberTexts.erase(name);
    savedAll();
}

void JsonFilePreferencesStore::setValueCoalesced(const QString& key, const nlohmann::json& value,
                                                 WriteFailure failed)
{
    const std::string name = key.toStdString();
    std::string text = memberText(name, value);
    if (holds(name, text))
        return;
    m_document[name] = value;
    m_memberTexts[name] = std::move(text);
    m_unsaved = true;
    if (failed)
        m_waitingFailures.push_back(std::move(failed));
    if (!m_flushTimer) {
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { flushWaiting(); });
    }
    // The window counts from the burst's first change, so no change waits longer than it.
    if (!m_flushTimer->isActive())
        m_flushTimer->start(m_timings.coalescedWriteWindow);
}

void JsonFilePreferencesStore::flush()
{
    if (!m_unsaved)
        return;
    save(documentTextWith(nullptr, nullptr));
    savedAll();
}

bool JsonFilePreferencesStore::holds(const std::string& key, const std::string& text) const
{
    const auto it = m_memberTexts.find(key);
    return it != m_memberTexts.end() && it->second == text;
}

// The file holds the whole document now, the changes that waited included.
void JsonFilePreferencesStore::savedAll()
{
    m_unsaved = false;
    m_waitingFailures.clear();
    if (m_flushTimer)
        m_flushTimer->stop();
}

// A failed write is not retried on its own: the changes stay in memory and go with the next
// write, coalesced or not, or at exit.
void JsonFilePreferencesStore::flushWaiting()
{
    try {
        flush();
    } catch (const PreferencesStoreError& error) {
        const auto failures = std::exchange(m_waitingFailures, {});
        if (failures.empty())
            StorageLog::warning(QString::fromStdString(error.what()));
        for (const auto& failed : failures) {
            try {
                failed(error);
            } catch (...) {
            }
        }
    }
}

// One member as the whole document's two-space dump writes it, one level deep. Strings hold
// no raw line breaks, so indenting after each one is safe.
std::string JsonFilePreferencesStore::memberText(const std::string& key,
                                                 const nlohmann::json& value)
{
    std::string text = "  " + nlohmann::json(key).dump() + ": ";
    const std::string dumped = value.dump(2);
    text.reserve(text.size() + dumped.size());
    for (const char c : dumped) {
        text += c;
        if (c == '\n')
            text += "  ";
    }
    return text;
}

// The document's text with one member set (text) or removed (null text), or as it is in memory
// (null key), joined from the members' stored texts: a change re-encodes only its own member,
// however large the others are. The result is byte for byte what dump(2) of the whole document
// gives.
std::string JsonFilePreferencesStore::documentTextWith(const std::string* key,
                                                       const std::string* text) const
{
    qsizetype size = 4 + (text ? qsizetype(text->size()) : 0);
    for (const auto& [name, member] : m_memberTexts)
        size += qsizetype(member.size()) + 2;
    std::string document;
    document.reserve(size_t(size));
    bool first = true;
    auto add = [&](const std::string& member) {
        document += first ? "{\n" : ",\n";
        document += member;
        first = false;
    };
    bool placed = false;
    for (const auto& [name, member] : m_memberTexts) {
        if (!placed && text && *key < name) {
            add(*text);
            placed = true;
        }
        if (key && name == *key) {
            if (text && !placed)
                add(*text);
            placed = true;
            continue;
        }
        add(member);
    }
    if (!placed && text)
        add(*text);
    document += first ? "{}" : "\n}";
    return document;
}

void JsonFilePreferencesStore::save(const std::string& text)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw PreferencesStoreError(QStringLiteral("Cannot create folder %1").arg(folder));
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw PreferencesStoreError(
            QStringLiteral("Cannot write preferences %1: %2").arg(m_filePath, file.errorString()));
}

} // namespace velmo
