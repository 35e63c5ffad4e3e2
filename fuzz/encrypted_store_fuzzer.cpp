// The encrypted store's file as it may be found on disk, under a fixed key: the input as the
// sealed file itself, and the input sealed with the key, so that the entries inside are read
// too.

#include "fuzz/fuzz_support.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/sealed_data.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QByteArray kKey(32, '\x5a');
// A private folder for the store.
QString storeFolder()
{
    static QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("secure"));
    velmo::fuzz::check(
        QDir().mkpath(folder) &&
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
        "the store's folder can be made");
    return folder;
}

// A store in a private folder that holds the fixed key.
velmo::EncryptedFileSecureStore& store()
{
    static velmo::EncryptedFileSecureStore instance(storeFolder());
    static const bool keyed = [] {
        velmo::fuzz::writeFile(instance.keyFilePath(), kKey);
        return true;
    }();
    (void)keyed;
    return instance;
}

void readStoreFile(const QByteArray& content)
{
    // A damaged store goes aside with its key: put the key back and drop what went aside, so
    // every input meets the same store and long runs do not fill the disk.
    velmo::fuzz::removeMovedAside(QFileInfo(store().dataFilePath()).absolutePath());
    velmo::fuzz::writeFile(store().keyFilePath(), kKey);
    velmo::fuzz::writeFile(store().dataFilePath(), content);
    try {
        (void)velmo::fuzz::finishedOutcome(store().read(QStringLiteral("sanctum_token")));
    } catch (const velmo::SecureStoreError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = velmo::fuzz::bytesOf(data, size);
    readStoreFile(input);
    readStoreFile(velmo::SealedData::seal(kKey, input));
    return 0;
}
