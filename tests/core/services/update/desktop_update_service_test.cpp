#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/services/update/update_fixture.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::StandInAnswer;
using test::UpdateServiceStandIn;

class DesktopUpdateServiceTest : public test::DesktopUpdateFixture {
protected:
    QString downloadsPage() const
    {
        return ServiceEndpoints::webOrigin() + "/downloads?platform=linux";
    }
};

TEST_F(DesktopUpdateServiceTest, ColdStartOffersANewerReleaseOnceAndStoresTheCheckTime)
{
    updates.releases = {release("2.0", false, "https://downloads.test/velmo-2.0.deb")};
    test::runTask(service().checkForUpdateOnColdStart());
    test::runTask(service().checkForUpdateOnColdStart());

    ASSERT_EQ(presenter->dialogs.size(), 1u);
    const auto& shown = presenter->dialogs[0];
    EXPECT_EQ(shown.update.version, "2.0");
    EXPECT_EQ(shown.update.title, "Update Available");
    EXPECT_EQ(shown.primaryLabel, "Download update");
    EXPECT_TRUE(service().isColdStartDone());
    EXPECT_FALSE(service().isDialogShowing());
    EXPECT_EQ(preferences->getInt(DesktopUpdateService::kLastCheckKey), clock.nowMs());

    const auto sent = standIn.requestsTo("GET", UpdateServiceStandIn::checkPath());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].query.queryItemValue("platform"), "linux");
    EXPECT_EQ(sent[0].query.queryItemValue("current_version", QUrl::FullyDecoded), "1.0.1+29");
    EXPECT_FALSE(sent[0].header("Authorization"));

    test::runTask(shown.onPrimary());
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].url, QUrl("https://downloads.test/velmo-2.0.deb"));
    EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);
}

TEST_F(DesktopUpdateServiceTest, BuildMetadataDoesNotMakeTheRunningReleaseOlder)
{
    // The running build 1.0.1+29 is release 1.0.1 itself, even when the service marks it
    // mandatory: nothing to offer, nothing to block.
    updates.releases = {release("1.0.1", true)};
    int notifications = 0;
    service().addListener([&] { ++notifications; });
    test::runTask(service().checkForUpdate(true));
    EXPECT_TRUE(presenter->dialogs.empty());
    EXPECT_FALSE(service().mandatoryUpdate());
    EXPECT_EQ(notifications, 0);

    updates.releases = {release("1.0.2", true)};
    test::runTask(service().checkForUpdate(true));
    ASSERT_TRUE(service().mandatoryUpdate());
    EXPECT_EQ(service().mandatoryUpdate()->version, "1.0.2");
    EXPECT_TRUE(presenter->dialogs.empty()) << "a mandatory update is never a dismissible dialog";
    EXPECT_EQ(notifications, 1);

    // A check that finds the running release again ends the block.
    version = QStringLiteral("1.0.2+3");
    test::runTask(service().checkForUpdate(true));
    EXPECT_FALSE(service().mandatoryUpdate());
    EXPECT_EQ(notifications, 2);
}

TEST_F(DesktopUpdateServiceTest, WithoutTheCheckEndpointTheListDecidesAndFillsTheDownloadsPage)
{
    updates.checkEndpoint = false;
    updates.releases = {release("0.9")};
    test::runTask(service().checkForUpdate(true));
    EXPECT_TRUE(presenter->dialogs.empty());
    EXPECT_TRUE(logs.contains("Desktop update check HTTP 404"));
    EXPECT_EQ(standIn.hits("GET", UpdateServiceStandIn::listPath()), 1);

    updates.releases = {release("2.0"), release("1.5", false, "https://downloads.test/1.5")};
    test::runTask(service().checkForUpdate(true));
    ASSERT_EQ(presenter->dialogs.size(), 1u);
    const UpdateInfo offered = presenter->dialogs[0].update;
    EXPECT_EQ(offered.version, "2.0");
    EXPECT_EQ(offered.downloadUrl, downloadsPage());
    EXPECT_EQ(offered.formattedFileSize, "1.00 MB");
    EXPECT_EQ(standIn.requestsTo("GET", UpdateServiceStandIn::listPath())[1].query.queryItemValue(
                  "platform"),
              "linux");

    test::runTask(service().openDownloadUrl(offered));
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].url, QUrl(downloadsPage()));
}

TEST_F(DesktopUpdateServiceTest, BrokenAnswersGiveNoUpdateAndAWrongKindReachesTheCaller)
{
    updates.releases = {release("2.0")};
    standIn.route("GET", UpdateServiceStandIn::checkPath(),
                  StandInAnswer::text(200, "<html>oops</html>", "text/html"));
    standIn.route("GET", UpdateServiceStandIn::listPath(), StandInAnswer::json(200, json::array()));
    test::runTask(service().checkForUpdate(true));
    EXPECT_TRUE(presenter->dialogs.empty());
    EXPECT_EQ(logs.messages().filter("Desktop update check failed: ").size(), 1);

    standIn.route("GET", UpdateServiceStandIn::listPath(), StandInAnswer::drop());
    test::runTask(service().checkForUpdate(true));
    EXPECT_EQ(logs.messages().filter("Desktop update list fallback failed: ").size(), 1);

    standIn.route("GET", UpdateServiceStandIn::checkPath(),
                  StandInAnswer::json(200, {{"update_available", "yes"}}));
    EXPECT_THROW(test::runTask(service().checkForUpdate(true)), FormatError);
    EXPECT_FALSE(service().isChecking());
    EXPECT_TRUE(presenter->dialogs.empty());
}

TEST_F(DesktopUpdateServiceTest, StalledEndpointsEndAtTheirLimitWithoutAnAnswer)
{
    standIn.route("GET", UpdateServiceStandIn::checkPath(), StandInAnswer::stall());
    standIn.route("GET", UpdateServiceStandIn::listPath(), StandInAnswer::stall());
    DesktopUpdateApi quick(nullptr, &clock, {std::chrono::milliseconds(50)});
    EXPECT_FALSE(test::runTask(quick.fetchUpdateCheck(QStringLiteral("1.0"))));
    EXPECT_EQ(logs.messages().filter("Desktop update check failed: ").size(), 1);
    EXPECT_EQ(logs.messages().filter("Desktop update list fallback failed: ").size(), 1);
}

TEST_F(DesktopUpdateServiceTest, ForegroundReturnsAskAtMostEverySixHoursStoringTheTimeFirst)
{
    std::vector<std::optional<qint64>> storedAtRequest;
    standIn.route("GET", UpdateServiceStandIn::checkPath(), [&](const test::RecordedRequest&) {
        storedAtRequest.push_back(preferences->getInt(DesktopUpdateService::kLastCheckKey));
        return StandInAnswer::json(200, {{"update_available", false}});
    });

    // A check that starts marks itself checking before it returns to the caller, so the
    // foreground's decision is read at once, not after some wait for a request.
    service().onForeground();
    EXPECT_FALSE(service().isChecking()) << "foreground returns wait for the cold-start check";
    EXPECT_FALSE(preferences->getInt(DesktopUpdateService::kLastCheckKey));
    test::runTask(service().checkForUpdateOnColdStart());
    ASSERT_EQ(checks(), 1);

    clock.advance(std::chrono::hours(6));
    const qint64 firstAt = clock.nowMs();
    service().onForeground();
    EXPECT_TRUE(service().isChecking());
    ASSERT_TRUE(test::waitUntil([&] { return checks() == 2 && !service().isChecking(); }));
    ASSERT_EQ(storedAtRequest.size(), 2u);
    EXPECT_EQ(storedAtRequest[1], firstAt) << "stored before the request went out";

    clock.advance(std::chrono::hours(5) + std::chrono::minutes(59));
    service().onForeground();
    EXPECT_FALSE(service().isChecking()) << "a return within 6 h asked again";
    // The foreground's own check, run to its end: a request it sent would be counted by now.
    test::runTask(service().checkForUpdate());
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(preferences->getInt(DesktopUpdateService::kLastCheckKey), firstAt);

    clock.advance(std::chrono::minutes(1));
    service().onForeground();
    ASSERT_TRUE(test::waitUntil([&] { return checks() == 3 && !service().isChecking(); }));
    EXPECT_EQ(storedAtRequest.back(), clock.nowMs());
}

TEST_F(DesktopUpdateServiceTest, LaterHidesThatVersionOnlyAndAColdStartOffersItAgain)
{
    presenter->onShown = [](UpdateDialogRequest& request) -> QCoro::Task<void> {
        request.onLater();
        co_return;
    };
    updates.releases = {release("2.0")};
    test::runTask(service().checkForUpdate());
    ASSERT_EQ(presenter->dialogs.size(), 1u);
    EXPECT_EQ(preferences->getString(DesktopUpdateService::kDismissedVersionKey), "2.0");
    EXPECT_EQ(preferences->getInt(DesktopUpdateService::kDismissedUntilKey),
              clock.nowMs() + std::chrono::milliseconds(std::chrono::hours(24)).count());

    clock.advance(std::chrono::hours(7));
    test::runTask(service().checkForUpdate());
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(presenter->dialogs.size(), 1u) << "2.0 is dismissed";

    updates.releases = {release("2.1"), release("2.0")};
    clock.advance(std::chrono::hours(7));
    test::runTask(service().checkForUpdate());
    ASSERT_EQ(presenter->dialogs.size(), 2u);
    EXPECT_EQ(presenter->dialogs[1].update.version, "2.1");

    // The next process run offers 2.0 again at its cold start, the dismissal still running.
    updates.releases = {release("2.0")};
    presenter->onShown = {};
    auto nextRun = makeService();
    test::runTask(nextRun->checkForUpdateOnColdStart());
    ASSERT_EQ(presenter->dialogs.size(), 3u);
    EXPECT_EQ(presenter->dialogs[2].update.version, "2.0");
}

TEST_F(DesktopUpdateServiceTest, AnUpdateFoundBeforeAPageExistsIsPresentedOnceOneDoes)
{
    presenter->pageShown = false;
    updates.releases = {release("2.0")};
    onPause = [this] {
        if (pauses.size() == 3)
            presenter->pageShown = true;
    };
    test::runTask(service().checkForUpdate(true));
    test::drainEvents();
    ASSERT_EQ(presenter->dialogs.size(), 1u);
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_EQ(pauses[0], std::chrono::milliseconds(400));
    EXPECT_FALSE(service().pendingUpdate());

    // Without a page through all tries the update stays pending for the cold start.
    presenter->pageShown = false;
    onPause = {};
    updates.releases = {release("2.2")};
    auto later = makeService();
    test::runTask(later->checkForUpdate(true));
    test::drainEvents();
    EXPECT_EQ(pauses.size(), 3u + 8u);
    ASSERT_TRUE(later->pendingUpdate());
    presenter->pageShown = true;
    test::runTask(later->checkForUpdateOnColdStart());
    EXPECT_EQ(checks(), 2) << "the pending update is shown without asking again";
    ASSERT_EQ(presenter->dialogs.size(), 2u);
    EXPECT_EQ(presenter->dialogs[1].update.version, "2.2");
}

TEST_F(DesktopUpdateServiceTest, OnlyHttpsAndTheWebSitesOwnOriginReachTheBrowser)
{
    UpdateInfo update;
    for (const QString& url :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://downloads.test/velmo.deb"),
          QStringLiteral("javascript:alert(1)"), QStringLiteral("https://"),
          QStringLiteral("smb://share.test/velmo.exe"),
          QStringLiteral("https://velmo.example:secret@evil.test/velmo.deb")}) {
        update.downloadUrl = url;
        try {
            test::runTask(service().openDownloadUrl(update));
            ADD_FAILURE() << "opened " << url.toStdString();
        } catch (const AppException& error) {
            EXPECT_EQ(error.message(), "Invalid download URL: " + url);
        }
    }
    EXPECT_TRUE(launcher->launches.empty());

    update.downloadUrl = ServiceEndpoints::webOrigin() + "/downloads/velmo.deb";
    test::runTask(service().openDownloadUrl(update));
    EXPECT_EQ(launcher->launches.size(), 1u);

    launcher->launchable = false;
    update.downloadUrl = "https://downloads.test/velmo.deb";
    try {
        test::runTask(service().openDownloadUrl(update));
        ADD_FAILURE() << "no failure";
    } catch (const AppException& error) {
        EXPECT_EQ(error.message(), "Could not open download URL");
    }
}

} // namespace
} // namespace velmo
