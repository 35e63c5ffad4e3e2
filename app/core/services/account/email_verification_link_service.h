#pragma once

namespace velmo {

// Where the links that verify the account's e-mail address belong. It sets up the program's link
// receiver and handles no link itself.
class EmailVerificationLinkService {
public:
    static EmailVerificationLinkService& instance();

    EmailVerificationLinkService(const EmailVerificationLinkService&) = delete;
    EmailVerificationLinkService& operator=(const EmailVerificationLinkService&) = delete;

private:
    EmailVerificationLinkService();
};

} // namespace velmo
