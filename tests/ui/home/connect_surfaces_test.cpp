/*
 * Runs every test twice, once in English and once in Arabic, against a shown window that parents
 * an overlay host and a snack host. The tests cover the profile takeover sheet, the
 * failed-connection dialog's throttle, the catalog server-removed binder and the session limit
 * sheet. Each test launches a show coroutine, drains events, and then finds and clicks buttons by
 * object name inside the top overlay's content. It checks the task's result, the overlay count,
 * the current snack and the ad prompt gate's count. Tests that set static hooks or clocks reset
 * them before they end.
 */
#include "ui/home/connect_surfaces.h"

#include "core/ads/ad_prompt_gate.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "l10n/app_localizations.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The connected flag defaults to false, so only the profile built with true gets the in-use badge.
TakeoverProfile profile(qint64 id, const QString& name, const QString& username,
                        bool connected = false)
{
    return {.id = id, .name = name, .username = username, .isConnected = connected};
}

// The used and maximum slot counts default to nullopt, and the "unknown maximum" case relies on
// that for the maximum.
ProfileTakeoverContext takeover(std::optional<qint64> profileId, qint64 sessions,
                                QList<TakeoverProfile> profiles, bool canCreate = false,
                                std::optional<qint64> used = std::nullopt,
                                std::optional<qint64> maximum = std::nullopt)
{
    ProfileTakeoverContext context;
    context.profileId = profileId;
    context.activeSessionsCount = sessions;
    context.availableProfiles = std::move(profiles);
    context.canCreateProfile = canCreate;
    context.usedSlots = used;
    context.maxVpnAccounts = maximum;
    return context;
}

// The root's overlays, snack bars and texts in English or Arabic.
class ConnectSurfacesTest : public ::testing::TestWithParam<const char*> {
protected:
    // Animations are switched off so that overlays open and close within one drainEvents. Arabic
    // sets a right-to-left window. The 60-second snack duration keeps a snack current until the
    // test reads it.
    ConnectSurfacesTest()
        : localization(QString::fromLatin1(GetParam())), overlays(new OverlayHost(&window)),
          snacks(new SnackHost(&window, {.defaultDuration = 60s}))
    {
        UiMotion::setAnimationsEnabled(false);
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // closeTop is called until it reports false, so every overlay a test leaves open is closed.
    // Draining then runs the closing work before animations are switched back on for the next
    // test.
    ~ConnectSurfacesTest() override
    {
        while (overlays->closeTop()) {
        }
        drainEvents();
        UiMotion::setAnimationsEnabled(true);
    }

    // Bundles the overlay host, the snack host and the localization host that every show function
    // takes.
    ConnectSurfaceHost host() { return {overlays, snacks, &localization}; }
    const AppLocalizations& l10n() const { return localization.l10n(); }

    // Searches only the top overlay's content and returns null when no overlay is open.
    QAbstractButton* button(const QString& name) const
    {
        QWidget* top = overlays->topContent();
        return top ? top->findChild<QAbstractButton*>(name) : nullptr;
    }
    // Collects named buttons in findChildren order, skipping unnamed ones and any not visible
    // within the top content, so the expected lists also pin the button order.
    QStringList buttonNames() const
    {
        QStringList names;
        if (QWidget* top = overlays->topContent())
            for (auto* found : top->findChildren<QAbstractButton*>())
                if (!found->objectName().isEmpty() && found->isVisibleTo(top))
                    names << found->objectName();
        return names;
    }
    // Unlike buttonNames, this skips no button for visibility, so its length counts every named
    // button in the top content.
    QList<bool> enabledStates() const
    {
        QList<bool> states;
        if (QWidget* top = overlays->topContent())
            for (auto* found : top->findChildren<QAbstractButton*>())
                if (!found->objectName().isEmpty())
                    states << found->isEnabled();
        return states;
    }

    // The declaration order matters: the member initializers create the overlay and snack hosts
    // with the window as their parent, so the window must already exist. The window then owns and
    // deletes both.
    LocalizationHost localization;
    QWidget window;
    OverlayHost* overlays;
    SnackHost* snacks;
};

TEST_P(ConnectSurfacesTest, ProfileSheetOffersWhatTheContextAllows)
{
    struct Case {
        const char* name;
        ProfileTakeoverContext context;
        QStringList buttons;
    };
    // The profile whose id matches profileId gets no switch button, and disconnectOther needs a
    // session count above zero. With used and maximum slots both 3, create is hidden. With a used
    // count of 3 and no maximum, create is offered.
    const Case cases[] = {
        {"no profile id: every profile, no disconnect",
         takeover(std::nullopt, 2, {profile(1, "Laptop", "u1"), profile(2, "Phone", "u2")}),
         {"takeOver", "switch-1", "switch-2", "cancel"}},
        {"own profile skipped; disconnect with sessions",
         takeover(1, 1, {profile(1, "Laptop", "u1"), profile(2, "Phone", "u2")}),
         {"takeOver", "switch-2", "disconnectOther", "cancel"}},
        {"slots 3 of 3 hide create", takeover(1, 0, {}, true, 3, 3), {"takeOver", "cancel"}},
        {"unknown maximum allows create",
         takeover(1, 0, {}, true, 3),
         {"takeOver", "createProfile", "cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both action callbacks return false, but neither runs, because only cancel is clicked.
        auto shown = launch(showProfileConnectedElsewhereSheet(
            host(), [](qint64) -> QCoro::Task<bool> { co_return false; },
            [](qint64, bool) -> QCoro::Task<bool> { co_return false; }, c.context));
        drainEvents();
        EXPECT_EQ(buttonNames(), c.buttons);
        button(QStringLiteral("cancel"))->click();
        drainEvents();
        ASSERT_TRUE(shown.isCompleted());
        EXPECT_EQ(shown.get(), ProfileTakeoverSheetResult::cancelled);
    }

    // Blank names fall back to the username; markup stays text.
    EXPECT_EQ(ProfileTakeoverSheet::profileLabel(profile(3, "  ", "vpn-user")), "vpn-user");
    // This sheet is closed through the overlay host instead of cancel, and the task then yields an
    // empty optional.
    auto shown = launch(showProfileConnectedElsewhereSheet(
        host(), [](qint64) -> QCoro::Task<bool> { co_return false; },
        [](qint64, bool) -> QCoro::Task<bool> { co_return false; },
        takeover(std::nullopt, 0, {profile(4, "<b>Desk</b>", "u4", true)})));
    drainEvents();
    EXPECT_EQ(button(QStringLiteral("switch-4"))->accessibleName(),
              l10n().vpnProfileSwitchTo(QStringLiteral("<b>Desk</b>")));
    // The badge appears for the profile marked connected, and plain text keeps the markup name
    // from being rendered as bold.
    auto* badge = overlays->topContent()->findChild<QLabel*>(QStringLiteral("inUseBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    overlays->closeTop();
    drainEvents();
    EXPECT_FALSE(shown.get().has_value());
}

TEST_P(ConnectSurfacesTest, ProfileSheetRunsOneActionAtATime)
{
    Completer<bool> answer;
    QList<std::pair<qint64, bool>> calls;
    // Records each (id, takeover) call and then suspends on the completer, which keeps the sheet
    // busy until the test answers.
    const auto takeOver = [&](qint64 id, bool takeover) -> QCoro::Task<bool> {
        calls.append({id, takeover});
        const bool done = co_await answer.wait();
        co_return done;
    };
    auto shown = launch(showProfileConnectedElsewhereSheet(
        host(), [](qint64) -> QCoro::Task<bool> { co_return true; }, takeOver,
        takeover(7, 1, {profile(8, "Phone", "u8", true)}, true)));
    drainEvents();

    // Switching to the in-use profile 8 calls the takeover action with (8, true).
    button(QStringLiteral("switch-8"))->click();
    drainEvents();
    // Busy: every button is off, the second tap does nothing.
    EXPECT_EQ(enabledStates(), QList<bool>(5, false));
    button(QStringLiteral("takeOver"))->click();
    drainEvents();
    EXPECT_EQ(calls, (QList<std::pair<qint64, bool>>{{8, true}}));

    // A false answer leaves the sheet open, shows the takeover error snack and enables all five
    // buttons again.
    answer.complete(false);
    drainEvents();
    EXPECT_FALSE(shown.isCompleted());
    EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfileTakeoverError());
    EXPECT_EQ(enabledStates(), QList<bool>(5, true));

    // The same sheet: take over succeeds this time.
    answer = Completer<bool>();
    button(QStringLiteral("takeOver"))->click();
    answer.complete(true);
    drainEvents();
    ASSERT_TRUE(shown.isCompleted());
    EXPECT_EQ(shown.get(), ProfileTakeoverSheetResult::connected);
    EXPECT_EQ(calls.last(), (std::pair<qint64, bool>{7, true}));
}

TEST_P(ConnectSurfacesTest, AThrowingActionKeepsTheSheetOpen)
{
    // The constructor takes the (id, takeover) callback before the disconnect callback, which is
    // the reverse of showProfileConnectedElsewhereSheet. The co_return after the throw makes the
    // lambda a coroutine, so the exception is thrown only when the task is awaited.
    auto* sheet = new ProfileTakeoverSheet(
        takeover(5, 1, {}), [](qint64, bool) -> QCoro::Task<bool> { co_return true; },
        [](qint64) -> QCoro::Task<bool> {
            throw std::runtime_error("service down");
            co_return true;
        },
        localization, snacks);
    int closes = 0;
    sheet->onClose = [&](ProfileTakeoverSheetResult) { ++closes; };
    auto shown = launch(overlays->showSheet<int>(sheet));
    drainEvents();
    // The exception reaches the caller through runTask, yet the sheet afterwards has no busy
    // action, has not closed and has all three buttons enabled.
    EXPECT_THROW(runTask(sheet->runAction(ProfileTakeoverSheet::DisconnectAction{})),
                 std::runtime_error);
    drainEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->busyAction().has_value());
    EXPECT_EQ(enabledStates(), QList<bool>(3, true));
    EXPECT_FALSE(shown.isCompleted());
}

TEST_P(ConnectSurfacesTest, FailedDialogOncePerTwoSeconds)
{
    FakeClock clock;
    // The dialog keeps static state, so it is reset and given the fake clock before any show. That
    // puts the two-second window under the test's control.
    VpnConnectionFailedDialog::resetForTests();
    VpnConnectionFailedDialog::setClock(&clock);
    auto first = launch(VpnConnectionFailedDialog::show(host(), "one", "title"));
    // A show while the first dialog is open completes at once and adds no second overlay.
    auto second = launch(VpnConnectionFailedDialog::show(host(), "two", "title"));
    drainEvents();
    EXPECT_TRUE(second.isCompleted());
    EXPECT_EQ(overlays->count(), 1);

    // Closed, but still inside the window: dropped.
    clock.advance(1999ms);
    button(QStringLiteral("ok"))->click();
    drainEvents();
    EXPECT_TRUE(first.isCompleted());
    // At 1999 ms after the first show, a new show is dropped even though the first dialog is
    // closed. At 2000 ms, the next show opens.
    auto early = launch(VpnConnectionFailedDialog::show(host(), "three", "title"));
    drainEvents();
    EXPECT_TRUE(early.isCompleted());
    EXPECT_EQ(overlays->count(), 0);

    clock.advance(1ms);
    auto later = launch(VpnConnectionFailedDialog::show(host(), "four", "title"));
    drainEvents();
    EXPECT_EQ(overlays->count(), 1);
    EXPECT_TRUE(VpnConnectionFailedDialog::isOpen());
    overlays->closeTop();
    drainEvents();
    EXPECT_FALSE(VpnConnectionFailedDialog::isOpen());
    // The static clock pointer refers to the local FakeClock, so it must be reset before that
    // clock is destroyed.
    VpnConnectionFailedDialog::resetForTests();
}

TEST_P(ConnectSurfacesTest, BinderShowsOneNoticeAndClearsTheRequest)
{
    CatalogServerRemovedUiBinder::resetForTests();
    Completer<void> settle;
    int sleeps = 0;
    // The static hooks are replaced: the host source supplies this fixture's host, and the sleep
    // waits on a test-held completer. Each notifier call sleeps once with 200 ms.
    CatalogServerRemovedUiBinder::hostSource = [this] { return host(); };
    CatalogServerRemovedUiBinder::sleep =
        [&](std::chrono::milliseconds delay) -> QCoro::Task<void> {
        EXPECT_EQ(delay, 200ms);
        ++sleeps;
        co_await settle.wait();
    };
    // The second bind must not add a second handler, which the single notice checked later
    // confirms.
    CatalogServerRemovedUiBinder::bind();
    CatalogServerRemovedUiBinder::bind();
    ASSERT_TRUE(CatalogFeedbackApiService::serverRemovedNotifier);

    // A burst within the settle delay shows one notice.
    CatalogFeedbackApiService::serverRemovedNoticePending = true;
    // Two requests arrive before the settle completes. Both sleep, one notice shows, and its title
    // uses the trimmed "Oslo".
    CatalogFeedbackApiService::serverRemovedNotifier("srv-1", QStringLiteral("  Oslo  "));
    CatalogFeedbackApiService::serverRemovedNotifier("srv-2", std::nullopt);
    settle.complete();
    drainEvents();
    EXPECT_EQ(sleeps, 2);
    EXPECT_EQ(overlays->count(), 1);
    // While the notice is shown, it holds one count on the ad prompt gate, which drops back to
    // zero when the notice closes.
    EXPECT_EQ(AdPromptGate::activeCount(), 1);
    auto* title =
        overlays->topContent()->findChild<settings_kit::KitText*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), l10n().catalogRemovedTitleNamed(QStringLiteral("Oslo")));
    EXPECT_FALSE(CatalogFeedbackApiService::serverRemovedNoticePending);

    // Requested while the notice is up: dropped, and the request must not stay pending.
    CatalogFeedbackApiService::serverRemovedNoticePending = true;
    CatalogFeedbackApiService::serverRemovedNotifier("srv-3", std::nullopt);
    drainEvents();
    button(QStringLiteral("gotIt"))->click();
    drainEvents();
    EXPECT_EQ(overlays->count(), 0);
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
    EXPECT_FALSE(CatalogFeedbackApiService::serverRemovedNoticePending);
    EXPECT_FALSE(CatalogServerRemovedUiBinder::isPresenting());

    // A whitespace-only name falls back to the unnamed title.
    EXPECT_EQ(CatalogServerRemovedDialog::title(l10n(), QStringLiteral("   ")),
              l10n().catalogRemovedTitle());
    // The notifier and hostSource must be cleared, because hostSource captures this fixture, which
    // is destroyed after the test.
    CatalogFeedbackApiService::serverRemovedNotifier = nullptr;
    CatalogServerRemovedUiBinder::resetForTests();
}

TEST_P(ConnectSurfacesTest, SessionLimitSheetHoldsPromotionsBack)
{
    // A failure with code session_limit_reached and status 409 selects the connected-elsewhere
    // body text.
    auto shown = launch(showSessionLimitReachedSheet(
        host(), VelmoSessionActionResult::failure(QStringLiteral("session_limit_reached"), 409)));
    drainEvents();
    EXPECT_EQ(AdPromptGate::activeCount(), 1);
    auto* body = overlays->topContent()->findChild<settings_kit::KitText*>(QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), l10n().sessionLimitConnectedElsewhereBody());
    button(QStringLiteral("notNow"))->click();
    drainEvents();
    EXPECT_TRUE(shown.isCompleted());
    EXPECT_EQ(AdPromptGate::activeCount(), 0);

    // No root: nothing shows and nothing is raised.
    runTask(showSessionLimitReachedSheet({}, {}));
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
}

// Each test runs with "en" and "ar" as its parameter.
INSTANTIATE_TEST_SUITE_P(Languages, ConnectSurfacesTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
