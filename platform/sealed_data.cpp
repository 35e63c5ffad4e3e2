/*
 * Seals and opens byte data with AES-256-GCM through OpenSSL's EVP interface. seal draws a fresh
 * nonce on each call, feeds the format marker as associated data, encrypts, and lays out marker,
 * nonce, ciphertext and tag back to back. open splits that layout by the fixed sizes, replays the
 * same steps and lets the final step verify the tag. Allocation and random-number failures throw
 * SecureStoreError, while open reports any mismatch as nothing.
 */
#include "platform/sealed_data.h"

#include "platform/secure_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace velmo {

namespace {

// The GCM nonce length, set explicitly on each context before the key and nonce are given.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Written in clear at the start of sealed data and also authenticated as associated data, so
// altering it fails the tag check.
const QByteArray kMagic = QByteArrayLiteral("VSS1");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Owned by a unique_ptr, so the context is freed on every return and on each throw in seal and
// open.
CipherContext newCipherContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw SecureStoreError(QStringLiteral("Cannot allocate a cipher context"));
    return context;
}

// Views a byte array as OpenSSL's unsigned bytes; this overload serves inputs and the other serves
// output buffers.
auto bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

auto bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray randomBytes(int count, const char* purpose)
{
    QByteArray random(count, '\0');
    if (RAND_bytes(bytes(random), count) != 1)
        throw SecureStoreError(QStringLiteral("No random bytes for the %1").arg(purpose));
    return random;
}

} // namespace

QByteArray SealedData::newKey()
{
    return randomBytes(keyBytes, "key");
}

QByteArray SealedData::seal(const QByteArray& key, const QByteArray& plaintext)
{
    const QByteArray nonce = randomBytes(kNonceBytes, "nonce");
    auto context = newCipherContext();
    // GCM adds no padding, so the ciphertext is exactly as long as the plaintext and the final
    // step writes nothing more.
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int length = 0;
    int finalLength = 0;
    // Each step runs only if the previous one succeeded; the marker is passed with a null output,
    // which makes it associated data.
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
    // For a 10-byte plaintext the result is 4 + 12 + 10 + 16 = 42 bytes.
    return kMagic + nonce + ciphertext + tag;
}

std::optional<QByteArray> SealedData::open(const QByteArray& key, const QByteArray& sealed)
{
    // 4 + 12 + 16 = 32 bytes of marker, nonce and tag; anything shorter cannot hold even an empty
    // plaintext.
    const qsizetype overhead = kMagic.size() + kNonceBytes + kTagBytes;
    if (key.size() != keyBytes || sealed.size() < overhead || !sealed.startsWith(kMagic))
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kMagic.size(), kNonceBytes);
    // The ciphertext is everything between nonce and tag: a 42-byte input gives 42 - 32 = 10 bytes
    // from offset 16.
    const QByteArray ciphertext = sealed.mid(kMagic.size() + kNonceBytes, sealed.size() - overhead);
    QByteArray tag = sealed.right(kTagBytes);
    auto context = newCipherContext();
    QByteArray plaintext(ciphertext.size(), '\0');
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set before DecryptFinal_ex, which fails when the tag does not match
    // marker, ciphertext and key.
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
    // On failure the partly decrypted buffer is dropped, so bytes that failed the check never
    // leave open.
    if (!opened)
        return std::nullopt;
    return plaintext;
}

} // namespace velmo
