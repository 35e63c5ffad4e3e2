#include "core/services/vpn/session_lease_fixture.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/screens/auth/account_screens_fixture.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/settings/logout_progress_dialog.h"
#include "ui/screens/settings/settings_sign_out.h"
#include "ui/settings_kit/kit_parts.h"

#include "core/error_handling/error_catalog.h"
#include "core/models/disconnect_origin.h"
#include "core/services/auth/auth_logout_service.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/utils/async_utils.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

const QString kEmail = QStringLiteral("owner@example.com");
const QString kBearer = QStringLiteral("acct-7-1");

// What the other parts had seen when the tunnel's stop began.
struct AtStop {
    QStringList requests;
    QStringList storeOperations;
};

// The sign-out from a settings page's Logout row over the real session services on the
// stand-in (account, tunnel session, session lease), in English or Arabic. The VPN side is
// scripted: the disconnect ends the lease as the disconnect facade does, and either step can
// be held until the test opens it.
class SettingsSignOutTest : public AccountScreensFixture {
protected:
    SettingsSignOutTest()
        : leases(standIn, kBearer), overlays(new OverlayHost(&window)),
          logout(tunnel, service(), store, {}, {})
    {
        overlays->makeCurrent();
        navigator->setHome(namedPageRoute(QStringLiteral("settings"), [this] {
            settings = new QWidget;
            settings->setObjectName(QStringLiteral("settingsScreen"));
            auto* row = new QPushButton(QStringLiteral("Logout"), settings);
            row->setObjectName(QStringLiteral("logoutRow"));
            row->setGeometry(20, 700, 380, 56);
            QObject::connect(row, &QPushButton::clicked, settings, [this] {
                startDetached(showLogoutConfirmation(*settings, *localization, services),
                              QStringLiteral("sign-out test"));
            });
            return settings;
        }));
        window.show();

        services.disconnectForUser = [this] { return scriptedDisconnect(); };
        services.stopVpn = [this] { return scriptedStop(); };
        services.userMode = [] { return UserModeStore::getMode(); };
        services.performFullLogout = [this] { return logout.performFullLogout(); };
        services.resetSettings = [this] { ++settingsResets; };
        services.signInPage = [this] {
            return new UnifiedLoginScreen(*localization, screenServices());
        };
        services.clock = &clock;
        // The limits look at the fake clock every few milliseconds.
        services.timings.clockCheck = 5ms;
    }

    ~SettingsSignOutTest() override
    {
        // Held steps end with the test, so nothing stays suspended; a released disconnect
        // reaches for nothing of the test any more.
        ending = true;
        disconnectGate.complete();
        stopGate.complete();
        drainEvents();
    }

    // Signed in to account 7 with its tunnel session, as the owner, with a lease held.
    void signInWithLease()
    {
        addAccount(7, kEmail);
        addOwnProfile();
        tunnels.acceptBearer(kBearer, 7);
        ASSERT_TRUE(
            runTask(service().loginDashboard(kEmail, QStringLiteral("correct horse"))).success);
        ASSERT_TRUE(
            runTask(tunnel.authenticate(QStringLiteral("vpn-7"), QStringLiteral("pw-7"))).success);
        runTask(UserModeStore::setMode(UserMode::owner));
        leaseCoordinator = std::make_unique<SessionLeaseCoordinator>(
            std::make_unique<SessionLeaseApiService>(
                &service(), []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); }),
            clock);
        leaseCoordinator->setVpnService(leaseVpn);
        leaseCoordinator->installInto(leaseHooks);
        Server server;
        server.id = QStringLiteral("12");
        server.name = QStringLiteral("Frankfurt");
        server.alias = QStringLiteral("de-fra-1");
        ASSERT_TRUE(runTask(leaseCoordinator->startForConnect(server, SessionStartIntent::connect))
                        .isStarted());
        leaseVpn->state = VpnConnectionState::connected;
        ASSERT_EQ(leases.openLeases().size(), 1);
    }

    QCoro::Task<DisconnectResult> scriptedDisconnect()
    {
        calls << QStringLiteral("disconnect");
        if (holdDisconnect)
            co_await disconnectGate.wait();
        if (ending)
            co_return DisconnectResult{};
        co_await VpnDisconnectCoordinator::endLeaseForOrigin(leaseHooks, DisconnectOrigin::user);
        co_return DisconnectResult{true, nullptr, false};
    }

    QCoro::Task<void> scriptedStop()
    {
        calls << QStringLiteral("stop");
        AtStop seen;
        for (const RecordedRequest& request : standIn.requests())
            seen.requests << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        seen.storeOperations = backend->operations;
        atStop = seen;
        if (holdStop)
            co_await stopGate.wait();
        if (stopFailure)
            throw std::runtime_error("openvpn did not exit");
    }

    QWidget* clickLogoutRow()
    {
        click(settings->findChild<QPushButton*>(QStringLiteral("logoutRow")));
        return overlays->isOpen(QString::fromLatin1(kLogoutConfirmRoute)) ? overlays->topContent()
                                                                          : nullptr;
    }

    void clickDialogButton(const char* name)
    {
        QWidget* dialog = overlays->topContent();
        ASSERT_NE(dialog, nullptr);
        auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        click(button);
    }

    UnifiedLoginScreen* signInPage() const
    {
        return dynamic_cast<UnifiedLoginScreen*>(navigator->currentWidget());
    }

    bool signedOutOnThisDevice()
    {
        for (const QString key : {"tunnel_session_json", "sanctum_token", "vpn_username",
                                  "vpn_password", "user_email", "account_user_id"})
            if (stored(key))
                return false;
        return !tunnel.currentSession() && !service().isAuthenticated() &&
               !runTask(UserModeStore::getMode());
    }

    std::optional<QString> analyticsMode() const
    {
        for (const auto& event : analytics->events)
            if (event.name == "auth_logout")
                return std::get<QString>(event.parameters.at(QStringLiteral("user_mode")));
        return std::nullopt;
    }

    SessionLeaseStandIn leases;
    OverlayHost* overlays;
    AuthLogoutService logout;
    VpnSessionLeaseHooks leaseHooks;
    std::shared_ptr<FakeLeaseVpnService> leaseVpn = std::make_shared<FakeLeaseVpnService>();
    std::unique_ptr<SessionLeaseCoordinator> leaseCoordinator;
    SignOutServices services;
    QPointer<QWidget> settings;
    QStringList calls;
    std::optional<AtStop> atStop;
    bool holdDisconnect = false;
    bool holdStop = false;
    bool stopFailure = false;
    bool ending = false;
    Completer<> disconnectGate;
    Completer<> stopGate;
    int settingsResets = 0;
    LogCapture logs;
};

TEST_P(SettingsSignOutTest, TheConfirmationAsksInTheWindowsDirectionAndCancelKeepsEverything)
{
    signInWithLease();
    QWidget* dialog = clickLogoutRow();
    ASSERT_NE(dialog, nullptr);
    auto* view = dynamic_cast<TapAdapterDialogView*>(dialog);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), l10n().logoutConfirmTitle());
    auto* body = view->findChild<settings_kit::KitText*>(QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), l10n().logoutConfirmVpn() + "\n" + l10n().logoutConfirmBody());
    auto* icon = view->findChild<settings_kit::KitIcon*>(QStringLiteral("titleIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->colour(), QColor(0xFFE53935u));
    auto* cancel = view->findChild<QAbstractButton*>(QStringLiteral("cancel"));
    auto* confirm = view->findChild<QAbstractButton*>(QStringLiteral("logout"));
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(confirm->accessibleName(), l10n().logout());
    EXPECT_EQ(cancel->accessibleName(), l10n().cancel());
    // Logout closes the row at the reading direction's end.
    EXPECT_EQ(rightToLeft(),
              confirm->mapTo(view, QPoint()).x() < cancel->mapTo(view, QPoint()).x());

    click(cancel);
    EXPECT_FALSE(overlays->isOpen(QString::fromLatin1(kLogoutConfirmRoute)));
    // A tap outside is no answer either.
    ASSERT_NE(clickLogoutRow(), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));
    drainEvents();

    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(overlays->isOpen(QString::fromLatin1(LogoutProgressDialog::route)));
    EXPECT_EQ(navigator->routeNames(), QStringList{"settings"});
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(leases.openLeases().size(), 1);
}

// The tunnel goes down while the account's bearer still holds: the lease end reaches the
// service, then the stop, and only then the session is cleared and the token revoked.
TEST_P(SettingsSignOutTest, TheLeaseEndAndTheStopComeBeforeTheRevokeAndTheStoreClear)
{
    signInWithLease();
    const qint64 lease = leases.openLeases().first();
    backend->operations.clear();
    holdDisconnect = true;
    ASSERT_NE(clickLogoutRow(), nullptr);
    clickDialogButton("logout");

    // The progress card stays through a tap outside and Esc while the steps run.
    ASSERT_TRUE(waitUntil([&] { return calls == QStringList{"disconnect"}; }));
    ASSERT_TRUE(overlays->isOpen(QString::fromLatin1(LogoutProgressDialog::route)));
    auto* progress = dynamic_cast<LogoutProgressDialog*>(overlays->topContent());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->title()->text(), l10n().signingOut());
    EXPECT_EQ(progress->subtitle()->text(), l10n().signingOutSubtitle());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::keyClick(progress, Qt::Key_Escape);
    EXPECT_TRUE(overlays->isOpen(QString::fromLatin1(LogoutProgressDialog::route)));
    disconnectGate.complete();

    ASSERT_TRUE(waitUntil([&] { return signInPage() != nullptr; }));
    EXPECT_EQ(calls, (QStringList{"disconnect", "stop"}));
    ASSERT_TRUE(atStop);
    EXPECT_TRUE(atStop->requests.contains("POST " + SessionLeaseStandIn::endPath(lease)))
        << atStop->requests.join(", ").toStdString();
    EXPECT_FALSE(atStop->requests.contains("POST /api/v1/auth/logout"));
    EXPECT_TRUE(atStop->storeOperations.filter("remove:").isEmpty())
        << atStop->storeOperations.join(", ").toStdString();
    EXPECT_TRUE(leases.openLeases().isEmpty()) << "ended on the account's bearer";
    const auto ends = standIn.requestsTo("POST", SessionLeaseStandIn::endPath(lease));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().header("authorization"), "Bearer " + kBearer);

    ASSERT_TRUE(waitUntil([&] { return accounts.revokedTokens() == QStringList{kBearer}; }));
    EXPECT_TRUE(backend->operations.contains("remove:sanctum_token"));
    EXPECT_TRUE(signedOutOnThisDevice());
    EXPECT_EQ(analyticsMode(), "owner");
    EXPECT_EQ(settingsResets, 0);
    // The whole stack is the sign-in page, without a notice; no dialog is left.
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_EQ(signInPage()->errorText(), std::nullopt);
    EXPECT_EQ(overlays->count(), 0);
}

// The service refuses the revoke and a store step fails once: the logout reports the failure,
// yet nothing secret is left and the sign-in page still opens after the settings reset.
TEST_P(SettingsSignOutTest, AFailingLogoutStillLeavesNoSecretAndResetsTheSettings)
{
    signInWithLease();
    standIn.route("POST", QStringLiteral("/api/v1/auth/logout"), [](const RecordedRequest&) {
        return StandInAnswer::json(500, {{"success", false}, {"message", "Server error"}});
    });
    backend->failingOnce << QStringLiteral("remove:sanctum_token");
    ASSERT_NE(clickLogoutRow(), nullptr);
    clickDialogButton("logout");

    ASSERT_TRUE(waitUntil([&] { return signInPage() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return standIn.hits("POST", "/api/v1/auth/logout") == 1; }));
    EXPECT_TRUE(accounts.revokedTokens().isEmpty());
    EXPECT_TRUE(signedOutOnThisDevice());
    EXPECT_EQ(settingsResets, 1);
    EXPECT_EQ(analyticsMode(), std::nullopt) << "only a completed logout is reported";
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_EQ(overlays->count(), 0);
}

// Neither step ever returns: the disconnect is given up after 10 s and the stop after 5 more
// on the clock, then the session is cleared and the sign-in page tells of the tunnel.
TEST_P(SettingsSignOutTest, AStopThatNeverReturnsIsGivenUpAfterFifteenSecondsAndShown)
{
    signInWithLease();
    holdDisconnect = true;
    holdStop = true;
    ASSERT_NE(clickLogoutRow(), nullptr);
    clickDialogButton("logout");
    ASSERT_TRUE(waitUntil([&] { return calls == QStringList{"disconnect"}; }));

    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.last(), "stop");
    EXPECT_TRUE(service().isAuthenticated()) << "nothing cleared while the stop runs";
    EXPECT_TRUE(overlays->isOpen(QString::fromLatin1(LogoutProgressDialog::route)));

    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return signInPage() != nullptr; }));
    EXPECT_TRUE(signedOutOnThisDevice());
    ASSERT_TRUE(waitUntil([&] { return accounts.revokedTokens() == QStringList{kBearer}; }));
    const QString notice = ErrorCatalog::withGenericCode(l10n().forceDisconnectFailed(),
                                                         ErrorCatalog::vpnConnectionCode);
    EXPECT_EQ(signInPage()->errorText(), notice);
    EXPECT_TRUE(notice.endsWith("[#004]"));
    EXPECT_TRUE(signInPage()->errorLabel()->isVisible());
    EXPECT_TRUE(logs.contains(QStringLiteral("Sign-out: VPN disconnect failed")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Sign-out: VPN stop failed")));
    EXPECT_EQ(overlays->count(), 0);
    // The notice goes once a sign-in starts.
    type(signInPage()->identifierField(), kEmail);
    type(signInPage()->passwordField(), QStringLiteral("correct horse"));
    signInPage()->submit();
    EXPECT_FALSE(signInPage()->errorText().has_value());
}

// The stop's own failure is shown as its time-out is; the mode read before the logout names
// the event, "unknown" without one.
TEST_P(SettingsSignOutTest, AFailedStopIsShownAndTheEventCarriesTheMode)
{
    struct Case {
        std::optional<UserMode> mode;
        const char* name;
    };
    for (const Case& c : {Case{UserMode::shared, "shared"}, Case{std::nullopt, "unknown"}}) {
        SCOPED_TRACE(c.name);
        analytics->events.clear();
        if (c.mode)
            runTask(UserModeStore::setMode(*c.mode));
        navigator->setHome(namedPageRoute(QStringLiteral("settings"), [this] {
            settings = new QWidget;
            return settings;
        }));
        stopFailure = true;
        runTask(performLogout(*settings, *localization, services));
        ASSERT_NE(signInPage(), nullptr);
        EXPECT_EQ(analyticsMode(), QString::fromLatin1(c.name));
        EXPECT_TRUE(signInPage()->errorText().value_or(QString()).endsWith("[#004]"));
        EXPECT_FALSE(runTask(UserModeStore::getMode()));
    }
}

// A sign-in page that cannot be built under its route is built again under "home".
TEST_P(SettingsSignOutTest, ASignInPageThatFailsToOpenFallsBackToTheHomeRoute)
{
    int builds = 0;
    services.signInPage = [this, &builds]() -> QWidget* {
        if (++builds == 1)
            throw std::runtime_error("no page");
        return new UnifiedLoginScreen(*localization, screenServices());
    };
    runTask(performLogout(*settings, *localization, services));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    EXPECT_NE(signInPage(), nullptr);
    EXPECT_EQ(overlays->count(), 0);
}

// A settings page gone before the sign-out starts leaves everything as it was.
TEST_P(SettingsSignOutTest, NothingHappensOnceTheSettingsPageIsGone)
{
    signInWithLease();
    ASSERT_NE(clickLogoutRow(), nullptr);
    navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(settings.isNull());
    clickDialogButton("logout");
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingsSignOutTest, ::testing::Values("en", "ar"),
                         languageName);

} // namespace
} // namespace velmo::test
