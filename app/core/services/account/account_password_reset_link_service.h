#pragma once

namespace velmo {

// Where the account's password-reset links belong. It sets up the program's link receiver and
// handles no link itself.
class AccountPasswordResetLinkService {
public:
    static AccountPasswordResetLinkService& instance();

    AccountPasswordResetLinkService(const AccountPasswordResetLinkService&) = delete;
    AccountPasswordResetLinkService& operator=(const AccountPasswordResetLinkService&) = delete;

private:
    AccountPasswordResetLinkService();
};

} // namespace velmo
