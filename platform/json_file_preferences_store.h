#pragma once

#include "platform/preferences_store.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace velmo {

struct JsonFilePreferencesStoreTimings {
    // How long a coalesced change may wait for others before the file is written: a connect's
    // stage changes fall into one write, and a crash loses no more than this.
    std::chrono::milliseconds coalescedWriteWindow = std::chrono::seconds(1);
};

// The preferences as one JSON object in a file of the user's config folder, replaced
// atomically on every change; a coalesced change waits for the others of its burst. Each write
// is the whole document in memory, so writes keep their order, and a write of a document the
// file already holds is skipped. What waits is written when the store is destroyed. A file that
// holds no JSON object (not JSON, another kind of value, nested deeper than the bounded parse
// allows) is moved aside and the store starts empty.
class JsonFilePreferencesStore final : public PreferencesStore {
public:
    // Loads the file; a missing file is an empty store. Throws PreferencesStoreError when the
    // file cannot be read, or holds no JSON object and cannot be moved aside.
    static std::shared_ptr<JsonFilePreferencesStore>
    open(const QString& filePath, JsonFilePreferencesStoreTimings timings = {});
    static QString defaultFilePath();
    ~JsonFilePreferencesStore() override;

    QStringList keys() const override;
    std::optional<nlohmann::json> value(const QString& key) const override;
    void setValue(const QString& key, const nlohmann::json& value) override;
    void remove(const QString& key) override;
    void setValueCoalesced(const QString& key, const nlohmann::json& value,
                           WriteFailure failed) override;
    void flush() override;

    const QString& filePath() const { return m_filePath; }

private:
    JsonFilePreferencesStore(QString filePath, nlohmann::json document,
                             JsonFilePreferencesStoreTimings timings);
    static void moveAside(const QString& filePath);
    static std::string memberText(const std::string& key, const nlohmann::json& value);
    // Null `key`: the document as it is in memory.
    std::string documentTextWith(const std::string* key, const std::string* text) const;
    bool holds(const std::string& key, const std::string& text) const;
    void save(const std::string& text);
    void savedAll();
    void flushWaiting();

    QString m_filePath;
    JsonFilePreferencesStoreTimings m_timings;
    nlohmann::json m_document;
    // Coalesced changes that are in memory but not yet in the file, and who hears their failure.
    bool m_unsaved = false;
    std::vector<WriteFailure> m_waitingFailures;
    std::unique_ptr<QTimer> m_flushTimer;
    // Each member's encoded text, kept so that a change writes the file without re-encoding
    // the others (a cached server catalog is megabytes).
    std::map<std::string, std::string, std::less<>> m_memberTexts;
};

} // namespace velmo
