#pragma once

#include "core/models/session_identity.h"
#include "core/models/vpn_profile_info.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The models of the account answers. Each is read from a JSON object: a missing or null
// member takes the default written beside it, a member of the wrong JSON kind fails the read
// with FormatError.

enum class DashboardPasswordStatus { set, unset };

// Whether and how the account's own password (not a VPN password) can be set.
struct DashboardPasswordInfo {
    // "unset" in any letter case; any other text means set.
    DashboardPasswordStatus status = DashboardPasswordStatus::set;
    bool canSet = false;
    bool canChange = true;
    QStringList setVia;

    static DashboardPasswordInfo fromJson(const nlohmann::json& object);

    friend bool operator==(const DashboardPasswordInfo&, const DashboardPasswordInfo&) = default;
};

// The user of an account answer.
struct AccountUser {
    qint64 id = 0;
    QString email;
    DashboardPasswordInfo dashboardPassword;

    static AccountUser fromJson(const nlohmann::json& object);

    friend bool operator==(const AccountUser&, const AccountUser&) = default;
};

// The "account" object of the profile answer.
struct AccountStatusInfo {
    bool emailVerified = false;
    bool dashboardReady = false;
    std::optional<QString> signupSource;

    static AccountStatusInfo fromJson(const nlohmann::json* object);

    friend bool operator==(const AccountStatusInfo&, const AccountStatusInfo&) = default;
};

// The account profile of GET /auth/me.
struct AccountMeResponse {
    AccountUser user;
    AccountStatusInfo account;
    VpnProfileInfo vpn;
    QStringList nextSteps;
    AccountCapabilities capabilities;

    // From the answer's "data" object, or from the whole answer when it has none; the user
    // is the "user" object, else that object itself.
    static AccountMeResponse fromJson(const nlohmann::json& answer);

    friend bool operator==(const AccountMeResponse&, const AccountMeResponse&) = default;
};

} // namespace velmo
