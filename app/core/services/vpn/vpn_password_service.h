#pragma once

#include "core/network/http_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/models/password_operation_result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmo {

// Drops the cached profiles and the tunnel session after a credential change, and with
// `remintIfDisconnected` opens a new tunnel session when no tunnel runs.
using InvalidateTunnelAfterCredentialChange =
    std::function<QCoro::Task<void>(std::optional<qint64> profileId, bool remintIfDisconnected)>;

// Changes or resets the password of the signed-in account's primary VPN profile, then keeps
// the stored VPN password and the tunnel session in step. Results, never exceptions. Once the
// service has accepted a change it is reported as done; a local step that fails after that is
// logged on its own.
class VpnPasswordService {
public:
    VpnPasswordService(AccountAuthService& account, SecureCredentialStore& store,
                       std::shared_ptr<HttpClient> client,
                       InvalidateTunnelAfterCredentialChange invalidateTunnel);

    QCoro::Task<PasswordOperationResult> changePassword(QString currentPassword, QString password,
                                                        QString confirmation,
                                                        std::optional<qint64> profileId);
    QCoro::Task<PasswordOperationResult> resetPrimaryPassword();

private:
    QCoro::Task<std::optional<QString>> accountToken();
    // The accepted answer, with a revoked owner session cleared; or the failed result.
    QCoro::Task<std::variant<HttpResponse, PasswordOperationResult>>
    exchange(std::function<HttpRequest(const QString& token)> build);
    QCoro::Task<void> clearRevokedOwnerSession(QByteArray body);
    QCoro::Task<void> storeNewPassword(QString password);

    AccountAuthService& m_account;
    SecureCredentialStore& m_store;
    std::shared_ptr<HttpClient> m_client;
    InvalidateTunnelAfterCredentialChange m_invalidateTunnel;
};

} // namespace velmo
