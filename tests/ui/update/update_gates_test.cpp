/*
 * Tests the update prompts: the update dialog, the desktop mandatory gate, the bootstrap-driven
 * mandatory gate, and the listener that decides which of them blocks the window. The fixture
 * builds a window page with an overlay host and ties a bootstrap store and a block coordinator to
 * the fixture's update service. It can also wrap the page in an AppUpdateListener. Tests push data
 * in through loadBootstrap (a bootstrap refresh) or findMandatoryDesktopUpdate (one release plus a
 * forced check). They then find widgets by object name. Every test runs once per language, "en"
 * and "ar", so the right-to-left layout is checked too.
 */
#include "ui/navigation/overlay_host.h"
#include "ui/update/app_update_listener.h"
#include "ui/update/desktop_mandatory_update_gate.h"
#include "ui/update/mandatory_update_gate.h"
#include "ui/update/update_dialog.h"

#include "core/exceptions/app_exceptions.h"
#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/update/update_fixture.h"
#include "support/event_loop_waits.h"

#include "core/state/frame_scheduler.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace velmo {
namespace {

using test::waitUntil;

// Screens for review go where VELMO_SCREENS_DIR says; without it they are only checked.
void keepScreen(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELMO_SCREENS_DIR");
    if (!folder.isEmpty()) {
        // save returns false when the folder is missing or cannot be written, so a broken
        // screenshot folder fails the test instead of dropping the image silently.
        EXPECT_TRUE(widget.grab().toImage().save(QDir(folder).filePath(name)));
    }
}

QString textOf(const QWidget& screen, const char* name)
{
    const auto* label = screen.findChild<QLabel*>(QLatin1String(name));
    // A placeholder that names the object, not an empty string, so a missing label shows up
    // plainly in a failed EXPECT_EQ and is never mistaken for a label with no text.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// A window as the root lays it out: a page under the overlay host, wrapped by the listener
// when a test asks for it. Runs in English and in Arabic.
class UpdateGatesTest : public test::DesktopUpdateFixture,
                        public ::testing::WithParamInterface<std::string> {
protected:
    // Members are built in declaration order: account, localization, bootstrap, then coordinator.
    // bootstrap takes &account and coordinator takes &bootstrap, so reordering the member
    // declarations would pass them objects that are not yet built. The callback always answers
    // 1.0.1.
    UpdateGatesTest()
        : localization(QString::fromStdString(GetParam())),
          bootstrap(std::make_shared<BootstrapApiService>(&account, nullptr,
                                                          [] { return QStringLiteral("1.0.1"); })),
          coordinator(&bootstrap, &service())
    {
        window = std::make_unique<QWidget>();
        window->resize(420, 842);
        // content stays parentless until place or wrapInListener adopts it; the destructor depends
        // on that.
        content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        content->setStyleSheet(QStringLiteral("#content { background: #1B2A4A; }"));
        auto* page = new QVBoxLayout(content);
        page->addWidget(new QLabel(QStringLiteral("home")));
        // The host is a child of content, so it lives and dies with the page.
        overlays = new OverlayHost(content);
    }

    ~UpdateGatesTest() override
    {
        // If no test ever placed content, it has no parent and is deleted here. Otherwise
        // window.reset() deletes it and the QPointer becomes null. This check must come before the
        // reset.
        if (content && !content->parent())
            delete content;
        window.reset();
        // Gates dropped with deleteLater still hold the stores of this fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString language() const { return QString::fromStdString(GetParam()); }

    // runChecks is false by default, so the listener starts no update checks of its own; only the
    // foreground test turns it on.
    void wrapInListener(bool runChecks = false)
    {
        AppUpdateListener::Dependencies dependencies;
        dependencies.runChecks = runChecks;
        dependencies.coordinator = &coordinator;
        dependencies.desktop = &service();
        dependencies.bootstrap = &bootstrap;
        dependencies.urlLauncher = launcher;
        // The overlays are read through a lambda, so the listener always gets the fixture's
        // current host pointer.
        dependencies.overlays = [this] { return overlays; };
        listener = new AppUpdateListener(content, localization, dependencies);
        place(listener);
    }

    void place(QWidget* widget)
    {
        // Each call puts a new layout on window, and Qt refuses a second layout on a widget that
        // already has one. So place or wrapInListener may run only once per test.
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        window->show();
        // An ASSERT inside a void helper returns from this helper only; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void loadBootstrap(const nlohmann::json& data)
    {
        updates.bootstrapData = data;
        // Callers assert on the listener's state right after this call, so they depend on runTask
        // finishing the cold-start refresh first.
        test::runTask(bootstrap.refreshOnColdStart());
    }

    void findMandatoryDesktopUpdate(const QString& newVersion, const QString& url = {})
    {
        // Sets up a single mandatory release and a forced check. The title becomes "VelmoVPN
        // <version>", for example "VelmoVPN 2.0.0", which the listener test reads back.
        auto made = release(newVersion, true, url);
        made.title = QStringLiteral("VelmoVPN ") + newVersion;
        made.changelog = {QStringLiteral("Faster server switching"),
                          QStringLiteral("Fixes for the kill switch")};
        updates.releases = {made};
        test::runTask(service().checkForUpdate(true));
    }

    test::SignedOutAccount account;
    LocalizationHost localization;
    BootstrapStateStore bootstrap;
    AppUpdateBlockCoordinator coordinator;
    std::unique_ptr<QWidget> window;
    QPointer<QWidget> content;
    OverlayHost* overlays = nullptr;
    AppUpdateListener* listener = nullptr;
};

// An optional update with every text field filled in. Only the first changelog line is checked;
// the second holds HTML tags.
UpdateInfo optionalUpdate()
{
    UpdateInfo update;
    update.version = QStringLiteral("2.1.0");
    update.title = QStringLiteral("VelmoVPN 2.1");
    update.description = QStringLiteral("Smarter server choice and a calmer tray.");
    update.downloadUrl = QStringLiteral("https://downloads.example.com/velmo-2.1.exe");
    update.changelog = {QStringLiteral("Faster connects"), QStringLiteral("<b>not bold</b>")};
    return update;
}

TEST_P(UpdateGatesTest, TheDialogsPrimaryActionRunsOnceAtATimeAndClosesOnSuccessOnly)
{
    test::UncaughtErrorCapture errors;
    place(content);
    int runs = 0;
    int closes = 0;
    int laters = 0;
    // The completer keeps onPrimary suspended until complete() is called, so the busy state can be
    // checked in between.
    Completer<void> gate;
    UpdateDialog::Config config;
    config.update = optionalUpdate();
    config.onClose = [&] { ++closes; };
    config.onLater = [&] { ++laters; };
    config.onPrimary = [&]() -> QCoro::Task<void> {
        ++runs;
        co_await gate.wait();
    };
    config.primaryLabel = localization.l10n().downloadUpdate();
    auto* dialog = new UpdateDialog(config, localization);
    OverlayOptions options;
    options.barrierColour = QColor(0, 0, 0, 158);
    startDetached(overlays->open(dialog, options), QStringLiteral("test dialog"));
    QPushButton* primary = dialog->shell()->primaryButton();
    QPushButton* later = dialog->shell()->laterButton();
    EXPECT_EQ(textOf(*dialog, "changelogLine"), "Faster connects");
    EXPECT_EQ(dialog->layoutDirection(), language() == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    keepScreen(*window, QStringLiteral("update_dialog_%1.png").arg(language()));

    // Two clicks plus a direct call to the shell's onPrimary still give runs == 1. The
    // once-at-a-time guard therefore sits in the callback itself, not just in the disabled button.
    QTest::mouseClick(primary, Qt::LeftButton);
    QTest::mouseClick(primary, Qt::LeftButton);
    dialog->shell()->config().onPrimary(); // a press that slipped past the disabled button
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(later->isEnabled());
    EXPECT_TRUE(primary->text().isEmpty()) << "the spinner replaces the label";
    EXPECT_TRUE(primary->findChild<QWidget*>(QStringLiteral("primarySpinner"))->isVisible());
    // While busy, Later is also ignored when it is called directly.
    dialog->shell()->config().onLater();
    EXPECT_EQ(laters, 0) << "Later ran while busy";

    gate.complete();
    // Releasing the completer lets the action succeed, and success closes the dialog through
    // onClose exactly once.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(primary->text(), localization.l10n().downloadUpdate());

    // A failure reaches the error handling; the dialog stays and can be pressed again.
    config.onPrimary = [&]() -> QCoro::Task<void> {
        ++runs;
        throw AppExceptionImpl(QStringLiteral("Could not open download URL"), std::nullopt);
        // The unreachable co_return makes the lambda a coroutine. The throw then lands in the
        // returned task instead of escaping when the lambda is called.
        co_return;
    };
    // apply loads the new config into the live dialog, so the next click runs the throwing action.
    dialog->apply(config);
    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !errors.reports().empty(); }));
    EXPECT_EQ(runs, 2);
    // A failed action leaves closes at 1 and clears busy, so the dialog stays open and can be
    // pressed again.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(dialog->isBusy());
    ASSERT_EQ(errors.reports().size(), 1u);
    EXPECT_TRUE(errors.reports()[0].text.contains("Could not open download URL"));

    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_EQ(laters, 1);
    // Escape works as back here: the update is optional, so onClose runs a second time.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(closes, 2) << "back closes an optional update";
}

TEST_P(UpdateGatesTest, TheDialogFallsBackToTheTablesTextsAndHidesLaterForAMandatoryUpdate)
{
    // A config with no texts and no version or changelog. The dialog must fall back to localized
    // strings and hide the pill, the list and Later.
    UpdateDialog::Config config;
    config.update.isMandatory = true;
    int closes = 0;
    config.onClose = [&] { ++closes; };
    config.onLater = [] {};
    UpdateDialog dialog(config, localization);
    const AppLocalizations& texts = localization.l10n();
    EXPECT_EQ(textOf(dialog, "title"), texts.updateAvailable());
    EXPECT_EQ(textOf(dialog, "subtitle"), texts.playUpdateDescription());
    EXPECT_EQ(textOf(dialog, "mandatoryNote"), texts.mandatoryUpdateMessage());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("versionPill"))->isHidden());
    EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("changelog"))->isHidden());
    EXPECT_TRUE(dialog.shell()->laterButton()->isHidden());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(closes, 0) << "back closed a mandatory update";
}

TEST_P(UpdateGatesTest, TheDesktopGateShowsTheRestartHintOnceTheDownloadPageOpened)
{
    test::UncaughtErrorCapture errors;
    UpdateInfo update = optionalUpdate();
    update.isMandatory = true;
    update.description.clear();
    // A plain-http address, which the gate's primary action refuses with an "Invalid download URL"
    // error.
    update.downloadUrl = QStringLiteral("http://evil.example/x");
    auto* gate = new DesktopMandatoryUpdateGate(update, localization, service());
    place(gate);
    const AppLocalizations& texts = localization.l10n();
    EXPECT_EQ(textOf(*gate, "mandatoryNote"), texts.mandatoryUpdateMessage());
    EXPECT_TRUE(gate->shell()->laterButton()->isHidden());
    const QString before = textOf(*gate, "subtitle");
    EXPECT_EQ(before, texts.desktopUpdateDescription());

    // The service's address is not a web page: nothing opens, the gate stays as it was.
    QTest::mouseClick(gate->shell()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !errors.reports().empty(); }));
    EXPECT_TRUE(errors.reports()[0].text.contains("Invalid download URL: http://evil.example/x"));
    // The refusal happens before any launch: the launcher records nothing and the subtitle stays
    // unchanged.
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_FALSE(gate->isBusy());
    EXPECT_EQ(textOf(*gate, "subtitle"), before);

    // Copies the gate's current update and changes only the URL to https, then applies it to the
    // same gate.
    UpdateInfo fixed = gate->update();
    fixed.downloadUrl = QStringLiteral("https://downloads.example.com/velmo-2.0.exe");
    gate->apply(fixed);
    keepScreen(*window, QStringLiteral("desktop_mandatory_gate_%1.png").arg(language()));
    QTest::mouseClick(gate->shell()->primaryButton(), Qt::LeftButton);
    // isOpened becomes true only after the launcher took the URL; the subtitle then switches to
    // the restart hint.
    ASSERT_TRUE(waitUntil([&] { return gate->isOpened(); }));
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].url.toString(), fixed.downloadUrl);
    EXPECT_EQ(textOf(*gate, "subtitle"), texts.desktopMandatoryUpdateRestartHint());
    EXPECT_TRUE(gate->shell()->primaryButton()->isEnabled()) << "a later press tries again";
    keepScreen(*window, QStringLiteral("desktop_mandatory_gate_opened_%1.png").arg(language()));
}

// enabled is whether the update button starts enabled; opens is whether presses on it launch the
// URL.
struct StoreCase {
    const char* name;
    std::optional<std::string> storeUrl;
    bool enabled;
    bool opens;
};

TEST_P(UpdateGatesTest, TheBootstrapGatesButtonOpensOnlyAWebStorePage)
{
    // A blank URL counts as no URL and disables the button. A non-web scheme leaves the button
    // enabled but must open nothing.
    const StoreCase cases[] = {
        {"no store URL", std::nullopt, false, false},
        {"blank store URL", "  ", false, false},
        {"a local program", "file:///usr/bin/xterm", true, false},
        {"a script", "javascript:alert(1)", true, false},
        {"a web store page", "https://store.example.com/velmo", true, true},
    };
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    place(holder);
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is whitespace only, so the gate must show the default message.
        nlohmann::json update = {{"is_mandatory", true}, {"message", "  "}};
        if (c.storeUrl)
            update["store_url"] = *c.storeUrl;
        loadBootstrap({{"update", update}});
        launcher->launches.clear();
        auto* gate = new MandatoryUpdateGate(localization, bootstrap, launcher);
        layout->addWidget(gate);
        gate->show();
        layout->activate();
        EXPECT_EQ(textOf(*gate, "title"), "VelmoVPN");
        EXPECT_EQ(textOf(*gate, "message"), localization.l10n().mandatoryUpdateDefaultMessage());
        EXPECT_EQ(gate->updateButton()->isEnabled(), c.enabled);
        // click() does nothing on a disabled QAbstractButton. invokeMethod emits clicked directly,
        // though, so an open case records 2 launches and a closed case must still record 0. That
        // shows the URL check lives in the handler.
        gate->updateButton()->click();
        QMetaObject::invokeMethod(gate->updateButton(), "clicked"); // even when disabled
        EXPECT_EQ(launcher->launches.size(), c.opens ? 2u : 0u);
        if (c.opens) {
            keepScreen(*window, QStringLiteral("bootstrap_update_gate_%1.png").arg(language()));
            EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);
        }
        // Each gate is deleted before the next case, so the layout holds only one at a time.
        delete gate;
    }

    loadBootstrap({{"update", {{"is_mandatory", true}, {"message", "  Please update now. "}}}});
    MandatoryUpdateGate gate(localization, bootstrap, launcher);
    // The message is trimmed at both ends before it is shown.
    EXPECT_EQ(textOf(gate, "message"), "Please update now.");
}

TEST_P(UpdateGatesTest, TheDesktopGateWinsAndTheBlockingScreenRefusesEveryWayBack)
{
    wrapInListener();
    EXPECT_EQ(listener->blockingOverlay(), nullptr);

    // A mandatory bootstrap update makes the listener lay one overlay over the whole content.
    loadBootstrap({{"update", {{"is_mandatory", true}, {"store_url", "https://store.example"}}}});
    ASSERT_NE(listener->blockingOverlay(), nullptr);
    ASSERT_NE(listener->bootstrapGate(), nullptr);
    EXPECT_EQ(overlays->count(), 1);
    EXPECT_EQ(listener->blockingOverlay()->size(), content->size()) << "it covers the content";

    // The desktop gate takes the bootstrap gate's place in the same overlay, so the count stays at
    // 1.
    findMandatoryDesktopUpdate(QStringLiteral("2.0.0"));
    ASSERT_NE(listener->desktopGate(), nullptr) << "the desktop gate did not win";
    EXPECT_EQ(listener->bootstrapGate(), nullptr);
    EXPECT_EQ(overlays->count(), 1);
    EXPECT_TRUE(listener->desktopGate()->isVisible());
    EXPECT_EQ(textOf(*listener->desktopGate(), "title"), "VelmoVPN 2.0.0");

    // Escape on either the gate or the overlay must not remove the blocking screen.
    QTest::keyClick(listener->desktopGate(), Qt::Key_Escape);
    QTest::keyClick(listener->blockingOverlay(), Qt::Key_Escape);
    EXPECT_EQ(overlays->count(), 1) << "the blocking screen was left";
    test::drainEvents();
    keepScreen(*window, QStringLiteral("desktop_gate_over_content_%1.png").arg(language()));

    // A later check finds nothing newer: the bootstrap still forces its gate.
    updates.releases.clear();
    // With no releases, the forced check clears the desktop gate, and the listener falls back to
    // the bootstrap gate.
    test::runTask(service().checkForUpdate(true));
    ASSERT_NE(listener->bootstrapGate(), nullptr);
    EXPECT_EQ(listener->desktopGate(), nullptr);

    // Maintenance alone: the VPN is refused, the application is not covered.
    loadBootstrap({{"config", {{"maintenance", true}}}});
    // The new bootstrap data has no update entry, so no gate remains. Maintenance only makes the
    // coordinator block the VPN.
    EXPECT_EQ(listener->blockingOverlay(), nullptr);
    EXPECT_EQ(overlays->count(), 0);
    EXPECT_FALSE(coordinator.isBlocking());
    EXPECT_TRUE(coordinator.blocksVpn());
}

TEST_P(UpdateGatesTest, TheListenerChecksAfterTheFirstFrameAndOnReturnsToTheForeground)
{
    {
        // No check runs while firstFrame is in scope; the cold-start check begins once the scope
        // ends.
        FrameScope firstFrame;
        wrapInListener(true);
        EXPECT_FALSE(service().isChecking());
    }
    ASSERT_TRUE(waitUntil([&] { return service().isColdStartDone(); }));
    EXPECT_EQ(checks(), 1);

    // The time of the cold-start check, stored in preferences; later returns are measured from it.
    const auto coldStartAt = preferences->getInt(DesktopUpdateService::kLastCheckKey);
    ASSERT_TRUE(coldStartAt);

    // A check that starts is checking before the signal returns: the refusal is read at once.
    clock.advance(std::chrono::hours(5) + std::chrono::minutes(59));
    // Going inactive and then active is how a return to the foreground is simulated.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(service().isChecking()) << "a return within 6 h asked again";
    EXPECT_EQ(preferences->getInt(DesktopUpdateService::kLastCheckKey), coldStartAt);

    clock.advance(std::chrono::minutes(1));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(service().isChecking());
    ASSERT_TRUE(waitUntil([&] { return checks() == 2 && !service().isChecking(); }));
    // A finished check stores the fake clock's current time as the new last check.
    EXPECT_EQ(preferences->getInt(DesktopUpdateService::kLastCheckKey), clock.nowMs());
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateGatesTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<std::string>& language) {
                             // Names each instance after its language, for example /en and /ar.
                             return language.param;
                         });

} // namespace
} // namespace velmo
