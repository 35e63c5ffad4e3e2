#pragma once

#include "platform/storage_error.h"

#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmo {

// The store could not be opened or a change could not be written.
class PreferencesStoreError : public StorageError {
public:
    using StorageError::StorageError;
};

// A typed read found a value of another kind under the key.
class PreferenceTypeError : public std::runtime_error {
public:
    explicit PreferenceTypeError(const QString& message) : std::runtime_error(message.toStdString())
    {
    }
};

// The user's key/value preferences. Every value keeps its JSON kind: text, flag, whole
// number, real number or list of texts; a typed read of another kind fails. Reads come from
// memory; a change is on disk when the call returns, or the call throws PreferencesStoreError
// (a coalesced change excepted).
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual QStringList keys() const = 0;
    virtual std::optional<nlohmann::json> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const nlohmann::json& value) = 0;
    virtual void remove(const QString& key) = 0;

    // Hears a coalesced write that failed, on the event loop.
    using WriteFailure = std::function<void(const PreferencesStoreError& error)>;
    // For values saved in quick runs whose loss in a crash costs nothing a restart cannot
    // correct: reads see the value at once, and the file is written once for all the changes
    // of a short burst. A write that fails reaches `failed` instead of the caller; the value
    // stays in memory and goes with the next write. Stores that cannot wait write at once.
    virtual void setValueCoalesced(const QString& key, const nlohmann::json& value,
                                   WriteFailure failed);
    // Writes the changes still waiting. Throws PreferencesStoreError.
    virtual void flush() {}

    bool contains(const QString& key) const { return value(key).has_value(); }

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);

    // The process's store: the user's preferences file, opened on first use. Throws
    // PreferencesStoreError when it cannot be opened; the next call tries again.
    static std::shared_ptr<PreferencesStore> shared();
    // Replaces the process's store (start-up and tests).
    static void setShared(std::shared_ptr<PreferencesStore> store);
};

} // namespace velmo
