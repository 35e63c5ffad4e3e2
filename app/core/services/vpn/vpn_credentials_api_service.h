#pragma once

#include "core/network/http_client.h"
#include "core/models/password_operation_result.h"

#include <QCoroTask>

#include <memory>

namespace velmo {

// The password calls of a shared-credential user, who has no account: the VPN user name
// alone identifies the profile, and no bearer is sent. Results, never exceptions.
class VpnCredentialsApiService {
public:
    explicit VpnCredentialsApiService(std::shared_ptr<HttpClient> client);

    // The user name is trimmed; the passwords are sent as given.
    QCoro::Task<PasswordOperationResult> changePassword(QString currentPassword, QString password,
                                                        QString confirmation, QString username);
    QCoro::Task<PasswordOperationResult> forgotPassword(QString username);

    static PasswordOperationResult resultOf(const HttpResponse& response);

private:
    QCoro::Task<PasswordOperationResult> post(HttpRequest request);

    std::shared_ptr<HttpClient> m_client;
};

} // namespace velmo
