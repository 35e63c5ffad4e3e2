/*
 * Tests the secure credential store over a recording wrapper around an encrypted-file backend in a
 * temporary folder. The tests check both the text each typed getter and setter keeps under its key
 * and the exact order of backend writes and removals. The wrapper lists operations as "write:key",
 * "remove:key" or "read:key". Named operations can be made to fail, which surfaces from the store
 * as SecureStoreError.
 */
#include "core/services/auth/secure_credential_store.h"
#include "platform/encrypted_file_secure_store.h"
#include "support/recording_secure_store.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::runTask;

class SecureCredentialStoreTest : public ::testing::Test {
protected:
    // folder is declared first, so its path exists when the backend is built; members initialize
    // in declaration order.
    SecureCredentialStoreTest()
        : backend(std::make_shared<test::RecordingSecureStore>(
              std::make_shared<EncryptedFileSecureStore>(folder.filePath("secure")))),
          store(backend)
    {
    }

    // These helpers reach raw keys through the generic calls, bypassing the typed parsing under
    // test.
    std::optional<QString> stored(const QString& key) { return runTask(store.readGeneric(key)); }
    void put(const QString& key, const QString& value) { runTask(store.writeGeneric(key, value)); }

    QTemporaryDir folder;
    std::shared_ptr<test::RecordingSecureStore> backend;
    SecureCredentialStore store;
};

// The account id parses signed integers and rejects mixed or empty text. manage_vpn_profiles is
// true only for the exact text "true". The primary flag is nullopt when absent and false for any
// other text.
TEST_F(SecureCredentialStoreTest, ReadsTypedValuesFromTheirText)
{
    runTask(store.saveAccountUserId(1234));
    EXPECT_EQ(stored("account_user_id"), "1234");
    EXPECT_EQ(runTask(store.getAccountUserId()), 1234);
    for (const auto& [text, expected] : std::vector<std::pair<QString, std::optional<qint64>>>{
             {"42", 42}, {"4a2", std::nullopt}, {"", std::nullopt}, {"-7", -7}}) {
        put("account_user_id", text);
        EXPECT_EQ(runTask(store.getAccountUserId()), expected) << text.toStdString();
    }

    EXPECT_FALSE(runTask(store.getManageVpnProfiles()));
    runTask(store.saveManageVpnProfiles(true));
    EXPECT_EQ(stored("manage_vpn_profiles"), "true");
    EXPECT_TRUE(runTask(store.getManageVpnProfiles()));
    runTask(store.saveManageVpnProfiles(false));
    EXPECT_EQ(stored("manage_vpn_profiles"), "false");
    put("manage_vpn_profiles", "TRUE");
    EXPECT_FALSE(runTask(store.getManageVpnProfiles()));

    EXPECT_EQ(runTask(store.getIsPrimaryVpnProfile()), std::nullopt);
    put("is_primary_vpn_profile", "yes");
    EXPECT_EQ(runTask(store.getIsPrimaryVpnProfile()), false);
    put("is_primary_vpn_profile", "true");
    EXPECT_EQ(runTask(store.getIsPrimaryVpnProfile()), true);
}

// The expiry is written shifted to UTC with milliseconds and a Z suffix. Reading back gives a
// QDateTime equal to the saved instant.
TEST_F(SecureCredentialStoreTest, KeepsTheOwnerSessionExpiryAsUtcText)
{
    const QDateTime local(QDate(2026, 3, 14), QTime(11, 5, 3, 42),
                          QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    runTask(store.saveOwnerSessionExpiresAt(local));
    EXPECT_EQ(stored("owner_session_expires_at"), "2026-03-14T10:05:03.042Z");
    EXPECT_EQ(runTask(store.getOwnerSessionExpiresAt()), local);

    // Empty, free or out-of-range text reads as no expiry.
    for (const QString text : {"", "tomorrow", "2026-13-40T00:00:00Z"}) {
        put("owner_session_expires_at", text);
        EXPECT_FALSE(runTask(store.getOwnerSessionExpiresAt())) << text.toStdString();
    }
    // Text without milliseconds still parses.
    put("owner_session_expires_at", "2026-03-14T10:05:03Z");
    EXPECT_EQ(runTask(store.getOwnerSessionExpiresAt()),
              QDateTime(QDate(2026, 3, 14), QTime(10, 5, 3), Qt::UTC));
}

// Writes go username, password, email. Only the username is trimmed, whitespace and newline
// included; the password keeps its spaces.
TEST_F(SecureCredentialStoreTest, WritesVpnCredentialsInOrderWithTheNameTrimmed)
{
    runTask(store.saveVpnCredentials("me@example.test", " p4ss ", "  vpn-user \n"));
    EXPECT_EQ(backend->operations,
              (QStringList{"write:vpn_username", "write:vpn_password", "write:user_email"}));
    EXPECT_EQ(runTask(store.getVpnUsername()), "vpn-user");
    EXPECT_EQ(runTask(store.getVpnPassword()), " p4ss ");
    EXPECT_EQ(runTask(store.getUserEmail()), "me@example.test");

    // Clearing credentials leaves the email in place.
    runTask(store.clearVpnCredentials());
    EXPECT_FALSE(runTask(store.getVpnUsername()));
    EXPECT_FALSE(runTask(store.getVpnPassword()));
    EXPECT_EQ(runTask(store.getUserEmail()), "me@example.test");
}

// A name that is blank after trimming and an empty email are both skipped, so three calls make
// only two writes.
TEST_F(SecureCredentialStoreTest, AUsernameHintWritesOnlyWhatIsGiven)
{
    runTask(store.saveVpnUsernameHint("   ", "new@example.test"));
    runTask(store.saveVpnUsernameHint(" hinted ", ""));
    runTask(store.saveVpnUsernameHint(""));
    EXPECT_EQ(backend->operations, (QStringList{"write:user_email", "write:vpn_username"}));
    EXPECT_EQ(runTask(store.getVpnUsername()), "hinted");
    EXPECT_EQ(runTask(store.getUserEmail()), "new@example.test");
}

// Without ids, only token, expiry and the primary flag are written, and the existing profile and
// account keys stay.
TEST_F(SecureCredentialStoreTest, SavesTheOwnerSessionInOrder)
{
    put("vpn_profile_id", "5");
    put("vpn_account_id", "6");
    backend->operations.clear();
    const QDateTime expiry(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

    runTask(store.saveOwnerSession(std::nullopt, expiry, std::nullopt, "owner-token"));
    EXPECT_EQ(backend->operations,
              (QStringList{"write:owner_session_token", "write:owner_session_expires_at",
                           "write:is_primary_vpn_profile"}));
    EXPECT_EQ(stored("vpn_profile_id"), "5");
    EXPECT_EQ(stored("vpn_account_id"), "6");

    backend->operations.clear();
    // With ids, the profile id and then the account id follow the first three writes, and the
    // primary flag reads back as true.
    runTask(store.saveOwnerSession(16, expiry, 15, "owner-token-2"));
    EXPECT_EQ(backend->operations.mid(3),
              (QStringList{"write:vpn_profile_id", "write:vpn_account_id"}));
    EXPECT_EQ(runTask(store.getOwnerSessionToken()), "owner-token-2");
    EXPECT_EQ(runTask(store.getOwnerSessionExpiresAt()), expiry);
    EXPECT_EQ(runTask(store.getIsPrimaryVpnProfile()), true);
    EXPECT_EQ(stored("vpn_profile_id"), "15");
    EXPECT_EQ(stored("vpn_account_id"), "16");

    backend->operations.clear();
    // Clearing removes the owner keys in this fixed order, ids included.
    runTask(store.clearOwnerSession());
    EXPECT_EQ(backend->operations,
              (QStringList{"remove:owner_session_token", "remove:owner_session_expires_at",
                           "remove:vpn_profile_id", "remove:vpn_account_id",
                           "remove:is_primary_vpn_profile"}));
}

// Keys clearAll removes, in the exact order the removals are recorded.
const QStringList kClearedKeys{
    "sanctum_token",       "owner_session_token", "owner_session_expires_at",
    "vpn_profile_id",      "vpn_account_id",      "is_primary_vpn_profile",
    "tunnel_session_json", "account_user_id",     "manage_vpn_profiles",
    "vpn_username",        "vpn_password",        "user_email"};

// Every listed key is removed in order; stable_device_id survives.
TEST_F(SecureCredentialStoreTest, ClearAllKeepsOnlyTheStableDeviceId)
{
    for (const auto& key : kClearedKeys)
        put(key, key + "-value");
    put("stable_device_id", "device-1");
    backend->operations.clear();

    runTask(store.clearAll());

    QStringList expectedRemovals;
    for (const auto& key : kClearedKeys)
        expectedRemovals << "remove:" + key;
    EXPECT_EQ(backend->operations, expectedRemovals);
    for (const auto& key : kClearedKeys)
        EXPECT_FALSE(stored(key)) << key.toStdString();
    EXPECT_EQ(stored("stable_device_id"), "device-1");
    EXPECT_FALSE(runTask(store.getSanctumToken()));
    EXPECT_FALSE(runTask(store.getTunnelSessionJson()));
}

// Removing tunnel_session_json, the seventh key, throws. Keys removed before it are gone and keys
// after it remain.
TEST_F(SecureCredentialStoreTest, AFailingBackendFailsTheCallAndStopsTheSequence)
{
    for (const auto& key : kClearedKeys)
        put(key, "x");
    backend->failing = {"remove:tunnel_session_json"};
    EXPECT_THROW(runTask(store.clearAll()), SecureStoreError);
    EXPECT_FALSE(stored("sanctum_token"));
    EXPECT_EQ(stored("account_user_id"), "x");

    // Failing reads and writes throw from the typed calls too.
    backend->failing = {"read:sanctum_token", "write:tunnel_session_json"};
    EXPECT_THROW(runTask(store.getSanctumToken()), SecureStoreError);
    EXPECT_THROW(runTask(store.saveTunnelSessionJson("{}")), SecureStoreError);
}

} // namespace
} // namespace velmo
