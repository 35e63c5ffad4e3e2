#pragma once

#include "core/models/auth_models.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/utils/clock.h"

#include <QCoroTask>

#include <optional>

namespace velmo {

// Keeps the tunnel session in the encrypted store between runs. The user's e-mail address is
// never stored with it and the password only under its own key. A copy that older releases
// kept in the plain preferences is moved into the encrypted store on the first load. Nothing
// here fails towards the caller: a failed write leaves what was stored before, a failed read
// is no stored session.
class TunnelSessionStorage {
public:
    struct Loaded {
        // The stored JSON itself held a password, as older releases wrote it.
        bool hadLegacyPassword = false;
        AuthData session;
    };

    static QCoro::Task<void> persist(SecureCredentialStore& store, AuthData session);
    static QCoro::Task<std::optional<Loaded>> loadRaw(SecureCredentialStore& store,
                                                      const Clock& clock = Clock::system());
    // Leaves the stored VPN user name and password alone.
    static QCoro::Task<void> clear(SecureCredentialStore& store);
};

} // namespace velmo
