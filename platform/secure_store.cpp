/*
 * Builds the user's store: a DefaultSecureStore under the program's fixed store name, over the
 * encrypted file store's default folder.
 */
#include "platform/secure_store.h"

#include "platform/default_secure_store.h"
#include "platform/encrypted_file_secure_store.h"

namespace velmo {

std::shared_ptr<SecureStore> SecureStore::openDefault()
{
    return std::make_shared<DefaultSecureStore>(QStringLiteral("VelmoVPN"),
                                                EncryptedFileSecureStore::defaultFolder());
}

} // namespace velmo
