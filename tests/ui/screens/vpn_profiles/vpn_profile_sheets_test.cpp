/*
 * Tests the VPN profile sheets shown over the window: the actions, create, edit, set-password,
 * credentials-reveal, reset-confirm and reveal-blocked sheets. Each show function is launched as a
 * task that completes when its sheet closes, carrying the choice or nullopt. Tests reach the open
 * sheet through `openSheet`, type, press Return or click its buttons, then wait for the task and
 * compare its value. The last two tests check that a sheet is placed on the window's bottom edge
 * and is tall enough that its last button is not cut off.
 */
#include "profile_screens_fixture.h"

#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/settings_kit/settings_buttons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace velmo {
namespace {

using test::launch;
using test::waitUntil;
using A = VpnProfileSheetAction;

// Adds typing and Return helpers on top of the profile screens fixture.
class VpnProfileSheetsTest : public test::ProfileScreensFixture {
protected:
    // Types into the field and leaves the focus there.
    static void enter(AuthTextField* field, const QString& text) { type(field, text); }

    // Return in a field's input, which the sheets treat as pressing their main button.
    static void pressEnter(AuthTextField* field)
    {
        QTest::keyClick(field->input(), Qt::Key_Return);
    }
};

// A primary profile gets only managePrimaryPassword, edit and disconnect, even when a reveal flag
// is set. A secondary gets the reveal row only when a reveal is available, and the reset hint only
// when it is not. The disconnect hint appears only for connected profiles. Chips come in the order
// primary, locked, connected, and the delete note shows only for primaries.
TEST_P(VpnProfileSheetsTest, TheActionsSheetOffersTheRowsOfItsProfileAndAnswersTheTappedOne)
{
    const AppLocalizations& t = l10n();
    using Hint = std::optional<QString>;
    struct Case {
        const char* name;
        VpnProfileListItem profile;
        std::vector<A> actions;
        std::vector<Hint> hints;
        QStringList chips;
        bool primaryNote;
        A tapped;
    };
    const std::vector<Case> cases{
        {"locked connected primary",
         {.id = 1,
          .name = "Main",
          .username = "velmo-main",
          .isPrimary = true,
          .lockedToAccount = true,
          .isConnected = true},
         {A::managePrimaryPassword, A::edit, A::disconnect},
         {t.vpnProfilesManagePrimaryPasswordHint(), std::nullopt,
          t.vpnProfilesDisconnectConnectedHint()},
         {t.vpnProfilesBadgePrimary(), t.vpnProfilesBadgeLocked(), t.connected()},
         true,
         A::managePrimaryPassword},
        {"primary with a reveal flag",
         {.id = 2,
          .name = "Main",
          .username = "m",
          .isPrimary = true,
          .credentialsRevealAvailable = true},
         {A::managePrimaryPassword, A::edit, A::disconnect},
         {t.vpnProfilesManagePrimaryPasswordHint(), std::nullopt, std::nullopt},
         {t.vpnProfilesBadgePrimary()},
         true,
         A::disconnect},
        {"secondary whose password can be revealed",
         {.id = 3, .name = "Phone", .username = "velmo-phone", .credentialsRevealAvailable = true},
         {A::edit, A::setPassword, A::revealPassword, A::resetPassword, A::disconnect,
          A::deleteProfile},
         {std::nullopt, t.vpnProfilesSetPasswordHint(), t.vpnProfilesRevealPasswordHint(),
          std::nullopt, std::nullopt, std::nullopt},
         {},
         false,
         A::revealPassword},
        {"connected secondary without a reveal",
         {.id = 4, .name = "Tablet", .username = "velmo-tab", .isConnected = true},
         {A::edit, A::setPassword, A::resetPassword, A::disconnect, A::deleteProfile},
         {std::nullopt, t.vpnProfilesSetPasswordHint(), t.vpnProfilesResetPasswordHint(),
          t.vpnProfilesDisconnectConnectedHint(), std::nullopt},
         {t.connected()},
         false,
         A::deleteProfile},
        {"locked secondary",
         {.id = 5, .name = "TV", .username = "velmo-tv", .lockedToAccount = true},
         {A::edit, A::setPassword, A::resetPassword, A::disconnect, A::deleteProfile},
         {std::nullopt, t.vpnProfilesSetPasswordHint(), t.vpnProfilesResetPasswordHint(),
          std::nullopt, std::nullopt},
         {t.vpnProfilesBadgeLocked()},
         false,
         A::resetPassword},
    };
    for (const Case& row : cases) {
        auto chosen = launch(showVpnProfileActionsSheet(sheets(), row.profile));
        auto* sheet = openSheet<VpnProfileActionsSheet>();
        ASSERT_NE(sheet, nullptr) << row.name;
        std::vector<A> actions;
        std::vector<Hint> hints;
        VpnProfileActionRow* tapped = nullptr;
        // Rows are read in their shown order, so `actions` and `hints` compare order as well as
        // content.
        for (VpnProfileActionRow* actionRow : sheet->rows()) {
            actions.push_back(actionRow->action());
            hints.push_back(actionRow->hint());
            EXPECT_FALSE(actionRow->label().isEmpty()) << row.name;
            if (actionRow->action() == row.tapped)
                tapped = actionRow;
        }
        EXPECT_EQ(actions, row.actions) << row.name;
        EXPECT_EQ(hints, row.hints) << row.name;
        EXPECT_EQ(sheet->chipLabels(), row.chips) << row.name;
        EXPECT_EQ(sheet->showsPrimaryDeleteNote(), row.primaryNote) << row.name;
        ASSERT_NE(tapped, nullptr) << row.name;
        click(tapped);
        ASSERT_TRUE(waitUntil([&] { return chosen.isCompleted(); })) << row.name;
        EXPECT_EQ(chosen.get(), row.tapped) << row.name;
        // The contract of the profiles screen is the index.
        EXPECT_EQ(static_cast<int>(*chosen.get()), static_cast<int>(row.tapped)) << row.name;
    }
    // Pins the two ends of the index range: managePrimaryPassword is 0 and deleteProfile is 6.
    EXPECT_EQ(static_cast<int>(A::deleteProfile), 6);
    EXPECT_EQ(static_cast<int>(A::managePrimaryPassword), 0);
}

// A tap on the barrier, the close button and Escape each close the actions sheet with nullopt.
TEST_P(VpnProfileSheetsTest, ClosingASheetOtherwiseThanByARowAnswersNothing)
{
    const VpnProfileListItem profile{.id = 3, .name = "Phone", .username = "p"};
    auto byBarrier = launch(showVpnProfileActionsSheet(sheets(), profile));
    ASSERT_NE(openSheet<VpnProfileActionsSheet>(), nullptr);
    tapBarrier();
    ASSERT_TRUE(waitUntil([&] { return byBarrier.isCompleted(); }));
    EXPECT_EQ(byBarrier.get(), std::nullopt);

    auto byClose = launch(showVpnProfileActionsSheet(sheets(), profile));
    click(openSheet<VpnProfileActionsSheet>()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return byClose.isCompleted(); }));
    EXPECT_EQ(byClose.get(), std::nullopt);

    auto byEscape = launch(showVpnProfileActionsSheet(sheets(), profile));
    QTest::keyClick(openSheet<VpnProfileActionsSheet>(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return byEscape.isCompleted(); }));
    EXPECT_EQ(byEscape.get(), std::nullopt);

    // With nowhere to show it, nothing opens.
    auto nowhere = launch(showVpnProfileActionsSheet({}, profile));
    // Completed right after launch, with no wait: an empty sheets handle ends the task at once.
    ASSERT_TRUE(nowhere.isCompleted());
    EXPECT_EQ(nowhere.get(), std::nullopt);
}

TEST_P(VpnProfileSheetsTest, TheCreateSheetTrimsItsFieldsAndTakesABlankPasswordAsNone)
{
    const AppLocalizations& t = l10n();
    struct Case {
        const char* name;
        QString profileName, username, password, email;
        std::optional<VpnProfileCreateDraft> draft;
        std::optional<QString> nameError, usernameError, passwordError;
    };
    // Every field is trimmed. A blank password or e-mail becomes nullopt, and " 1234567 " counts
    // as seven characters and is refused. The draft's order is name, username, e-mail, password,
    // so row three gives {"Laptop", "lap", "any text", "12345678"}. With nothing typed, only name
    // and username are required.
    const std::vector<Case> cases{
        {"blank password and e-mail", " Laptop ", " ab ", "   ", " ",
         VpnProfileCreateDraft{"Laptop", "ab", std::nullopt, std::nullopt}, std::nullopt,
         std::nullopt, std::nullopt},
        {"seven characters inside spaces", "Laptop", "lap", " 1234567 ", "", std::nullopt,
         std::nullopt, std::nullopt, t.vpnProfilesPasswordMinLength()},
        {"eight characters inside spaces", "Laptop", "lap", " 12345678 ", " any text ",
         VpnProfileCreateDraft{"Laptop", "lap", "any text", "12345678"}, std::nullopt, std::nullopt,
         std::nullopt},
        {"nothing typed", "  ", "", "", "", std::nullopt, t.requiredField(), t.requiredField(),
         std::nullopt},
    };
    for (const Case& row : cases) {
        auto draft = launch(showVpnProfileCreateSheet(sheets()));
        auto* sheet = openSheet<VpnProfileCreateSheet>();
        ASSERT_NE(sheet, nullptr) << row.name;
        enter(sheet->nameField(), row.profileName);
        enter(sheet->usernameField(), row.username);
        enter(sheet->passwordField(), row.password);
        enter(sheet->emailField(), row.email);
        // Done on the e-mail field submits like the button.
        pressEnter(sheet->emailField());
        // An accepted row closes its sheet, and the next row opens a new one.
        if (row.draft) {
            ASSERT_TRUE(waitUntil([&] { return draft.isCompleted(); })) << row.name;
            EXPECT_EQ(draft.get(), row.draft) << row.name;
            continue;
        }
        EXPECT_FALSE(draft.isCompleted()) << row.name;
        EXPECT_EQ(sheet->nameField()->config().errorText, row.nameError) << row.name;
        EXPECT_EQ(sheet->usernameField()->config().errorText, row.usernameError) << row.name;
        EXPECT_EQ(sheet->passwordField()->config().errorText, row.passwordError) << row.name;
        // What was typed stays; Cancel answers nothing.
        EXPECT_EQ(sheet->passwordField()->text(), row.password) << row.name;
        // Refused rows close their sheet with Cancel so the next row starts on a fresh one.
        click(sheet->actions()->cancel());
        ASSERT_TRUE(waitUntil([&] { return draft.isCompleted(); })) << row.name;
        EXPECT_EQ(draft.get(), std::nullopt) << row.name;
    }
}

TEST_P(VpnProfileSheetsTest, ALockedProfileKeepsItsUserNameAndAnOpenOneNeedsOne)
{
    auto locked = launch(showVpnProfileEditSheet(sheets(), "Main", "velmo-main", true));
    auto* sheet = openSheet<VpnProfileEditSheet>();
    ASSERT_NE(sheet, nullptr);
    // A locked profile's user name field is disabled but still shows the user name.
    EXPECT_FALSE(sheet->usernameField()->isEnabled());
    EXPECT_EQ(sheet->usernameField()->text(), "velmo-main");
    EXPECT_EQ(fieldHintLine(sheet->usernameField()), l10n().vpnProfilesUsernameLocked());
    enter(sheet->nameField(), QStringLiteral(" Home PC "));
    click(sheet->actions()->primary());
    ASSERT_TRUE(waitUntil([&] { return locked.isCompleted(); }));
    // The name is trimmed, and a locked profile answers no user name.
    EXPECT_EQ(locked.get(), (VpnProfileEditDraft{"Home PC", std::nullopt}));

    auto open = launch(showVpnProfileEditSheet(sheets(), "Phone", "velmo-phone", false));
    sheet = openSheet<VpnProfileEditSheet>();
    ASSERT_TRUE(sheet->usernameField()->isEnabled());
    // A user name of blanks trims to empty and is refused as required.
    enter(sheet->usernameField(), QStringLiteral("  "));
    pressEnter(sheet->usernameField());
    EXPECT_FALSE(open.isCompleted());
    EXPECT_EQ(sheet->usernameField()->config().errorText, l10n().requiredField());
    enter(sheet->usernameField(), QStringLiteral(" velmo-phone2 "));
    pressEnter(sheet->usernameField());
    ASSERT_TRUE(waitUntil([&] { return open.isCompleted(); }));
    // The unchanged name "Phone" comes back along with the trimmed new user name.
    EXPECT_EQ(open.get(), (VpnProfileEditDraft{"Phone", QStringLiteral("velmo-phone2")}));
}

TEST_P(VpnProfileSheetsTest, TheSetPasswordSheetRefusesEmptyAndShortPasswords)
{
    auto password = launch(showVpnProfileSetPasswordSheet(sheets(), "Phone"));
    auto* sheet = openSheet<VpnProfileSetPasswordSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shell()->subtitleText()->text(), l10n().vpnProfilesSetPasswordBody("Phone"));
    // The field starts hidden, and its toggle switches it to plain text.
    EXPECT_EQ(sheet->passwordField()->input()->echoMode(), QLineEdit::Password);
    click(sheet->passwordField()->toggle());
    EXPECT_EQ(sheet->passwordField()->input()->echoMode(), QLineEdit::Normal);

    click(sheet->actions()->primary());
    EXPECT_EQ(sheet->passwordField()->config().errorText, l10n().requiredField());
    // Seven characters pass the "required" check but fail the length check.
    enter(sheet->passwordField(), QStringLiteral("1234567"));
    click(sheet->actions()->primary());
    EXPECT_EQ(sheet->passwordField()->config().errorText, l10n().vpnProfilesPasswordMinLength());
    EXPECT_FALSE(password.isCompleted());

    enter(sheet->passwordField(), QStringLiteral(" 12345678 "));
    pressEnter(sheet->passwordField());
    ASSERT_TRUE(waitUntil([&] { return password.isCompleted(); }));
    // The answer is the trimmed password.
    EXPECT_EQ(password.get(), QStringLiteral("12345678"));
}

TEST_P(VpnProfileSheetsTest, CopyPutsExactlyTheTwoLinesOnTheClipboardAndKeepsTheSheetOpen)
{
    // Cleared first, so the text checked below can only come from the copy button.
    QGuiApplication::clipboard()->clear();
    // The arguments after the sheets handle are name, password and user name: "p" is shown as the
    // password and "u" as the user name.
    auto closed = launch(showVpnProfileCredentialsRevealSheet(sheets(), "Phone", "p", "u"));
    auto* sheet = openSheet<VpnProfileCredentialsRevealSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->usernameValue()->text(), "u");
    EXPECT_EQ(sheet->passwordValue()->text(), "p");
    click(sheet->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("username: u\npassword: p"));
    EXPECT_EQ(snacks->currentMessage(), l10n().copiedLabel(l10n().vpnPassword()));
    // Copying keeps the sheet open; only OK closes it.
    EXPECT_FALSE(closed.isCompleted());
    click(sheet->copyButton());
    // A second copy writes the same two lines again.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("username: u\npassword: p"));

    click(sheet->okButton());
    ASSERT_TRUE(waitUntil([&] { return closed.isCompleted(); }));
}

// The reset confirmation has three outcomes: Cancel gives false, the barrier gives nullopt, and
// the main button gives true. The blocked sheet answers reset, setPassword or nullopt for its
// three buttons.
TEST_P(VpnProfileSheetsTest, TheResetAndBlockedSheetsAnswerTheirChoices)
{
    auto cancelled = launch(showVpnProfileResetConfirmSheet(sheets(), "Phone"));
    click(openSheet<VpnProfileResetConfirmSheet>()->actions()->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.isCompleted(); }));
    EXPECT_EQ(cancelled.get(), std::optional<bool>(false));

    auto dismissed = launch(showVpnProfileResetConfirmSheet(sheets(), "Phone"));
    ASSERT_NE(openSheet<VpnProfileResetConfirmSheet>(), nullptr);
    tapBarrier();
    ASSERT_TRUE(waitUntil([&] { return dismissed.isCompleted(); }));
    EXPECT_EQ(dismissed.get(), std::nullopt);

    auto confirmed = launch(showVpnProfileResetConfirmSheet(sheets(), "Phone"));
    click(openSheet<VpnProfileResetConfirmSheet>()->actions()->primary());
    ASSERT_TRUE(waitUntil([&] { return confirmed.isCompleted(); }));
    EXPECT_EQ(confirmed.get(), std::optional<bool>(true));

    const QString message = l10n().vpnProfilesPasswordAlreadyRevealed();
    auto reset = launch(showVpnProfileRevealBlockedSheet(sheets(), message));
    auto* blocked = openSheet<VpnProfileRevealBlockedSheet>();
    EXPECT_EQ(blocked->shell()->subtitleText()->text(), message);
    click(blocked->actions()->primary());
    ASSERT_TRUE(waitUntil([&] { return reset.isCompleted(); }));
    EXPECT_EQ(reset.get(), VpnProfileRevealBlockedChoice::reset);

    auto set = launch(showVpnProfileRevealBlockedSheet(sheets(), message));
    click(openSheet<VpnProfileRevealBlockedSheet>()->setPasswordButton());
    ASSERT_TRUE(waitUntil([&] { return set.isCompleted(); }));
    EXPECT_EQ(set.get(), VpnProfileRevealBlockedChoice::setPassword);

    auto none = launch(showVpnProfileRevealBlockedSheet(sheets(), message));
    click(openSheet<VpnProfileRevealBlockedSheet>()->actions()->cancel());
    ASSERT_TRUE(waitUntil([&] { return none.isCompleted(); }));
    EXPECT_EQ(none.get(), std::nullopt);
}

TEST_P(VpnProfileSheetsTest, ASheetFollowsItsContentWhenErrorLinesAppear)
{
    // Refused at once, before the window shows: the sheet was placed without the error lines.
    window.hide();
    auto draft = launch(showVpnProfileCreateSheet(sheets()));
    // Taken straight from the overlays.
    auto* sheet = dynamic_cast<VpnProfileCreateSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    sheet->submit();
    window.show();
    const QWidget* cancel = sheet->actions()->cancel();
    // Once shown, the sheet must have grown to contain Cancel while staying on the window's bottom
    // edge.
    EXPECT_TRUE(waitUntil([&] {
        return sheet->rect().contains(QRect(cancel->mapTo(sheet, QPoint()), cancel->size())) &&
               sheet->geometry().bottom() == window.rect().bottom();
    })) << "Cancel is cut off";
    click(sheet->actions()->cancel());
    ASSERT_TRUE(waitUntil([&] { return draft.isCompleted(); }));
}

TEST_P(VpnProfileSheetsTest, ASheetRisesAsHighAsItsContentFromTheBottomEdge)
{
    auto chosen = launch(showVpnProfileActionsSheet(
        sheets(), {.id = 3, .name = "Phone", .username = "p", .credentialsRevealAvailable = true}));
    auto* sheet = openSheet<VpnProfileActionsSheet>();
    ASSERT_NE(sheet, nullptr);
    // The sheet rests on the window's bottom edge, at the height its content asks for at the
    // window's width.
    EXPECT_EQ(sheet->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(sheet->height(), sheet->heightForWidth(window.width()));
    const QRect close(sheet->closeButton()->mapTo(sheet, QPoint(0, 0)),
                      sheet->closeButton()->size());
    EXPECT_TRUE(sheet->rect().contains(close)) << "the last button is cut off";
    tapBarrier();
    ASSERT_TRUE(waitUntil([&] { return chosen.isCompleted(); }));
}

// Runs every test once for English and once for Arabic.
INSTANTIATE_TEST_SUITE_P(Languages, VpnProfileSheetsTest, ::testing::Values("en", "ar"),
                         test::languageName);

} // namespace
} // namespace velmo
