#pragma once

namespace velmo {

// Where the links that reset the VPN credentials belong. It sets up the program's link receiver and
// handles no link itself.
class VpnCredentialsResetLinkService {
public:
    static VpnCredentialsResetLinkService& instance();

    VpnCredentialsResetLinkService(const VpnCredentialsResetLinkService&) = delete;
    VpnCredentialsResetLinkService& operator=(const VpnCredentialsResetLinkService&) = delete;

private:
    VpnCredentialsResetLinkService();
};

} // namespace velmo
