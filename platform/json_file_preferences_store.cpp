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
    for (const auto& [key, value] : m_document.items())
        m_memberTexts.emplace(key, memberText(key, value));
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
    save(documentTextWith(name, &text));
    m_document[name] = value;
    m_memberTexts[name] = std::move(text);
}

void JsonFilePreferencesStore::remove(const QString& key)
{
    const std::string name = key.toStdString();
    if (!m_document.contains(name))
        return;
    save(documentTextWith(name, nullptr));
    m_document.erase(name);
    m_memberTexts.erase(name);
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

// The document's text with one member set (text) or removed (null), joined from the members'
// stored texts: a change re-encodes only its own member, however large the others are. The
// result is byte for byte what dump(2) of the whole document gives.
std::string JsonFilePreferencesStore::documentTextWith(const std::string& key,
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
        if (!placed && text && key < name) {
            add(*text);
            placed = true;
        }
        if (name == key) {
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
