/*
 * Checks that the home screen looks for the TAP tunnel device once per showing or resume, and
 * never puts a second missing-device dialog over the first. The fixture builds the real home
 * state, VPN service and TAP adapter service. The adapter service's command runner answers every
 * call with an empty list and counts calls whose arguments include "link". An optional gate can
 * hold a listing open, so the test can see what resumes do while a check is still running.
 * Refusals are counted from captured log lines, and the open dialog is found by its overlay route.
 */
#include "ui/home/main_screen.h"

#include "home_screen_stage.h"

#include "core/services/home/home_vpn_setup.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"
#include "support/capture.h"
#include "support/event_loop_waits.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The home screen over the real home state and VPN service, its dialogs on overlays of its
// window, and the real TAP adapter service whose `ip` finds no tunnel device. Each listing
// can be held on a gate the test opens.
class MainScreenTapCheckTest : public ::testing::TestWithParam<const char*> {
public:
    MainScreenTapCheckTest()
        : localization(QString::fromLatin1(GetParam())),
          preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        UiMotion::setAnimationsEnabled(false);
        PreferencesStore::setShared(preferences);
        // Run to completion before the VPN service and the screen exist.
        runTask(tap.initialize());
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus,
                                                  homeVpnSetup(world, platform, lease));

        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        overlays = new OverlayHost(&window);
        MainScreenDependencies d = home.dependencies(*vpn, localization);
        d.overlays = overlays;
        d.hasAccountBearer = [] { return false; };
        d.ensureOwnerTunnel = [] { return readyTask(); };
        d.replaceWithSignIn = [] {};
        const auto adjustBootstrap = d.adjustBootstrap;
        // Keeps whatever the stage's own bootstrap adjustment sets, then points the screen at this
        // fixture's adapter service, so its checks go through the counting runner.
        d.adjustBootstrap = [this, adjustBootstrap](MainScreenBootstrapInput& input) {
            adjustBootstrap(input);
            input.tapAdapterService = [this] { return &tap; };
        };
        screen = new MainScreen(std::move(d));
        layout->addWidget(screen);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitUntil([this] { return home.setupDone; }));
    }

    ~MainScreenTapCheckTest() override
    {
        // A listing held on the gate would never end, so the gate is opened before the screen is
        // deleted.
        if (gate)
            gate->complete();
        // closeTop is called until it reports nothing left to close, so no dialog outlives the
        // screen.
        while (overlays->closeTop()) {
        }
        delete screen;
        drainEvents();
        runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
        UiMotion::setAnimationsEnabled(true);
    }

    QCoro::Task<ProgramOutput> listTunDevices(QString program, QStringList arguments)
    {
        Q_UNUSED(program);
        // Calls without "link" among the arguments run but are not counted.
        if (arguments.contains(QStringLiteral("link")))
            ++listings;
        if (gate)
            co_await gate->wait();
        // The empty list means every check finds no device, so every check wants the missing
        // dialog.
        co_return ProgramOutput{0, "[]", {}};
    }

    int refusals() const
    {
        // Each check turned away because the dialog is already open logs this line once, so the
        // count equals the number of turned-away checks.
        return logs.messages().filter(QStringLiteral("TAP adapter dialog already open")).size();
    }
    bool missingDialogOpen() const
    {
        return overlays->isOpen(QString::fromLatin1(MainScreenTapDialogs::missingRoute));
    }

    LocalizationHost localization;
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    // While empty, listings answer at once; once engaged, each listing waits until complete is
    // called.
    std::optional<Completer<void>> gate;
    int listings = 0;
    // The runner captures this and reads gate and listings; both are declared above, so they are
    // initialised before tap.
    TapAdapterService tap{[this] {
        TapAdapterServiceSetup setup;
        setup.runner = [this](const QString& program, const QStringList& arguments) {
            return listTunDevices(program, arguments);
        };
        return setup;
    }()};
    HomeScreenStage home;
    HomeWorld& world = home.world;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<UnifiedVpnService> vpn;
    LogCapture logs;
    QWidget window;
    OverlayHost* overlays = nullptr;
    MainScreen* screen = nullptr;
};

TEST_P(MainScreenTapCheckTest, OneCheckPerResumeAndNeverASecondDialogOverTheFirst)
{
    // The first showing checks once and tells of the missing device.
    ASSERT_TRUE(waitUntil([this] { return missingDialogOpen(); }));
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(overlays->count(), 1);

    // Each resume checks once more; while the dialog is open none adds another.
    for (int resume = 1; resume <= 2; ++resume) {
        home.lifecycle.raiseResumed();
        // Resume 1 gives 2 listings and 1 refusal; resume 2 gives 3 listings and 2 refusals.
        ASSERT_TRUE(waitUntil([&] { return refusals() == resume; }));
        EXPECT_EQ(listings, 1 + resume);
        EXPECT_EQ(overlays->count(), 1);
    }

    // Resumes that come while a check runs are answered by it: one listing, one refusal.
    gate.emplace();
    home.lifecycle.raiseResumed();
    // The fourth listing has started and now waits at the gate.
    ASSERT_TRUE(waitUntil([&] { return listings == 4; }));
    home.lifecycle.raiseResumed();
    home.lifecycle.raiseResumed();
    drainEvents();
    // The two extra resumes joined the held check instead of starting listings of their own.
    EXPECT_EQ(listings, 4);
    gate->complete();
    ASSERT_TRUE(waitUntil([&] { return refusals() >= 3; }));
    drainEvents();
    // The held check, once let through, refused once, so 2 + 1 = 3.
    EXPECT_EQ(refusals(), 3);
    EXPECT_EQ(listings, 4);
    EXPECT_EQ(overlays->count(), 1);

    // Once it is closed, the next resume shows it again.
    auto* later = overlays->topContent()->findChild<QAbstractButton*>(QStringLiteral("later"));
    ASSERT_NE(later, nullptr);
    // Closing through "later" leaves no overlay open, so the next check may show the dialog again.
    QTest::mouseClick(later, Qt::LeftButton, {}, later->rect().center());
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));
    home.lifecycle.raiseResumed();
    ASSERT_TRUE(waitUntil([this] { return missingDialogOpen(); }));
    // This is one new listing after the four before it, and no new refusal.
    EXPECT_EQ(listings, 5);
    EXPECT_EQ(overlays->count(), 1);
    EXPECT_EQ(refusals(), 3);
}

// The name generator names each row after its language code.
INSTANTIATE_TEST_SUITE_P(Languages, MainScreenTapCheckTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
