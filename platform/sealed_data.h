#pragma once

#include <QByteArray>

#include <optional>

namespace velmo {

// The encrypted store's document sealed with AES-256-GCM: the format marker "VSS1" (also bound
// to the ciphertext as associated data), a random 96-bit nonce, the ciphertext and the 128-bit
// tag. Failures to seal throw SecureStoreError.
class SealedData {
public:
    static constexpr int keyBytes = 32;

    // A random key.
    static QByteArray newKey();
    static QByteArray seal(const QByteArray& key, const QByteArray& plaintext);
    // Nothing when the data has another format or fails its integrity check under the key.
    static std::optional<QByteArray> open(const QByteArray& key, const QByteArray& sealed);
};

} // namespace velmo
