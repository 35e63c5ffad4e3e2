#include "platform/json_file_preferences_store.h"

#include "platform/bounded_json.h"
#include "platform/damaged_file.h"
#include "platform/storage_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace velmo {

std::shared_ptr<JsonFilePreferencesStore> JsonFilePreferencesStore::open(const QString& filePath)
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
        new JsonFilePreferencesStore(filePath, std::move(document)));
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

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath, nlohmann::json document)
    : m_filePath(std::move(filePath)), m_document(std::move(document))
{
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
    auto changed = m_document;
    changed[key.toStdString()] = value;
    save(changed);
    m_document = std::move(changed);
}

void JsonFilePreferencesStore::remove(const QString& key)
{
    if (!m_document.contains(key.toStdString()))
        return;
    auto changed = m_document;
    changed.erase(key.toStdString());
    save(changed);
    m_document = std::move(changed);
}

void JsonFilePreferencesStore::save(const nlohmann::json& document)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw PreferencesStoreError(QStringLiteral("Cannot create folder %1").arg(folder));
    QSaveFile file(m_filePath);
    const std::string text = document.dump(2);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw PreferencesStoreError(
            QStringLiteral("Cannot write preferences %1: %2").arg(m_filePath, file.errorString()));
}

} // namespace velmo
