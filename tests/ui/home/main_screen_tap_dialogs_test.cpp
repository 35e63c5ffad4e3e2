/*
 * Drives the TAP adapter dialogs on their own, over real overlays in a shown window, with no home
 * screen. The fixture builds MainScreenTapDialogs from parts: a mounted flag, a host over the
 * overlays and the localization, and an ensure step that counts its calls and waits on a gate. The
 * test completes or fails that gate to choose the outcome. Helpers read the top overlay's object
 * name, title and named texts, and click named buttons. This lets each test follow the path from
 * the missing dialog, through the progress dialog, to the result dialog, in both the "en" and "ar"
 * languages.
 */
#include "ui/home/main_screen_tap_dialogs.h"

#include "core/exceptions/app_exceptions.h"
#include "l10n/app_localizations.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using settings_kit::KitText;

// The adapter dialogs over real overlays, with the device creation held at a gate the test
// opens.
class MainScreenTapDialogsTest : public ::testing::TestWithParam<const char*> {
protected:
    MainScreenTapDialogsTest()
        : localization(QString::fromLatin1(GetParam())), overlays(new OverlayHost(&window))
    {
        UiMotion::setAnimationsEnabled(false);
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~MainScreenTapDialogsTest() override
    {
        // closeTop is repeated until nothing is left to close, so no dialog survives into the next
        // test.
        while (overlays->closeTop()) {
        }
        drainEvents();
        UiMotion::setAnimationsEnabled(true);
    }

    MainScreenTapDialogs dialogs()
    {
        MainScreenTapDialogs::Parts parts;
        // The flag is read on each call, so a test can change mounted while a recreate is waiting.
        parts.mounted = [this] { return mounted; };
        parts.host = [this] { return ConnectSurfaceHost{overlays, {}, &localization}; };
        parts.ensure = [this]() -> QCoro::Task<InstallationResult> {
            ++ensureCalls;
            // What the test passes to complete, or the exception it passes to fail, decides the
            // outcome the dialogs see.
            auto result = co_await gate.wait();
            co_return result;
        };
        // Each call builds new dialogs over the same gate, so a test that loops resets the gate
        // and the call count first.
        return MainScreenTapDialogs(parts);
    }

    const AppLocalizations& l10n() const { return localization.l10n(); }
    QWidget* top() const { return overlays->topContent(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    QString text(const QString& name) const
    {
        // KitText has no meta-object of its own: found by name, then checked.
        auto* found = top() ? dynamic_cast<KitText*>(top()->findChild<QWidget*>(name)) : nullptr;
        // An empty string stands for no top overlay or no such text, so a comparison against the
        // expected text fails instead of crashing.
        return found ? found->text() : QString();
    }
    QString title() const
    {
        auto* view = dynamic_cast<TapAdapterDialogView*>(top());
        return view ? view->title() : QString();
    }
    void press(const QString& button)
    {
        auto* found = top() ? top()->findChild<QAbstractButton*>(button) : nullptr;
        // The streamed name tells which button was not found.
        ASSERT_NE(found, nullptr) << button.toStdString();
        QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    }
    // Opens the missing dialog and taps "Recreate Now": the progress dialog shows.
    void startRecreate(MainScreenTapDialogs& shown)
    {
        // An empty message means the dialog opens without its error box.
        shown.showTapAdapterMissingDialog({});
        ASSERT_EQ(topName(), QStringLiteral("tapAdapterMissingDialog"));
        press(QStringLiteral("recreateNow"));
        // The click calls ensure once, and the progress dialog stays on top while ensure waits at
        // the gate.
        ASSERT_TRUE(waitUntil([&] { return ensureCalls == 1; }));
        ASSERT_EQ(topName(), QStringLiteral("tapAdapterProgressDialog"));
        EXPECT_TRUE(overlays->isOpen(QString::fromLatin1(MainScreenTapDialogs::progressRoute)));
    }

    LocalizationHost localization;
    QWidget window;
    OverlayHost* overlays;
    Completer<InstallationResult> gate;
    bool mounted = true;
    int ensureCalls = 0;
};

TEST_P(MainScreenTapDialogsTest, MissingDialogShowsTheRedBoxOnlyWithAMessage)
{
    auto shown = dialogs();
    // A message of only spaces counts as no message, so no error box appears.
    shown.showTapAdapterMissingDialog(QStringLiteral("  "));
    ASSERT_EQ(topName(), QStringLiteral("tapAdapterMissingDialog"));
    EXPECT_EQ(title(), l10n().tapAdapterMissing());
    EXPECT_EQ(text(QStringLiteral("body")), l10n().tapAdapterMissingBody1());
    EXPECT_EQ(top()->findChild<QWidget*>(QStringLiteral("errorBox")), nullptr);
    press(QStringLiteral("later"));
    drainEvents();
    EXPECT_EQ(overlays->count(), 0);
    EXPECT_EQ(ensureCalls, 0);

    shown.showTapAdapterMissingDialog(QStringLiteral("device gone"));
    ASSERT_NE(top()->findChild<QWidget*>(QStringLiteral("errorBox")), nullptr);
    // The code " [#004]" is added after the localized message.
    EXPECT_EQ(text(QStringLiteral("errorText")),
              l10n().errorWithMessage(QStringLiteral("device gone")) + QStringLiteral(" [#004]"));
    // A tap outside does not close it.
    QTest::mouseClick(top()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    drainEvents();
    EXPECT_EQ(overlays->count(), 1);
}

// Success, failure and a throw each end in their own result dialog.
TEST_P(MainScreenTapDialogsTest, RecreateReportsEachOutcome)
{
    // finish ends the gate one way; text is left empty for the throw row, which is checked by
    // shape instead.
    struct Case {
        const char* name;
        std::function<void(Completer<InstallationResult>&)> finish;
        std::function<QString(const AppLocalizations&)> title;
        std::function<QString(const AppLocalizations&)> text;
    };
    const QList<Case> cases = {
        {"success",
         [](auto& g) {
             g.complete(InstallationResult{true, QStringLiteral("ok")});
         },
         [](const AppLocalizations& l) { return l.success(); },
         [](const AppLocalizations& l) { return l.tapAdapterReadyToUse(); }},
        {"failure",
         [](auto& g) {
             g.complete(InstallationResult{false, QStringLiteral("ip refused")});
         },
         [](const AppLocalizations& l) { return l.failed(); },
         [](const AppLocalizations& l) {
             return l.failedToCreateTapAdapterDetail(QStringLiteral("ip refused")) +
                    QStringLiteral(" [#004]");
         }},
        {"throw",
         [](auto& g) {
             // This fails the gate with an exception instead of returning a result.
             g.fail(std::make_exception_ptr(std::runtime_error("netlink: EPERM at 0x7f")));
         },
         [](const AppLocalizations& l) { return l.error(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Completer is needed, since the previous row already completed or failed the old
        // one.
        gate = {};
        // Reset so that startRecreate's wait for exactly one call holds again.
        ensureCalls = 0;
        auto shown = dialogs();
        startRecreate(shown);
        c.finish(gate);
        ASSERT_TRUE(waitUntil([&] { return topName() == "tapAdapterResultDialog"; }));
        // The result dialog replaced the progress dialog rather than stacking on it.
        EXPECT_EQ(overlays->count(), 1);
        EXPECT_EQ(title(), c.title(l10n()));
        if (c.text) {
            EXPECT_EQ(text(QStringLiteral("resultText")), c.text(l10n()));
        } else {
            // The user reads a message of ours, never the raw exception text.
            const QString shownText = text(QStringLiteral("resultText"));
            EXPECT_TRUE(shownText.endsWith(QStringLiteral(" [#004]")));
            EXPECT_FALSE(shownText.contains(QStringLiteral("EPERM")));
        }
        press(QStringLiteral("ok"));
        drainEvents();
        EXPECT_EQ(overlays->count(), 0);
    }
}

TEST_P(MainScreenTapDialogsTest, ProgressClosesEvenWhenTheHomeIsGone)
{
    auto shown = dialogs();
    startRecreate(shown);
    // Marked unmounted before the recreate ends, as if the home had gone.
    mounted = false;
    gate.complete(InstallationResult{true, QStringLiteral("ok")});
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));
    // The pause gives a late result dialog time to appear, so a count of 0 afterwards shows none
    // opened.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(overlays->count(), 0);
}

// With no name generator, the rows are named by their index.
INSTANTIATE_TEST_SUITE_P(Languages, MainScreenTapDialogsTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
