/*
 * Maps each named credential onto one key of a key-value secure backend, writing numbers, flags
 * and dates as text. A table puts every key in the account, owner-session or tunnel-session group,
 * and that table drives the bulk clears and the account snapshot and restore. Operations await the
 * backend one write or remove at a time and let its failures propagate, except restoreAccountKeys,
 * which carries on and rethrows the first failure at the end.
 */
#include "core/services/auth/secure_credential_store.h"

#include "core/utils/whole_number.h"

#include <QStringList>

#include <array>

namespace velmo {

namespace {

const QString kSanctumToken = QStringLiteral("sanctum_token");
const QString kUserEmail = QStringLiteral("user_email");
const QString kAccountUserId = QStringLiteral("account_user_id");
const QString kManageVpnProfiles = QStringLiteral("manage_vpn_profiles");
const QString kVpnUsername = QStringLiteral("vpn_username");
const QString kVpnPassword = QStringLiteral("vpn_password");
const QString kTunnelSessionJson = QStringLiteral("tunnel_session_json");
const QString kOwnerSessionToken = QStringLiteral("owner_session_token");
const QString kOwnerSessionExpiresAt = QStringLiteral("owner_session_expires_at");
const QString kIsPrimaryVpnProfile = QStringLiteral("is_primary_vpn_profile");
const QString kVpnProfileId = QStringLiteral("vpn_profile_id");
const QString kVpnAccountId = QStringLiteral("vpn_account_id");
// Written for true and compared against on read, so any other stored text reads as false.
const QString kTrue = QStringLiteral("true");

// What a key belongs to: the account and its VPN credentials (what a sign-in may change),
// the owner session, or the tunnel session.
enum class KeyGroup { account, ownerSession, tunnelSession };

struct StoredKey {
    // Refers to the key constants above rather than copying them; those constants live for the
    // whole program.
    const QString& name;
    KeyGroup group;
};

// Every key but "stable_device_id", in the order in which everything is cleared; the account
// token comes first.
const std::array<StoredKey, 12> kStoredKeys{{
    {kSanctumToken, KeyGroup::account},
    {kOwnerSessionToken, KeyGroup::ownerSession},
    {kOwnerSessionExpiresAt, KeyGroup::ownerSession},
    {kVpnProfileId, KeyGroup::ownerSession},
    {kVpnAccountId, KeyGroup::ownerSession},
    {kIsPrimaryVpnProfile, KeyGroup::ownerSession},
    {kTunnelSessionJson, KeyGroup::tunnelSession},
    {kAccountUserId, KeyGroup::account},
    {kManageVpnProfiles, KeyGroup::account},
    {kVpnUsername, KeyGroup::account},
    {kVpnPassword, KeyGroup::account},
    {kUserEmail, KeyGroup::account},
}};

// The keys of one group, or all of them.
QStringList storedKeys(std::optional<KeyGroup> group = std::nullopt)
{
    // Keys come out in table order; with no group all twelve are given, and otherwise only those
    // whose group matches.
    QStringList keys;
    for (const auto& key : kStoredKeys)
        if (!group || key.group == *group)
            keys << key.name;
    return keys;
}

} // namespace

SecureCredentialStore::SecureCredentialStore(std::shared_ptr<SecureStore> backend)
    : m_backend(std::move(backend))
{
}

SecureCredentialStore& SecureCredentialStore::instance()
{
    // Built once on first use over the backend that SecureStore::openDefault gives.
    static SecureCredentialStore store(SecureStore::openDefault());
    return store;
}

QCoro::Task<void> SecureCredentialStore::saveSanctumToken(QString token)
{
    co_await m_backend->write(kSanctumToken, token);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getSanctumToken()
{
    co_return co_await m_backend->read(kSanctumToken);
}

QCoro::Task<void> SecureCredentialStore::clearSanctumToken()
{
    co_await m_backend->remove(kSanctumToken);
}

QCoro::Task<void> SecureCredentialStore::saveUserEmail(QString email)
{
    co_await m_backend->write(kUserEmail, email);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getUserEmail()
{
    co_return co_await m_backend->read(kUserEmail);
}

QCoro::Task<void> SecureCredentialStore::saveAccountUserId(qint64 id)
{
    co_await m_backend->write(kAccountUserId, QString::number(id));
}

QCoro::Task<std::optional<qint64>> SecureCredentialStore::getAccountUserId()
{
    const auto text = co_await m_backend->read(kAccountUserId);
    if (!text)
        co_return std::nullopt;
    // An absent key gives none; what a present text turns into is up to parseWholeNumber.
    co_return parseWholeNumber(*text);
}

QCoro::Task<void> SecureCredentialStore::clearAccountUserId()
{
    co_await m_backend->remove(kAccountUserId);
}

QCoro::Task<void> SecureCredentialStore::saveManageVpnProfiles(bool allowed)
{
    co_await m_backend->write(kManageVpnProfiles, allowed ? kTrue : QStringLiteral("false"));
}

QCoro::Task<bool> SecureCredentialStore::getManageVpnProfiles()
{
    // A missing key reads as false, and so does any text other than "true".
    co_return co_await m_backend->read(kManageVpnProfiles) == kTrue;
}

QCoro::Task<void> SecureCredentialStore::clearManageVpnProfiles()
{
    co_await m_backend->remove(kManageVpnProfiles);
}

QCoro::Task<void> SecureCredentialStore::saveVpnCredentials(QString email, QString password,
                                                            QString username)
{
    // The user name is trimmed but the password is stored as given; the email overwrites the
    // stored account email.
    co_await m_backend->write(kVpnUsername, username.trimmed());
    co_await m_backend->write(kVpnPassword, password);
    co_await m_backend->write(kUserEmail, email);
}

QCoro::Task<void> SecureCredentialStore::saveVpnUsernameHint(QString username,
                                                             std::optional<QString> email)
{
    // Each part is written only when non-empty, so an empty hint never erases a stored user name
    // or email.
    const QString trimmed = username.trimmed();
    if (!trimmed.isEmpty())
        co_await m_backend->write(kVpnUsername, trimmed);
    if (email && !email->isEmpty())
        co_await m_backend->write(kUserEmail, *email);
}

QCoro::Task<void> SecureCredentialStore::saveVpnPassword(QString password)
{
    co_await m_backend->write(kVpnPassword, password);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getVpnPassword()
{
    co_return co_await m_backend->read(kVpnPassword);
}

QCoro::Task<void> SecureCredentialStore::clearVpnPassword()
{
    co_await m_backend->remove(kVpnPassword);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getVpnUsername()
{
    co_return co_await m_backend->read(kVpnUsername);
}

QCoro::Task<void> SecureCredentialStore::clearVpnCredentials()
{
    // The stored email stays; only the user name and password go.
    co_await m_backend->remove(kVpnUsername);
    co_await m_backend->remove(kVpnPassword);
}

QCoro::Task<void> SecureCredentialStore::saveTunnelSessionJson(QString json)
{
    co_await m_backend->write(kTunnelSessionJson, json);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getTunnelSessionJson()
{
    co_return co_await m_backend->read(kTunnelSessionJson);
}

QCoro::Task<void> SecureCredentialStore::clearTunnelSession()
{
    co_await m_backend->remove(kTunnelSessionJson);
}

QCoro::Task<void> SecureCredentialStore::saveOwnerSession(std::optional<qint64> vpnAccountId,
                                                          QDateTime expiresAt,
                                                          std::optional<qint64> vpnProfileId,
                                                          QString token)
{
    // Also marks the profile as primary. The profile and account ids are written only when given,
    // so saving with no vpnProfileId leaves any earlier "vpn_profile_id" in place.
    co_await m_backend->write(kOwnerSessionToken, token);
    co_await saveOwnerSessionExpiresAt(expiresAt);
    co_await m_backend->write(kIsPrimaryVpnProfile, kTrue);
    if (vpnProfileId)
        co_await m_backend->write(kVpnProfileId, QString::number(*vpnProfileId));
    if (vpnAccountId)
        co_await m_backend->write(kVpnAccountId, QString::number(*vpnAccountId));
}

QCoro::Task<void> SecureCredentialStore::saveOwnerSessionExpiresAt(QDateTime expiresAt)
{
    // Stored as UTC with milliseconds, the one format getOwnerSessionExpiresAt parses.
    co_await m_backend->write(kOwnerSessionExpiresAt,
                              expiresAt.toUTC().toString(Qt::ISODateWithMs));
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::getOwnerSessionToken()
{
    co_return co_await m_backend->read(kOwnerSessionToken);
}

QCoro::Task<std::optional<QDateTime>> SecureCredentialStore::getOwnerSessionExpiresAt()
{
    const auto text = co_await m_backend->read(kOwnerSessionExpiresAt);
    // A missing, empty or unparsable value all read as none.
    if (!text || text->isEmpty())
        co_return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        co_return std::nullopt;
    co_return parsed;
}

QCoro::Task<std::optional<bool>> SecureCredentialStore::getIsPrimaryVpnProfile()
{
    const auto text = co_await m_backend->read(kIsPrimaryVpnProfile);
    if (!text)
        co_return std::nullopt;
    // An absent key gives none, so a flag that was never set stays distinct from false.
    co_return *text == kTrue;
}

QCoro::Task<void> SecureCredentialStore::clearOwnerSession()
{
    // Removes the token, expiry, profile id, account id and primary flag, the five owner-session
    // keys of the table.
    const QStringList keys = storedKeys(KeyGroup::ownerSession);
    for (const auto& key : keys)
        co_await m_backend->remove(key);
}

// Takes any key, including ones outside the table, so such keys escape clearAll and the account
// snapshot.
QCoro::Task<void> SecureCredentialStore::writeGeneric(QString key, QString value)
{
    co_await m_backend->write(key, value);
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::readGeneric(QString key)
{
    co_return co_await m_backend->read(key);
}

QCoro::Task<SecureCredentialStore::AccountKeyValues> SecureCredentialStore::readAccountKeys()
{
    AccountKeyValues values;
    const QStringList keys = storedKeys(KeyGroup::account);
    // Records every account-group key, an absent one as none, so a later restore removes what was
    // absent. The order is account token, account user id, profile-management flag, VPN user name,
    // VPN password and email.
    for (const auto& key : keys)
        values.emplace_back(key, co_await m_backend->read(key));
    co_return values;
}

QCoro::Task<void> SecureCredentialStore::restoreAccountKeys(AccountKeyValues values)
{
    // Every entry is applied even after a failure, so as many keys as possible are restored; only
    // the first error is rethrown.
    std::exception_ptr firstFailure;
    for (const auto& [key, value] : values) {
        try {
            if (value)
                co_await m_backend->write(key, *value);
            else
                co_await m_backend->remove(key);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QCoro::Task<void> SecureCredentialStore::clearAll()
{
    // Removes the twelve table keys in table order; a failure stops the loop and leaves later keys
    // in place.
    const QStringList keys = storedKeys();
    for (const auto& key : keys)
        co_await m_backend->remove(key);
}

} // namespace velmo
