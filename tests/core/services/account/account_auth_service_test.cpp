/*
 * Tests the account sign-in, sign-up, sign-out and related calls of the auth service against a
 * local HTTP server and the fixture's secure store. A successful sign-in writes the token and the
 * other keys, then updates memory and the shared auth state, and only then announces the event. A
 * failure on the way rolls the stored keys and memory back and announces nothing. Calls that
 * change the session run one after another. The fixture's backend can fail or hold named store
 * operations such as "write:sanctum_token" to drive these paths.
 */
#include "account_fixture.h"

#include "core/http/velmo_api_headers.h"
#include "support/capture.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace velmo {
namespace {

using nlohmann::json;
using test::AccountServiceFixture;
using test::AccountServiceStandIn;
using test::runTask;
using test::StandInAnswer;

// Password the fixture's accounts accept.
const QString kPassword = QStringLiteral("correct horse");

class AccountAuthServiceTest : public AccountServiceFixture {
protected:
    // Account 7 is added with the third argument set, and the first test sees its sign-in grant
    // manageVpnProfiles; later tests rely on ids 7 and 8.
    AccountAuthServiceTest()
    {
        addAccount(7, "ann@example.com", true);
        addAccount(8, "bo@example.com");
    }

    // Signs in with the shared password and returns the token, or an empty string after recording
    // a failed expectation.
    QString login(const QString& email)
    {
        const auto result = runTask(service().loginDashboard(email, kPassword));
        EXPECT_TRUE(result.success) << email.toStdString();
        return result.token.value_or(QString());
    }
};

TEST_F(AccountAuthServiceTest, ASignInStoresTheSessionThenAnnouncesIt)
{
    // The e-mail is given with spaces around it, and the stored e-mail comes back trimmed.
    const auto result = runTask(service().loginDashboard(" ann@example.com ", kPassword));

    ASSERT_TRUE(result.success);
    const QString token = *result.token;
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(service().accountToken(), token);
    EXPECT_EQ(service().billingBearerToken(), token);
    EXPECT_EQ(service().user()->id, 7);
    EXPECT_TRUE(service().manageVpnProfiles());

    // A sign-in writes the token, the e-mail, the id as decimal text and the capability as "true"
    // or "false"; the preferences also record the owner mode and that the chooser was seen.
    EXPECT_EQ(stored("sanctum_token"), token);
    EXPECT_EQ(stored("user_email"), "ann@example.com");
    EXPECT_EQ(stored("account_user_id"), "7");
    EXPECT_EQ(stored("manage_vpn_profiles"), "true");
    EXPECT_EQ(preferences->getString("velmo_user_mode"), "owner");
    EXPECT_EQ(preferences->getBool("velmo_auth_chooser_seen"), true);

    EXPECT_TRUE(authState.isAccountSignedIn());
    EXPECT_EQ(authState.accountUserId(), 7);
    EXPECT_EQ(authState.accountEmail(), "ann@example.com");
    EXPECT_TRUE(authState.manageVpnProfiles());
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].kind, "authenticated");
    EXPECT_EQ(announcements[0].source, "login_dashboard");
    EXPECT_EQ(announcements[0].userId, 7);
    // stateSignedIn is taken when the event arrives, so true here shows the auth state was updated
    // before the announcement.
    EXPECT_TRUE(announcements[0].stateSignedIn) << "the state is committed before the event";
    ASSERT_EQ(profileHints.size(), 1u);
    EXPECT_EQ(profileHints[0].second, "ann@example.com");
    // One profile hint is synced per sign-in, with the e-mail and the VPN profile from the answer.
    EXPECT_EQ(profileHints[0].first.resolvedUsername(), "ann-vpn");
}

TEST_F(AccountAuthServiceTest, EachSignInAnnouncesItsSourceAndOnlySignInsApplyCapabilities)
{
    // The stored id already matches account 7, so signing in that account keeps the stored VPN
    // password.
    put("account_user_id", "7");
    put("vpn_password", "kept by an e-mail sign-in");
    login("ann@example.com");
    EXPECT_EQ(stored("vpn_password"), "kept by an e-mail sign-in");

    // The sign-up stores the new id 9 and clears the VPN password because the id changed. It does
    // not apply capabilities, so the flag stays from the previous sign-in.
    const auto registered = runTask(
        service().registerAccount("cy@example.com", "Cy", "long enough", "long enough", "cy-vpn"));
    ASSERT_TRUE(registered.success);
    EXPECT_EQ(stored("sanctum_token"), service().accountToken());
    EXPECT_EQ(stored("user_email"), "cy@example.com");
    EXPECT_EQ(stored("account_user_id"), "9");
    EXPECT_TRUE(service().manageVpnProfiles()) << "a sign-up leaves the capabilities alone";
    EXPECT_EQ(stored("manage_vpn_profiles"), "true");
    EXPECT_EQ(stored("vpn_password"), std::nullopt);
    EXPECT_EQ(service().user()->email, "cy@example.com");

    // A Google answer without capabilities takes the capability away.
    json data = AccountServiceStandIn::sessionData(accounts.accounts().at(1), "google-token");
    // With capabilities removed from the answer, the social sign-in stores "false": a missing
    // capability counts as not granted.
    data.erase("capabilities");
    standIn.route("POST", "/api/v1/auth/social/google",
                  StandInAnswer::json(200, test::successEnvelope(data)));
    // Account 8 differs from the stored 9, so the VPN password is cleared again.
    put("vpn_password", "dropped by a Google sign-in");
    ASSERT_TRUE(runTask(service().signInWithSocial("id-token")).success);
    EXPECT_EQ(stored("sanctum_token"), "google-token");
    EXPECT_EQ(stored("user_email"), "bo@example.com");
    EXPECT_EQ(stored("account_user_id"), "8");
    EXPECT_FALSE(service().manageVpnProfiles());
    EXPECT_EQ(stored("manage_vpn_profiles"), "false");
    EXPECT_EQ(stored("vpn_password"), std::nullopt);
    EXPECT_FALSE(authState.manageVpnProfiles());

    QStringList sources;
    for (const auto& announcement : announcements)
        sources << announcement.source;
    // Each entry point names itself as the source, and the social sign-in reports account_auth.
    EXPECT_EQ(sources, QStringList({"login_dashboard", "register", "account_auth"}));
}

TEST_F(AccountAuthServiceTest, TheTunnelSideOfThePreviousUserIsClearedWhenItMayBelongToAnother)
{
    struct Case {
        const char* name;
        std::optional<QString> storedId;
        bool tunnelHeld;
        bool clears;
    };
    // The previous VPN credentials, tunnel session and config cache are kept only when the stored
    // id is 7 or 0 and no tunnel session is held. A missing id or one that is not a number counts
    // as another user. A held tunnel session clears them even for the same account.
    const std::vector<Case> cases{
        {"first sign-in on the machine", std::nullopt, false, true},
        {"an id that is no number", QString("seven"), false, true},
        {"another account", QString("3"), false, true},
        {"the same account", QString("7"), false, false},
        {"the same account with a tunnel session", QString("7"), true, true},
        {"a stored id of 0", QString("0"), false, false},
        {"a stored id of 0 with a tunnel session", QString("0"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedId)
            put("account_user_id", *c.storedId);
        else
            runTask(store.clearAccountUserId());
        put("vpn_username", "previous-vpn");
        put("vpn_password", "previous secret");
        holdsTunnelSession = c.tunnelHeld;
        // Resets the counters so each case sees only its own clears.
        tunnelSessionClears = configCacheClears = 0;

        login("ann@example.com");

        EXPECT_EQ(stored("vpn_username").has_value(), !c.clears);
        EXPECT_EQ(stored("vpn_password").has_value(), !c.clears);
        EXPECT_EQ(tunnelSessionClears, c.clears ? 1 : 0);
        EXPECT_EQ(configCacheClears, c.clears ? 1 : 0);
        EXPECT_EQ(stored("account_user_id"), "7");
    }
}

TEST_F(AccountAuthServiceTest, AUserWithoutAnIdClearsNothingAndStoresNoId)
{
    // The answer's user has no id: nothing is cleared and no id key is written.
    standIn.route(
        "POST", "/api/v1/auth/login",
        StandInAnswer::json(
            200, test::successEnvelope({{"token", "t0"}, {"user", {{"email", "z@x.example"}}}})));
    put("vpn_username", "previous-vpn");
    ASSERT_TRUE(runTask(service().loginDashboard("z@x.example", "p")).success);
    EXPECT_EQ(stored("account_user_id"), std::nullopt);
    EXPECT_EQ(stored("vpn_username"), "previous-vpn");
    EXPECT_EQ(tunnelSessionClears, 0);
    EXPECT_EQ(stored("sanctum_token"), "t0");
}

// A sign-in that fails after it began to store the session leaves the account as it found
// it: the stored keys, the values in memory and the auth state. Nothing is announced.
TEST_F(AccountAuthServiceTest, AFailedFirstSignInLeavesNothingBehind)
{
    struct Failure {
        const char* name;
        QString operation;
        AccountAuthResult result;
    };
    // Each store failure is injected after the token write, so every case runs the rollback; the
    // profile hint is the last step and fails with connectionFailure rather than storageFailure.
    const std::vector<Failure> failures{
        {"e-mail write after the token", "write:user_email", AccountAuthResult::storageFailure()},
        {"account id write", "write:account_user_id", AccountAuthResult::storageFailure()},
        {"clearing the previous VPN credentials", "remove:vpn_username",
         AccountAuthResult::storageFailure()},
        {"capabilities write", "write:manage_vpn_profiles", AccountAuthResult::storageFailure()},
        {"profile hint", QString(), AccountAuthResult::connectionFailure()},
    };
    for (const auto& [name, operation, expected] : failures) {
        SCOPED_TRACE(name);
        put("vpn_username", "previous-vpn");
        // Snapshot of every stored key, compared after the rollback.
        const auto before = storedKeys();
        backend->operations.clear();
        // An empty operation injects no store failure, only the profile-hint failure.
        backend->failing = operation.isEmpty() ? QSet<QString>() : QSet<QString>{operation};
        failProfileHint = operation.isEmpty();

        const auto result = runTask(service().loginDashboard("ann@example.com", kPassword));

        backend->failing.clear();
        EXPECT_EQ(result, expected);
        // Proves the token was written before the failure, so an unchanged snapshot means it was
        // removed again.
        EXPECT_TRUE(backend->operations.contains("write:sanctum_token"));
        EXPECT_EQ(storedKeys(), before);
        EXPECT_FALSE(service().isAuthenticated());
        EXPECT_FALSE(service().user());
        EXPECT_FALSE(service().manageVpnProfiles());
        EXPECT_FALSE(authState.isAccountSignedIn());
        EXPECT_TRUE(announcements.empty());
    }
    failProfileHint = false;

    // A fresh service reading the same store confirms the rollback reached storage, not only
    // memory.
    const auto restarted = restartedService();
    runTask(restarted->initialize());
    EXPECT_FALSE(restarted->isAuthenticated()) << "the next start is not signed in";
}

TEST_F(AccountAuthServiceTest, AFailedSwitchKeepsThePreviousAccount)
{
    const QString annToken = login("ann@example.com");
    put("vpn_username", "ann-vpn");
    put("vpn_password", "ann secret");
    const auto before = storedKeys();
    // The profile hint comes after every store write, so its failure undoes the whole switch to
    // account 8.
    failProfileHint = true;

    const auto result = runTask(service().loginDashboard("bo@example.com", kPassword));

    EXPECT_EQ(result, AccountAuthResult::connectionFailure());
    EXPECT_EQ(storedKeys(), before);
    EXPECT_EQ(service().accountToken(), annToken);
    EXPECT_EQ(service().user()->id, 7);
    EXPECT_TRUE(service().manageVpnProfiles());
    EXPECT_EQ(authState.accountUserId(), 7);
    // Only the first sign-in was announced.
    EXPECT_EQ(announcements.size(), 1u);
}

TEST_F(AccountAuthServiceTest, ARollbackThatCannotWriteEveryKeyStillPutsBackTheToken)
{
    test::LogCapture log;
    const QString annToken = login("ann@example.com");
    put("vpn_username", "ann-vpn");
    put("vpn_password", "ann secret");
    // Bo's sign-in clears Ann's VPN credentials, then fails to store Bo's id; putting back
    // Ann's id fails the same way, and the keys after it are put back all the same.
    backend->failing = {"write:account_user_id"};

    // The id write fails both in the sign-in and in the rollback; the rollback carries on past it,
    // so the token, the e-mail and the VPN credentials are put back.
    const auto result = runTask(service().loginDashboard("bo@example.com", kPassword));

    backend->failing.clear();
    EXPECT_EQ(result, AccountAuthResult::storageFailure());
    EXPECT_EQ(stored("sanctum_token"), annToken);
    EXPECT_EQ(stored("user_email"), "ann@example.com");
    EXPECT_EQ(stored("vpn_username"), "ann-vpn");
    EXPECT_EQ(stored("vpn_password"), "ann secret");
    EXPECT_EQ(service().accountToken(), annToken);
    // The log names the failing operation, and the next check shows it never holds the token.
    EXPECT_TRUE(log.contains("Failed sign-in could not restore the stored account: Injected "
                             "failure of write:account_user_id"));
    EXPECT_FALSE(log.messages().join('\n').contains(annToken));
}

TEST_F(AccountAuthServiceTest, AFailedSignUpRemovesTheStoredToken)
{
    // The new id differs from any stored one, so the sign-up removes the VPN password; failing
    // that removal must also remove the token it already wrote.
    backend->failing = {"remove:vpn_password"};
    const auto result = runTask(
        service().registerAccount("cy@example.com", "Cy", "long enough", "long enough", "cy-vpn"));
    backend->failing.clear();
    EXPECT_EQ(result, RegisterResult::storageFailure());
    EXPECT_TRUE(backend->operations.contains("write:sanctum_token"));
    EXPECT_EQ(stored("sanctum_token"), std::nullopt);
    EXPECT_EQ(stored("user_email"), std::nullopt);
    EXPECT_FALSE(service().isAuthenticated());
    EXPECT_TRUE(announcements.empty());
}

// A store that fails is this device's failure, not the network's: the result says so (the
// screens show the storage text for it), the log says what failed, and nothing is announced.
TEST_F(AccountAuthServiceTest, AStorageFailureIsReportedAsSuch)
{
    standIn.route("POST", "/api/v1/auth/social/google",
                  StandInAnswer::json(200, test::successEnvelope(AccountServiceStandIn::sessionData(
                                               accounts.accounts().at(1), "google-token"))));
    // A plain file later placed where a store expects its folder blocks that store.
    const QString blocker = folder.filePath("blocked");
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    // The folder of this path is the plain file, so writes through these preferences fail.
    const auto blockedPreferences =
        JsonFilePreferencesStore::open(folder.filePath("blocked/preferences.json"));
    struct Case {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
        // The service creates the account each time; only this device fails to store it.
        QString signUpName;
    };
    // A file where the store's private folder should be is refused, not moved aside.
    const std::vector<Case> cases{
        {"the secure store", [&] { QFile::copy(blocker, folder.filePath("secure")); },
         [&] { QFile::remove(folder.filePath("secure")); }, "cy"},
        {"the preferences", [&] { PreferencesStore::setShared(blockedPreferences); },
         [&] { PreferencesStore::setShared(preferences); }, "di"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        c.block();

        // All three entry points run in each case, and each must report storageFailure rather than
        // a connection failure and log its own message.
        const auto login = runTask(service().loginDashboard("ann@example.com", kPassword));
        const auto google = runTask(service().signInWithSocial("id-token"));
        const auto registered =
            runTask(service().registerAccount(c.signUpName + "@example.com", c.signUpName,
                                              "long enough", "long enough", c.signUpName + "-vpn"));

        // Unblocks before the checks, so a failing check cannot leave the store blocked for the
        // next case.
        c.unblock();
        EXPECT_EQ(login, AccountAuthResult::storageFailure());
        EXPECT_EQ(google, AccountAuthResult::storageFailure());
        EXPECT_EQ(registered, RegisterResult::storageFailure());
        for (const QString call : {"Dashboard sign-in", "Google sign-in", "Sign-up"})
            EXPECT_TRUE(log.contains(call + " could not store the account on this device"))
                << log.messages().join('\n').toStdString();
        EXPECT_FALSE(service().isAuthenticated());
        EXPECT_TRUE(announcements.empty());
    }
}

// A damaged file is moved aside instead of failing every later sign-in.
TEST_F(AccountAuthServiceTest, DamagedStoresNoLongerBlockSignIn)
{
    // Gives the store content before its sealed file is overwritten with bytes it did not write.
    put("sanctum_token", "an earlier token");
    const QString sealed = folder.filePath("secure/store.sealed");
    QFile data(sealed);
    ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
    data.write("not sealed by us");
    data.close();
    QFile damagedPreferences(folder.filePath("preferences.json"));
    ASSERT_TRUE(damagedPreferences.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON that is not an object counts as damage too.
    damagedPreferences.write("[\"not an object\"]");
    damagedPreferences.close();
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));

    const QString token = login("ann@example.com");

    EXPECT_EQ(stored("sanctum_token"), token);
    EXPECT_EQ(PreferencesStore::shared()->getString("velmo_user_mode"), "owner");
    // Each damaged file is renamed with a .damaged- suffix, one file per store, and the sign-in
    // writes fresh ones.
    EXPECT_EQ(QDir(folder.filePath("secure")).entryList({"store.sealed.damaged-*"}).size(), 1);
    EXPECT_EQ(QDir(folder.path()).entryList({"preferences.json.damaged-*"}).size(), 1);
}

// With a slow store, a second sign-in could begin while the first is still storing, and the
// first's rollback would then erase what the second stored after it reported success.
TEST_F(AccountAuthServiceTest, SignInsAndSignOutsRunOneAfterAnother)
{
    // The first sign-in fails at its last step and rolls back; the second must not start until
    // that rollback ends, or the rollback would erase what the second stored.
    service().hooks().syncProfileHint = [](VpnProfileInfo,
                                           std::optional<QString> email) -> QCoro::Task<void> {
        if (email == "ann@example.com")
            throw std::runtime_error("profile hint could not be stored");
        co_return;
    };
    // The token write waits at a gate until openGate, holding the first sign-in inside its store
    // step.
    backend->held = {"write:sanctum_token"};

    auto ann = test::launch(service().loginDashboard("ann@example.com", kPassword));
    ASSERT_TRUE(test::waitUntil([&] { return backend->waiting == 1; }));
    // The second sign-in and the sign-out queue behind the first.
    auto bo = test::launch(service().loginDashboard("bo@example.com", kPassword));
    auto signOut = test::launch(service().logout());
    test::drainEvents();
    // While the gate is closed, only the first login request has reached the server.
    EXPECT_EQ(standIn.hits("POST", "/api/v1/auth/login"), 1) << "the second waits for the first";
    EXPECT_FALSE(signOut.isCompleted());

    backend->openGate();
    ASSERT_TRUE(test::waitUntil([&] { return signOut.isCompleted(); }));
    // Completion order: the first fails, the second succeeds and announces id 8, then the sign-out
    // clears its token and revokes it.
    EXPECT_EQ(ann.get(), AccountAuthResult::connectionFailure());
    const auto boResult = bo.get();
    ASSERT_TRUE(boResult.success);
    signOut.get();

    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0].kind, "authenticated");
    EXPECT_EQ(announcements[0].userId, 8);
    EXPECT_EQ(announcements[1].kind, "signed_out");
    EXPECT_EQ(stored("sanctum_token"), std::nullopt);
    EXPECT_FALSE(service().isAuthenticated());
    // Revocation runs in the background, so the test polls for it.
    ASSERT_TRUE(
        test::waitUntil([&] { return accounts.revokedTokens() == QStringList{*boResult.token}; }));
}

TEST_F(AccountAuthServiceTest, ASignInWaitsForASignOutBeforeIt)
{
    const QString token = login("ann@example.com");
    // Holds the sign-out at its token removal.
    backend->held = {"remove:sanctum_token"};

    auto signOut = test::launch(service().logout());
    ASSERT_TRUE(test::waitUntil([&] { return backend->waiting == 1; }));
    auto again = test::launch(service().loginDashboard("bo@example.com", kPassword));
    test::drainEvents();
    // The new sign-in is waiting, so the only login request is the earlier one.
    EXPECT_EQ(standIn.hits("POST", "/api/v1/auth/login"), 1);

    backend->openGate();
    ASSERT_TRUE(test::waitUntil([&] { return again.isCompleted(); }));
    signOut.get();
    ASSERT_TRUE(again.get().success);
    EXPECT_EQ(service().user()->id, 8);
    EXPECT_EQ(stored("sanctum_token"), service().accountToken());
    // The stored token is the new sign-in's, so the sign-out did not run after it.
    EXPECT_NE(service().accountToken(), token);
}

TEST_F(AccountAuthServiceTest, InitializeLoadsTheStoredAccountAndReportsIt)
{
    put("sanctum_token", "stored-token");
    put("account_user_id", "7");
    put("user_email", "ann@example.com");
    put("manage_vpn_profiles", "true");
    // initialize loads the stored keys into memory and the auth state, but builds no user and
    // announces nothing.
    runTask(service().initialize());
    EXPECT_EQ(service().accountToken(), "stored-token");
    EXPECT_TRUE(service().manageVpnProfiles());
    EXPECT_FALSE(service().user()) << "the user comes only from a sign-in";
    EXPECT_TRUE(authState.isAccountSignedIn());
    EXPECT_EQ(authState.accountUserId(), 7);
    EXPECT_EQ(authState.accountEmail(), "ann@example.com");
    EXPECT_TRUE(authState.manageVpnProfiles());
    EXPECT_TRUE(announcements.empty()) << "loading announces nothing";

    // With the token gone from the store, initialize keeps the token already held instead of
    // clearing it.
    runTask(store.clearSanctumToken());
    runTask(service().initialize());
    EXPECT_EQ(service().accountToken(), "stored-token") << "a held token survives the store";

    // A fresh service with no held token and nothing stored comes up signed out, and the shared
    // auth state is reset with it.
    const auto restarted = restartedService();
    runTask(restarted->initialize());
    EXPECT_FALSE(restarted->isAuthenticated());
    EXPECT_FALSE(restarted->manageVpnProfiles());
    EXPECT_FALSE(authState.isAccountSignedIn());
    EXPECT_EQ(authState.accountEmail(), std::nullopt);
}

TEST_F(AccountAuthServiceTest, InitializeKeepsTheUserOfASignInWhenTheStoreLostTheToken)
{
    login("ann@example.com");
    runTask(store.clearSanctumToken());
    // The token and user from the sign-in are both kept although the store no longer has the
    // token.
    runTask(service().initialize());
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(service().user()->id, 7);
}

TEST_F(AccountAuthServiceTest, FetchMeNeedsTheAccountTokenAndAppliesTheCapabilities)
{
    // An owner session alone is not enough for fetchMe: without the account token it returns
    // nothing and sends no request.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    ASSERT_TRUE(service().hasValidOwnerSession());
    EXPECT_EQ(runTask(service().fetchMe()), std::nullopt);
    EXPECT_EQ(standIn.hits("GET", "/api/v1/auth/me"), 0);

    const QString token = login("bo@example.com");
    // The stored flag is set against the answer, so a later "true" can only come from fetchMe.
    put("manage_vpn_profiles", "false");
    // The service changed the capability since the sign-in.
    standIn.route(
        "GET", "/api/v1/auth/me",
        StandInAnswer::json(
            200, test::successEnvelope({{"user", {{"id", 8}, {"email", "bo@example.com"}}},
                                        {"capabilities", {{"manage_vpn_profiles", true}}}})));
    const auto profile = runTask(service().fetchMe());
    ASSERT_TRUE(profile);
    EXPECT_EQ(standIn.requestsTo("GET", "/api/v1/auth/me").at(0).header("Authorization"),
              "Bearer " + token);
    EXPECT_TRUE(service().manageVpnProfiles());
    EXPECT_EQ(stored("manage_vpn_profiles"), "true");
    EXPECT_TRUE(authState.manageVpnProfiles());
    EXPECT_EQ(authState.accountUserId(), 8);
}

TEST_F(AccountAuthServiceTest, LogoutForgetsTheAccountAndRevokesTheToken)
{
    const QString token = login("ann@example.com");
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));

    // Logout removes the token, the capability and the owner session, clears memory and announces
    // signed_out with the state already signed out.
    runTask(service().logout());

    EXPECT_FALSE(service().isAuthenticated());
    EXPECT_FALSE(service().user());
    EXPECT_FALSE(service().manageVpnProfiles());
    EXPECT_FALSE(service().hasValidOwnerSession());
    EXPECT_EQ(service().billingBearerToken(), std::nullopt);
    EXPECT_EQ(stored("sanctum_token"), std::nullopt);
    EXPECT_EQ(stored("manage_vpn_profiles"), std::nullopt);
    EXPECT_EQ(stored("owner_session_token"), std::nullopt);
    EXPECT_EQ(stored("user_email"), "ann@example.com") << "the full logout clears the rest";
    EXPECT_EQ(stored("account_user_id"), "7");
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[1].kind, "signed_out");
    EXPECT_EQ(announcements[1].source, "logout");
    EXPECT_FALSE(announcements[1].stateSignedIn);
    EXPECT_FALSE(authState.isAccountSignedIn());

    // The revocation is sent in the background with only Accept and Authorization and an empty
    // body.
    ASSERT_TRUE(test::waitUntil([&] { return accounts.revokedTokens().contains(token); }));
    const auto request = standIn.requestsTo("POST", "/api/v1/auth/logout").at(0);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    EXPECT_FALSE(request.header("Content-Type"));
    EXPECT_FALSE(request.header("X-Client"));
    EXPECT_TRUE(request.body.isEmpty());
}

// A sign-out that stopped at a failing store would leave the next start signed in.
TEST_F(AccountAuthServiceTest, LogoutTriesEveryStepAndThenReportsTheFirstFailure)
{
    // Each key's removal fails in turn; logout still removes the other two, clears memory,
    // announces and revokes, and only then throws.
    const QStringList keys{"sanctum_token", "manage_vpn_profiles", "owner_session_token"};
    for (const QString& failingKey : keys) {
        SCOPED_TRACE(failingKey.toStdString());
        announcements.clear();
        const QString token = login("ann@example.com");
        runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
        backend->failing = {"remove:" + failingKey};

        EXPECT_THROW(runTask(service().logout()), SecureStoreError);

        backend->failing.clear();
        for (const QString& key : keys)
            EXPECT_EQ(stored(key).has_value(), key == failingKey) << key.toStdString();
        EXPECT_FALSE(service().isAuthenticated());
        EXPECT_FALSE(service().hasValidOwnerSession());
        ASSERT_EQ(announcements.size(), 2u);
        EXPECT_EQ(announcements[1].kind, "signed_out");
        EXPECT_TRUE(test::waitUntil([&] { return accounts.revokedTokens().contains(token); }));
        // Removes the token left behind when its removal was the one that failed.
        runTask(store.clearSanctumToken());
    }
}

TEST_F(AccountAuthServiceTest, TheRevocationIsAbandonedAfterItsTimeLimitWhileLogoutCompletes)
{
    // Catches any error escaping the abandoned revocation.
    test::UncaughtErrorCapture uncaught;
    // A one-second revocation limit, well below the transport's 30 s.
    timings.logoutRevocationLimit = std::chrono::seconds(1);
    login("ann@example.com");
    standIn.route("POST", "/api/v1/auth/logout", StandInAnswer::stall());

    // Logout returns without waiting for the stalled revocation.
    runTask(service().logout());

    EXPECT_FALSE(service().isAuthenticated()) << "logout did not wait for the service";
    ASSERT_TRUE(test::waitUntil([&] { return standIn.hits("POST", "/api/v1/auth/logout") == 1; }));
    // The request is still open at first and must be abandoned within five seconds.
    EXPECT_FALSE(standIn.requests().last().abandoned);
    ASSERT_TRUE(test::waitUntil([&] { return standIn.requests().last().abandoned; },
                                std::chrono::seconds(5)))
        << "well before the transport's own 30 s limit";
    test::drainEvents();
    EXPECT_TRUE(uncaught.reports().empty());
}

TEST_F(AccountAuthServiceTest, LogoutWhileSignedOutOnlyClearsTheOwnerSession)
{
    // Without an account token, logout only clears the owner session, announces nothing and sends
    // no revocation; the short spin gives any background request time to appear.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    runTask(service().logout());
    EXPECT_FALSE(service().hasValidOwnerSession());
    EXPECT_EQ(stored("owner_session_token"), std::nullopt);
    EXPECT_TRUE(announcements.empty());
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(AccountAuthServiceTest, ResendVerificationNeedsAnAccountBearer)
{
    // The result expected whenever no account token is held.
    const auto signInRequired =
        AccountAuthResult::failure("Sign in required", QString("not_authenticated"));
    EXPECT_EQ(runTask(service().resendVerification()), signInRequired);

    // A stored owner session that is not known to be the primary profile's does not do.
    put("owner_session_token", "owner-1");
    // An owner session not known to be the primary profile's does not count as signed in, and no
    // request is sent.
    EXPECT_EQ(runTask(service().resendVerification()), signInRequired);
    EXPECT_TRUE(standIn.requests().isEmpty());

    const QString token = login("ann@example.com");
    EXPECT_EQ(runTask(service().resendVerification()), AccountAuthResult::plainSuccess());
    const auto request = standIn.requestsTo("POST", "/api/v1/auth/resend-verification").at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    // Unlike the logout revocation, this request carries the client header.
    EXPECT_EQ(request.header("X-Client"), "mobile");
    EXPECT_FALSE(request.header("Content-Type"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(AccountAuthServiceTest, ResendVerificationReportsTheServicesRefusal)
{
    login("ann@example.com");
    standIn.route("POST", "/api/v1/auth/resend-verification",
                  StandInAnswer::json(429, {{"success", false},
                                            {"message", "Too many attempts."},
                                            {"error_code", "too_many_attempts"},
                                            {"errors", {{"email", json::array({"Wait."})}}}}));
    // A refusal with a JSON body passes on its message, code and validation errors.
    auto expected = AccountAuthResult::failure("Too many attempts.", QString("too_many_attempts"));
    expected.validationErrors = ValidationErrors{{"email", {"Wait."}}};
    EXPECT_EQ(runTask(service().resendVerification()), expected);

    standIn.route("POST", "/api/v1/auth/resend-verification",
                  StandInAnswer::text(502, "<html>Bad gateway</html>", "text/html"));
    // An error body that is not JSON gives the parser's default message and no code.
    EXPECT_EQ(runTask(service().resendVerification()),
              AccountAuthResult::failure("Request failed", std::nullopt));

    standIn.route("POST", "/api/v1/auth/resend-verification", StandInAnswer::drop());
    // A dropped connection becomes connectionFailure.
    EXPECT_EQ(runTask(service().resendVerification()), AccountAuthResult::connectionFailure());
}

TEST_F(AccountAuthServiceTest, ForwardsTheCheckAndThePasswordReset)
{
    // The name is taken by account 7's profile; the check works through the service and through
    // its registration client alike.
    EXPECT_FALSE(runTask(service().checkVpnUsername("ann-vpn")).available);
    EXPECT_TRUE(runTask(service().registrationClient().checkVpnUsername("free-name")).available);
    EXPECT_EQ(runTask(service().forgotPassword("ann@example.com")),
              AccountAuthResult::plainSuccess());
}

} // namespace
} // namespace velmo
