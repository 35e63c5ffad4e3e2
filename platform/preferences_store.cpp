/*
 * Implements PreferencesStore's typed accessors on top of its raw JSON value() and setValue(), and
 * owns the process-wide store. Each getter reads the stored JSON once and returns nothing for a
 * missing key. It throws PreferenceTypeError when the stored kind differs. Each setter converts
 * its argument to JSON and goes through setValue, which may throw PreferencesStoreError. shared()
 * opens the default JSON file lazily into a static slot that setShared can replace, and a Qt post
 * routine flushes whatever store that slot holds at application shutdown.
 */
#include "platform/preferences_store.h"

#include "platform/json_file_preferences_store.h"
#include "platform/storage_log.h"

#include <QCoreApplication>

namespace velmo {

namespace {

void flushSharedStore();

std::shared_ptr<PreferencesStore>& sharedStore()
{
    static std::shared_ptr<PreferencesStore> store;
    // The comma expression registers the post routine once, on the first call to sharedStore(),
    // before any store can be put in the slot.
    static const bool flushedAtExit = (qAddPostRoutine(flushSharedStore), true);
    Q_UNUSED(flushedAtExit);
    return store;
}

QString kindName(const nlohmann::json& value)
{
    return QString::fromUtf8(value.type_name());
}

PreferenceTypeError wrongKind(const QString& key, const char* wanted, const nlohmann::json& value)
{
    return PreferenceTypeError(QStringLiteral("Preference \"%1\" holds %2, not %3")
                                   .arg(key, kindName(value), QString::fromUtf8(wanted)));
}

// At a clean exit, while everything that logs is still alive: what waits is written.
void flushSharedStore()
{
    if (const auto& store = sharedStore()) {
        try {
            // A failed flush at shutdown is logged and not thrown, so shutdown continues.
            store->flush();
        } catch (const PreferencesStoreError& error) {
            StorageLog::warning(QString::fromStdString(error.what()));
        }
    }
}

} // namespace

// This base version writes at once. A failure goes to `failed` instead of leaving the call, and it
// is dropped when `failed` is empty.
void PreferencesStore::setValueCoalesced(const QString& key, const nlohmann::json& value,
                                         WriteFailure failed)
{
    try {
        setValue(key, value);
    } catch (const PreferencesStoreError& error) {
        if (failed)
            failed(error);
    }
}

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->is_string())
        throw wrongKind(key, "string", *stored);
    return QString::fromStdString(stored->get<std::string>());
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->is_boolean())
        throw wrongKind(key, "boolean", *stored);
    return stored->get<bool>();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->is_number_integer())
        throw wrongKind(key, "integer", *stored);
    // Only JSON integers pass here; a real number such as 3.0 is refused.
    return stored->get<qint64>();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // Integers are refused: a value written with setInt, e.g. 3, throws here rather than reading
    // as 3.0.
    if (!stored->is_number_float())
        throw wrongKind(key, "real number", *stored);
    return stored->get<double>();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->is_array())
        throw wrongKind(key, "list of strings", *stored);
    QStringList list;
    for (const auto& item : *stored) {
        // One non-string item refuses the whole list, and the message describes the list as a
        // whole.
        if (!item.is_string())
            throw wrongKind(key, "list of strings", *stored);
        list << QString::fromStdString(item.get<std::string>());
    }
    return list;
}

void PreferencesStore::setString(const QString& key, const QString& value)
{
    setValue(key, value.toStdString());
}

void PreferencesStore::setBool(const QString& key, bool value)
{
    setValue(key, value);
}

void PreferencesStore::setInt(const QString& key, qint64 value)
{
    setValue(key, value);
}

void PreferencesStore::setDouble(const QString& key, double value)
{
    setValue(key, value);
}

void PreferencesStore::setStringList(const QString& key, const QStringList& value)
{
    auto list = nlohmann::json::array();
    for (const auto& item : value)
        list.push_back(item.toStdString());
    setValue(key, list);
}

std::shared_ptr<PreferencesStore> PreferencesStore::shared()
{
    auto& store = sharedStore();
    // The slot is filled only when open returns; if it throws, the slot stays empty for the next
    // call.
    if (!store)
        store = JsonFilePreferencesStore::open(JsonFilePreferencesStore::defaultFilePath());
    return store;
}

void PreferencesStore::setShared(std::shared_ptr<PreferencesStore> store)
{
    sharedStore() = std::move(store);
}

} // namespace velmo
