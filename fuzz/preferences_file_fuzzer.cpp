// The preferences file as the store finds it at start: any content, then every value read
// back in each of its typed forms.

#include "fuzz/fuzz_support.h"
#include "platform/json_file_preferences_store.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// One temporary folder per process, made on first use, so every input writes the same file path.
const QString& preferencesPath()
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("preferences.json"));
    return path;
}

// A value of another type throws PreferenceTypeError, which is an expected outcome here. Any other
// exception escapes to the fuzzer.
template <typename Read>
void readTyped(Read read)
{
    try {
        (void)read();
    } catch (const velmo::PreferenceTypeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using velmo::JsonFilePreferencesStore;
    // Files the store moved aside on earlier inputs are removed, so each input starts from the
    // same folder.
    velmo::fuzz::removeMovedAside(QFileInfo(preferencesPath()).absolutePath());
    velmo::fuzz::writeFile(preferencesPath(), velmo::fuzz::bytesOf(data, size));
    std::shared_ptr<JsonFilePreferencesStore> store;
    try {
        store = JsonFilePreferencesStore::open(preferencesPath());
    } catch (const velmo::PreferencesStoreError&) {
        // Content that the store refuses to open is an accepted end for this input.
        return 0;
    }
    for (const QString& key : store->keys()) {
        (void)store->value(key);
        readTyped([&] { return store->getString(key); });
        readTyped([&] { return store->getBool(key); });
        readTyped([&] { return store->getInt(key); });
        readTyped([&] { return store->getDouble(key); });
        readTyped([&] { return store->getStringList(key); });
    }
    return 0;
}
