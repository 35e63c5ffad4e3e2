#pragma once

#include "core/models/vpn_profile_info.h"
#include "core/services/auth/secure_credential_store.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace velmo {

// Keeps the stored VPN user name and password in line with what the service answers.
// Failures of the secure store reach the caller.
class VpnCredentialPersistence {
public:
    // The (password, user name) a tunnel-session answer carries, both not empty: the primary
    // profile's, a top-level password over it, the user block's and the top-level user name
    // filling what is still missing.
    static std::optional<std::pair<QString, QString>>
    extractTunnelSessionCredentials(const nlohmann::json& data);
    // Stores the credentials the answer carries, with the e-mail when there is one.
    static QCoro::Task<void> persistFromTunnelSessionIfPresent(SecureCredentialStore& store,
                                                               nlohmann::json data, QString email);
    // Takes the profile's user name as the stored hint, dropping stored credentials of another
    // name first.
    static QCoro::Task<void> syncProfileHint(SecureCredentialStore& store, VpnProfileInfo vpn,
                                             std::optional<QString> email);
};

} // namespace velmo
