#pragma once

#include "platform/secure_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

// The one place for secrets and identities between runs, under fixed keys of the encrypted
// per-user store. Every value is stored as text; typed values are parsed on reading. Nothing
// is kept in memory, and back-end failures fail the operation for the caller.
class SecureCredentialStore {
public:
    explicit SecureCredentialStore(std::shared_ptr<SecureStore> backend);

    // The process's store over the user's encrypted store, made on first use.
    static SecureCredentialStore& instance();

    // Account.
    QCoro::Task<void> saveSanctumToken(QString token);
    QCoro::Task<std::optional<QString>> getSanctumToken();
    QCoro::Task<void> clearSanctumToken();
    QCoro::Task<void> saveUserEmail(QString email);
    QCoro::Task<std::optional<QString>> getUserEmail();
    QCoro::Task<void> saveAccountUserId(qint64 id);
    // Nothing when absent, empty or not a whole number.
    QCoro::Task<std::optional<qint64>> getAccountUserId();
    QCoro::Task<void> clearAccountUserId();
    QCoro::Task<void> saveManageVpnProfiles(bool allowed);
    // True only for the stored text "true".
    QCoro::Task<bool> getManageVpnProfiles();
    QCoro::Task<void> clearManageVpnProfiles();

    // VPN credentials.
    QCoro::Task<void> saveVpnCredentials(QString email, QString password, QString username);
    QCoro::Task<void> saveVpnUsernameHint(QString username, std::optional<QString> email = {});
    QCoro::Task<void> saveVpnPassword(QString password);
    QCoro::Task<std::optional<QString>> getVpnPassword();
    QCoro::Task<void> clearVpnPassword();
    QCoro::Task<std::optional<QString>> getVpnUsername();
    QCoro::Task<void> clearVpnCredentials();

    // Tunnel session.
    QCoro::Task<void> saveTunnelSessionJson(QString json);
    QCoro::Task<std::optional<QString>> getTunnelSessionJson();
    QCoro::Task<void> clearTunnelSession();

    // Owner session.
    QCoro::Task<void> saveOwnerSession(std::optional<qint64> vpnAccountId, QDateTime expiresAt,
                                       std::optional<qint64> vpnProfileId, QString token);
    QCoro::Task<void> saveOwnerSessionExpiresAt(QDateTime expiresAt);
    QCoro::Task<std::optional<QString>> getOwnerSessionToken();
    // Nothing when absent, empty or not a date and time.
    QCoro::Task<std::optional<QDateTime>> getOwnerSessionExpiresAt();
    // Nothing when absent; else whether the text is exactly "true".
    QCoro::Task<std::optional<bool>> getIsPrimaryVpnProfile();
    QCoro::Task<void> clearOwnerSession();

    // Any key; only "stable_device_id" goes through these.
    QCoro::Task<void> writeGeneric(QString key, QString value);
    QCoro::Task<std::optional<QString>> readGeneric(QString key);

    // The texts under the account keys and the VPN credential keys, absent keys as nothing.
    using AccountKeyValues = std::vector<std::pair<QString, std::optional<QString>>>;
    // Reads what a sign-in may change, so that a failed sign-in can put it back.
    QCoro::Task<AccountKeyValues> readAccountKeys();
    // Puts the values back, removing the keys that were absent. Every key is tried, the
    // account token first; the first failure is raised afterwards.
    QCoro::Task<void> restoreAccountKeys(AccountKeyValues values);

    // Removes everything but "stable_device_id", so a device keeps its identifier across
    // accounts. A failure leaves the keys after the failing one in place.
    QCoro::Task<void> clearAll();

private:
    std::shared_ptr<SecureStore> m_backend;
};

} // namespace velmo
