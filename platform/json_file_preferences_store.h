#pragma once

#include "platform/preferences_store.h"

#include <map>
#include <string>

namespace velmo {

// The preferences as one JSON object in a file of the user's config folder, replaced
// atomically on every change. A file that holds no JSON object (not JSON, another kind of
// value, nested deeper than the bounded parse allows) is moved aside and the store starts
// empty.
class JsonFilePreferencesStore final : public PreferencesStore {
public:
    // Loads the file; a missing file is an empty store. Throws PreferencesStoreError when the
    // file cannot be read, or holds no JSON object and cannot be moved aside.
    static std::shared_ptr<JsonFilePreferencesStore> open(const QString& filePath);
    static QString defaultFilePath();

    QStringList keys() const override;
    std::optional<nlohmann::json> value(const QString& key) const override;
    void setValue(const QString& key, const nlohmann::json& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const { return m_filePath; }

private:
    JsonFilePreferencesStore(QString filePath, nlohmann::json document);
    static void moveAside(const QString& filePath);
    static std::string memberText(const std::string& key, const nlohmann::json& value);
    std::string documentTextWith(const std::string& key, const std::string* text) const;
    void save(const std::string& text);

    QString m_filePath;
    nlohmann::json m_document;
    // Each member's encoded text, kept so that a change writes the file without re-encoding
    // the others (a cached server catalog is megabytes).
    std::map<std::string, std::string, std::less<>> m_memberTexts;
};

} // namespace velmo
