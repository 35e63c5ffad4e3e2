/*
 * Tests how VpnAuthFailureHandler turns a connect failure into UI: snack bar text chosen by
 * reason, the takeover sheet for a profile in use elsewhere, and the route to creating a profile.
 * RecordingPresenter stands in for the screens, recording snack bars and routes and holding the
 * sheet open on a completer while keeping its takeover callback so the test can press it. `show`
 * hands the handler the presenter, a reconnect action and the fixture's coordinator and service.
 */
#include "core/services/auth/tunnel_session_fixture.h"
#include "core/services/vpn/vpn_auth_failure_handler.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"

namespace velmo::test {
namespace {

// Records what the screens are asked to show; the sheet stays open until the test answers it.
class RecordingPresenter final : public VpnAuthFailurePresenter {
public:
    // Tests set this false to check that an unmounted presenter gets nothing shown.
    bool isMounted() const override { return mounted; }
    const AppLocalizations& localizations() const override { return *l10n; }
    void showSnackBar(const QString& text) override { snackBars << text; }
    QCoro::Task<std::optional<ProfileTakeoverSheetResult>>
    showProfileConnectedElsewhereSheet(ProfileTakeoverContext context, TakeOver takeOver,
                                       Disconnect) override
    {
        ++sheets;
        shownContext = context;
        takeOverCallback = std::move(takeOver);
        // The sheet suspends here until the test completes sheetAnswer; completing it before the
        // call lets the sheet answer at once.
        const auto result = co_await sheetAnswer.wait();
        co_return result;
    }
    QCoro::Task<void> pushNamedRoute(QString name) override
    {
        routes << name;
        co_return;
    }

    bool mounted = true;
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(u"en");
    QStringList snackBars;
    QStringList routes;
    int sheets = 0;
    std::optional<ProfileTakeoverContext> shownContext;
    // Kept so the test can invoke the takeover while the sheet is still open.
    TakeOver takeOverCallback;
    Completer<std::optional<ProfileTakeoverSheetResult>> sheetAnswer;
};

class VpnAuthFailureHandlerTest : public TunnelSessionFixture {
protected:
    QCoro::Task<void> show(VpnAuthFailure failure, std::function<QCoro::Task<void>()> reconnect)
    {
        return VpnAuthFailureHandler::showConnectFailure(
            presenter, std::move(failure), std::move(reconnect), {coordinator, service()});
    }

    // Carries a takeover context for profile 70; a failure of the same reason without a context
    // cannot open the sheet and falls back to a snack bar.
    static VpnAuthFailure inUse()
    {
        VpnAuthFailure failure(VpnAuthFailureReason::profileAlreadyConnected);
        failure.takeoverContext = ProfileTakeoverContext{};
        failure.takeoverContext->profileId = 70;
        return failure;
    }

    RecordingPresenter presenter;
};

TEST_F(VpnAuthFailureHandlerTest, MessagesByReason)
{
    VpnAuthFailure invalid(VpnAuthFailureReason::invalidCredentials);
    invalid.message = QStringLiteral("whatever the server said");
    VpnAuthFailure pending(VpnAuthFailureReason::profileNotReady);
    VpnAuthFailure technical(VpnAuthFailureReason::accountSuspended);
    // Technical server text is never passed on; this reason shows the generic message instead.
    technical.message = QStringLiteral("SQLSTATE[42S22]: Column not found at /var/www/app.php:12");
    VpnAuthFailure noSheetData(VpnAuthFailureReason::profileAlreadyConnected);

    for (const auto& failure : {invalid, pending, technical, noSheetData})
        runTask(show(failure, {}));

    // One snack bar per failure, in loop order; the invalid-credentials text replaces the server's
    // message.
    EXPECT_EQ(presenter.snackBars,
              (QStringList{"Invalid VPN username or password",
                           "Your VPN profile is still being set up. Try again in a few minutes.",
                           "Authentication failed", "Authentication failed"}));
    EXPECT_EQ(presenter.sheets, 0);

    presenter.mounted = false;
    runTask(show(invalid, {}));
    // Still four: with the presenter unmounted, the fifth failure shows nothing.
    EXPECT_EQ(presenter.snackBars.size(), 4);
}

TEST_F(VpnAuthFailureHandlerTest, OneSheetAtATimeAndATakeoverClearsTheFailureBeforeReconnecting)
{
    addOwnProfile(true);
    signInAccount();
    // Leaves a recorded lastFailure, so the reconnect lambda can tell whether the takeover cleared
    // it.
    runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 70));
    ASSERT_TRUE(coordinator.lastFailure());

    std::optional<bool> failureAtReconnect;
    auto first = show(inUse(), [&]() -> QCoro::Task<void> {
        failureAtReconnect = coordinator.lastFailure().has_value();
        co_return;
    });
    // The first show is suspended inside the sheet, so the test polls until the sheet has opened.
    ASSERT_TRUE(waitUntil([&] { return presenter.sheets == 1; }));
    EXPECT_TRUE(VpnAuthFailureHandler::isSheetOpen());
    // A second in-use failure while the sheet is open returns at once without opening another
    // sheet.
    runTask(show(inUse(), {}));
    EXPECT_EQ(presenter.sheets, 1);
    EXPECT_EQ(presenter.shownContext->profileId, 70);

    // Pressing takeover for profile 70 succeeds, and the last exchange sent carries takeover true.
    EXPECT_TRUE(runTask(presenter.takeOverCallback(70, true)));
    EXPECT_EQ(standIn.requestsTo("POST", "/api/v1/vpn/session").last().json()["takeover"], true);
    // Answering connected lets the first show resume and call reconnect.
    presenter.sheetAnswer.complete(ProfileTakeoverSheetResult::connected);
    runTask(std::move(first));

    // False: the failure had been cleared before reconnect ran.
    EXPECT_EQ(failureAtReconnect, false);
    EXPECT_FALSE(VpnAuthFailureHandler::isSheetOpen());
}

TEST_F(VpnAuthFailureHandlerTest, CreatingAProfileOpensTheProfilesScreenWithoutReconnecting)
{
    bool reconnected = false;
    // Completed before show, so the sheet answers createProfile as soon as it opens.
    presenter.sheetAnswer.complete(ProfileTakeoverSheetResult::createProfile);
    runTask(show(inUse(), [&]() -> QCoro::Task<void> {
        reconnected = true;
        co_return;
    }));
    EXPECT_EQ(presenter.routes, QStringList{"settings_vpn_profiles"});
    EXPECT_FALSE(reconnected);
}

} // namespace
} // namespace velmo::test
