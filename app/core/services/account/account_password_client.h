#pragma once

#include "core/models/account_auth_results.h"
#include "core/network/http_client.h"

#include <QCoroTask>

#include <memory>

namespace velmo {

// The request of a password-reset e-mail.
class AccountPasswordClient {
public:
    explicit AccountPasswordClient(std::shared_ptr<HttpClient> client);

    // POST /auth/forgot-password: any status from 200 to 299 is the plain success, whatever
    // the body; a transport failure is the connection failure.
    QCoro::Task<AccountAuthResult> forgotPassword(QString email);

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace velmo
