#pragma once

#include "platform/preferences_store.h"

namespace velmo {

// The preferences as one JSON object in a file of the user's config folder, replaced
// atomically on every change.
class JsonFilePreferencesStore final : public PreferencesStore {
public:
    // Loads the file; a missing file is an empty store. Throws PreferencesStoreError when the
    // file cannot be read or does not hold a JSON object.
    static std::shared_ptr<JsonFilePreferencesStore> open(const QString& filePath);
    static QString defaultFilePath();

    QStringList keys() const override;
    std::optional<nlohmann::json> value(const QString& key) const override;
    void setValue(const QString& key, const nlohmann::json& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const { return m_filePath; }

private:
    JsonFilePreferencesStore(QString filePath, nlohmann::json document);
    void save(const nlohmann::json& document);

    QString m_filePath;
    nlohmann::json m_document;
};

} // namespace velmo
