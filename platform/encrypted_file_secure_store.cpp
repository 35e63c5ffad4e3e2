#include "platform/encrypted_file_secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Format marker and version; also bound to the ciphertext as associated data.
const QByteArray kMagic = QByteArrayLiteral("VSS1");

SecureStoreError systemError(const QString& what, const QString& path)
{
    return SecureStoreError(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Nothing when the file does not exist. Refuses links, other kinds of files and files of
// other users.
std::optional<QByteArray> readPrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw systemError(QStringLiteral("Cannot open"), path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw systemError(QStringLiteral("Cannot inspect"), path);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw SecureStoreError(QStringLiteral("Refusing %1: not a file of ours").arg(path));
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw systemError(QStringLiteral("Cannot read"), path);
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    return content;
}

// Writes a 0600 file beside the target and renames it over the target, which replaces a
// link instead of following it.
void writePrivateFileAtomically(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temporary = native + ".tmp";
    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        throw systemError(QStringLiteral("Cannot remove"), QFile::decodeName(temporary));
    {
        FileDescriptor fd(::open(temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throw systemError(QStringLiteral("Cannot create"), QFile::decodeName(temporary));
        if (::fchmod(fd.get(), 0600) != 0)
            throw systemError(QStringLiteral("Cannot protect"), QFile::decodeName(temporary));
        qsizetype written = 0;
        while (written < content.size()) {
            const ssize_t count =
                ::write(fd.get(), content.constData() + written, size_t(content.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                throw systemError(QStringLiteral("Cannot write"), QFile::decodeName(temporary));
            written += count;
        }
        if (::fsync(fd.get()) != 0)
            throw systemError(QStringLiteral("Cannot flush"), QFile::decodeName(temporary));
    }
    if (::rename(temporary.constData(), native.constData()) != 0)
        throw systemError(QStringLiteral("Cannot replace"), path);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newCipherContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw SecureStoreError(QStringLiteral("Cannot allocate a cipher context"));
    return context;
}

auto bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

auto bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray seal(const QByteArray& key, const QByteArray& plaintext)
{
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1)
        throw SecureStoreError(QStringLiteral("No random bytes for the nonce"));
    auto context = newCipherContext();
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int length = 0;
    int finalLength = 0;
    const bool sealed =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(kMagic), int(kMagic.size())) ==
            1 &&
        EVP_EncryptUpdate(context.get(), bytes(ciphertext), &length, bytes(plaintext),
                          int(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), bytes(ciphertext) + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes(tag)) == 1;
    if (!sealed)
        throw SecureStoreError(QStringLiteral("Encryption failed"));
    return kMagic + nonce + ciphertext + tag;
}

QByteArray unseal(const QByteArray& key, const QByteArray& sealed)
{
    const qsizetype overhead = kMagic.size() + kNonceBytes + kTagBytes;
    if (sealed.size() < overhead || !sealed.startsWith(kMagic))
        throw SecureStoreError(QStringLiteral("The encrypted store has an unknown format"));
    const QByteArray nonce = sealed.mid(kMagic.size(), kNonceBytes);
    const QByteArray ciphertext = sealed.mid(kMagic.size() + kNonceBytes, sealed.size() - overhead);
    QByteArray tag = sealed.right(kTagBytes);
    auto context = newCipherContext();
    QByteArray plaintext(ciphertext.size(), '\0');
    int length = 0;
    int finalLength = 0;
    const bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(kMagic), int(kMagic.size())) ==
            1 &&
        EVP_DecryptUpdate(context.get(), bytes(plaintext), &length, bytes(ciphertext),
                          int(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + length, &finalLength) == 1;
    if (!opened)
        throw SecureStoreError(QStringLiteral("The encrypted store failed its integrity check"));
    return plaintext;
}

} // namespace

EncryptedFileSecureStore::EncryptedFileSecureStore(QString folder) : m_folder(std::move(folder))
{
}

QString EncryptedFileSecureStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/secure");
}

QString EncryptedFileSecureStore::keyFilePath() const
{
    return m_folder + QStringLiteral("/store.key");
}

QString EncryptedFileSecureStore::dataFilePath() const
{
    return m_folder + QStringLiteral("/store.sealed");
}

QCoro::Task<std::optional<QString>> EncryptedFileSecureStore::read(QString key)
{
    const Entries entries = load();
    const auto it = entries.find(key);
    if (it == entries.end())
        co_return std::nullopt;
    co_return it->second;
}

QCoro::Task<void> EncryptedFileSecureStore::write(QString key, QString value)
{
    Entries entries = load();
    entries[key] = value;
    save(entries);
    co_return;
}

QCoro::Task<void> EncryptedFileSecureStore::remove(QString key)
{
    Entries entries = load();
    if (entries.erase(key) > 0)
        save(entries);
    co_return;
}

void EncryptedFileSecureStore::ensureFolder() const
{
    const QByteArray native = QFile::encodeName(m_folder);
    const QString parent = QFileInfo(m_folder).absolutePath();
    if (!QDir().mkpath(parent))
        throw SecureStoreError(QStringLiteral("Cannot create folder %1").arg(parent));
    if (::mkdir(native.constData(), 0700) == 0)
        return;
    if (errno != EEXIST)
        throw systemError(QStringLiteral("Cannot create folder"), m_folder);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        throw systemError(QStringLiteral("Cannot inspect"), m_folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw SecureStoreError(QStringLiteral("Refusing %1: not a folder of ours").arg(m_folder));
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw systemError(QStringLiteral("Cannot protect folder"), m_folder);
}

std::optional<QByteArray> EncryptedFileSecureStore::loadKey() const
{
    auto key = readPrivateFile(keyFilePath());
    if (key && key->size() != kKeyBytes)
        throw SecureStoreError(QStringLiteral("The key file %1 is damaged").arg(keyFilePath()));
    return key;
}

QByteArray EncryptedFileSecureStore::loadOrCreateKey() const
{
    if (auto key = loadKey())
        return *key;
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(bytes(key), kKeyBytes) != 1)
        throw SecureStoreError(QStringLiteral("No random bytes for the key"));
    writePrivateFileAtomically(keyFilePath(), key);
    return key;
}

EncryptedFileSecureStore::Entries EncryptedFileSecureStore::load() const
{
    ensureFolder();
    const auto sealed = readPrivateFile(dataFilePath());
    if (!sealed)
        return {};
    const auto key = loadKey();
    if (!key)
        throw SecureStoreError(QStringLiteral("The encrypted store has lost its key"));
    const QByteArray plaintext = unseal(*key, *sealed);
    Entries entries;
    try {
        const auto document = nlohmann::json::parse(plaintext.constBegin(), plaintext.constEnd());
        if (!document.is_object())
            throw SecureStoreError(QStringLiteral("The encrypted store holds unreadable entries"));
        for (const auto& [name, value] : document.items())
            entries[QString::fromStdString(name)] =
                QString::fromStdString(value.get<std::string>());
    } catch (const nlohmann::json::exception&) {
        throw SecureStoreError(QStringLiteral("The encrypted store holds unreadable entries"));
    }
    return entries;
}

void EncryptedFileSecureStore::save(const Entries& entries) const
{
    auto document = nlohmann::json::object();
    for (const auto& [name, value] : entries)
        document[name.toStdString()] = value.toStdString();
    const std::string text = document.dump();
    writePrivateFileAtomically(dataFilePath(),
                               seal(loadOrCreateKey(), QByteArray::fromStdString(text)));
}

} // namespace velmo
