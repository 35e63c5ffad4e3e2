// The encrypted store's file as it may be found on disk, under a fixed key: the input as the
// sealed file itself, and the input sealed with the key, so that the entries inside are read
// too.

#include "fuzz/fuzz_support.h"
#include "platform/encrypted_file_secure_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

namespace {

const QByteArray kKey(32, '\x5a');
const QByteArray kMagic = QByteArrayLiteral("VSS1");

// The store's format: the magic, a 12-byte nonce, the AES-256-GCM ciphertext with the magic
// as associated data, then the 16-byte tag. A fixed nonce is fine for a test key.
QByteArray sealed(const QByteArray& plaintext)
{
    const QByteArray nonce(12, '\x01');
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(16, '\0');
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto in = [](const QByteArray& bytes) {
        return reinterpret_cast<const unsigned char*>(bytes.constData());
    };
    int length = 0;
    int tail = 0;
    velmo::fuzz::check(
        context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, in(kKey), in(nonce)) &&
            EVP_EncryptUpdate(context.get(), nullptr, &length, in(kMagic), int(kMagic.size())) &&
            EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(ciphertext.data()),
                              &length, in(plaintext), int(plaintext.size())) &&
            EVP_EncryptFinal_ex(context.get(),
                                reinterpret_cast<unsigned char*>(ciphertext.data()) + length,
                                &tail) &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tag.size()), tag.data()),
        "the input can be sealed");
    return kMagic + nonce + ciphertext + tag;
}

// A store in a private folder that holds the fixed key.
velmo::EncryptedFileSecureStore& store()
{
    static QTemporaryDir root;
    static velmo::EncryptedFileSecureStore instance = [] {
        const QString folder = root.filePath(QStringLiteral("secure"));
        velmo::fuzz::check(QDir().mkpath(folder) &&
                               QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ExeOwner),
                           "the store's folder can be made");
        velmo::EncryptedFileSecureStore made(folder);
        velmo::fuzz::writeFile(made.keyFilePath(), kKey);
        return made;
    }();
    return instance;
}

void readStoreFile(const QByteArray& content)
{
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
    readStoreFile(sealed(input));
    return 0;
}
