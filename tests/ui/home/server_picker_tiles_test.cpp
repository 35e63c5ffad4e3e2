/*
 * Unit checks on the picker's building blocks, used in isolation. They cover list rows (status
 * colour, spinner, click rules and eased margins), grid and recommended cards, the count and
 * active badges with the header, and the pure scroll, reorder and favourite-id helpers. The
 * fixture only switches animations off and supplies an English localization. Widgets are built
 * directly, mostly without a window, and the helper functions are called with plain numbers and
 * lists.
 */
#include "ui/home/server_picker_tile.h"

#include "ui/frame/clickable_widget.h"
#include "ui/home/server_picker_sources.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"
#include "ui/home/picker_world.h"
#include "support/event_loop_waits.h"

#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using Kind = ServerPickerListStatusKind;

class PickerTilesTest : public ::testing::Test {
protected:
    // Off for every test here; one test turns them on midway, and the destructor restores them
    // either way.
    PickerTilesTest() { UiMotion::setAnimationsEnabled(false); }
    ~PickerTilesTest() override { UiMotion::setAnimationsEnabled(true); }

    LocalizationHost localization{QStringLiteral("en")};
};

TEST_F(PickerTilesTest, StatusColoursAndSpinnerFollowTheKind)
{
    // Paused, switching and connecting expect the same colour, and only the last two a spinner.
    // Available and unavailable take the theme's secondary text colour, read through a plain
    // widget.
    struct Case {
        Kind kind;
        QColor colour;
        bool spinner;
    };
    QWidget context;
    const QColor secondary = PremiumUiTokens::textSecondary(&context);
    for (const Case& c :
         {Case{Kind::connected, QColor(0xFF22C55Eu), false},
          Case{Kind::paused, QColor(0xFFE19213u), false},
          Case{Kind::switching, QColor(0xFFE19213u), true},
          Case{Kind::connecting, QColor(0xFFE19213u), true},
          Case{Kind::available, secondary, false}, Case{Kind::unavailable, secondary, false}}) {
        ServerPickerListRow row({.title = QStringLiteral("Berlin, Germany"),
                                 .status = {QStringLiteral("label"), c.kind, false, c.spinner}});
        // The colour must agree on the row and on its label's style; a failure prints the kind's
        // text.
        EXPECT_EQ(row.statusColour(), c.colour)
            << serverPickerListStatusKindText(c.kind).toStdString();
        EXPECT_EQ(row.statusLabel()->style().colour, c.colour);
        EXPECT_EQ(row.spinner() != nullptr, c.spinner);
    }
}

TEST_F(PickerTilesTest, DisabledRowIgnoresClicksButItsHeartStillWorks)
{
    int taps = 0;
    int hearts = 0;
    QWidget window;
    // A disabled, non-tappable row whose title contains markup and which has a heart callback.
    auto* row = ServerPickerTile::listRow({.title = QStringLiteral("<b>Paris</b>"),
                                           .isDisabled = true,
                                           .onFavoriteToggle = [&] { ++hearts; },
                                           .onTap = [&] { ++taps; },
                                           .tappable = false});
    row->setParent(&window);
    row->resize(300, 64);
    window.resize(300, 64);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Names are plain text, and a disabled title takes the tertiary colour.
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("<b>Paris</b>"));
    EXPECT_EQ(row->titleColour(), PremiumUiTokens::textTertiary(row));

    QTest::mouseClick(row->titleLabel(), Qt::LeftButton);
    // A title click is ignored, but the heart still fires its callback.
    QTest::mouseClick(row->favoriteButton(), Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(hearts, 1);

    // Enabling clicks on the row's clickable alone makes title taps count, with no new config; the
    // heart count stays at one.
    row->clickable()->setClickEnabled(true);
    QTest::mouseClick(row->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(hearts, 1);
}

TEST_F(PickerTilesTest, RowTakesANewStatusInPlaceAndEasesItsMargin)
{
    int taps = 0;
    ServerPickerListRow row({.title = QStringLiteral("Paris"),
                             .isDisabled = true,
                             .status = {QStringLiteral("Available"), Kind::available, false, false},
                             .flagText = QStringLiteral("FR"),
                             .onTap = [&] { ++taps; },
                             .tappable = false});
    // Held to prove that apply() keeps the same heart widget rather than building a new one.
    FavoriteButton* heart = row.favoriteButton();

    ServerPickerListRow::Config switching = row.config();
    switching.isDisabled = false;
    switching.tappable = true;
    switching.isFavorite = true;
    switching.status = {QStringLiteral("Switching..."), Kind::switching, true, true};
    // apply() returns true when it could update the row in place.
    ASSERT_TRUE(row.apply(switching));
    EXPECT_EQ(row.favoriteButton(), heart);
    EXPECT_TRUE(heart->favorite());
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("Switching..."));
    EXPECT_EQ(row.statusLabel()->style().colour, ServerPickerTile::busyColour);
    EXPECT_NE(row.spinner(), nullptr);
    EXPECT_TRUE(row.clickable()->clickEnabled());

    ServerPickerListRow::Config settled = row.config();
    settled.status = {QStringLiteral("Connected"), Kind::connected, true, false};
    // Settling on connected drops the spinner.
    ASSERT_TRUE(row.apply(settled));
    EXPECT_EQ(row.spinner(), nullptr);

    // The margin eases to a new value over 220 ms.
    UiMotion::setAnimationsEnabled(true);
    ServerPickerListRow::Config flush = row.config();
    flush.margin = QMargins();
    ASSERT_TRUE(row.apply(flush));
    // Right after apply() the layout still has the default margin; waitUntil then sees it reach
    // zero.
    EXPECT_EQ(row.layout()->contentsMargins(), ServerPickerListRow::defaultMargin);
    EXPECT_TRUE(waitUntil([&] { return row.layout()->contentsMargins() == QMargins(); }));

    // Another flag is another row.
    ServerPickerListRow::Config otherFlag = row.config();
    otherFlag.flagText = QStringLiteral("DE");
    // A changed flag cannot be applied in place: apply() returns false and leaves replacing the
    // row to the caller.
    EXPECT_FALSE(row.apply(otherFlag));
}

TEST_F(PickerTilesTest, GridTileDimsOnlyWhenDisabledAndNotTheCurrentServer)
{
    struct Case {
        bool connected, connecting, disabled;
        bool dimmed, selected, tappable;
    };
    const VpnServer server = pickerServer(QStringLiteral("de-1"), QStringLiteral("Germany"));
    // Neither connected nor connecting and enabled gives bright, unselected and tappable. Disabled
    // alone gives dimmed and untappable. Disabled but connected or connecting gives bright,
    // selected and tappable. Both card factories must follow the same rules.
    for (const Case& c :
         {Case{false, false, false, false, false, true},
          Case{false, false, true, true, false, false}, Case{true, false, true, false, true, true},
          Case{false, true, true, false, true, true}}) {
        for (bool recommended : {false, true}) {
            const ServerPickerTile::CardFlags flags{c.connected, c.connecting, c.disabled, false};
            // The unique_ptr owns the parentless card.
            std::unique_ptr<ServerCard> card(recommended ? ServerPickerTile::recommendedVpnServer(
                                                               flags, [] {}, [] {}, server)
                                                         : ServerPickerTile::gridVpnServer(
                                                               flags, [] {}, [] {}, server));
            EXPECT_EQ(card->config().dimmed, c.dimmed);
            EXPECT_EQ(card->config().selected, c.selected);
            EXPECT_EQ(card->tappable(), c.tappable);
        }
    }
}

TEST_F(PickerTilesTest, BadgesAndHeaderShowOnlyWhatIsGiven)
{
    const AppLocalizations& l10n = localization.l10n();
    // A zero count and a missing badge give no widget at all.
    EXPECT_EQ(ServerPickerTile::availableServerCountBadge(l10n, 0), nullptr);
    EXPECT_EQ(ServerPickerTile::activeServerBadge(l10n, std::nullopt), nullptr);
    std::unique_ptr<PickerBadge> count(ServerPickerTile::availableServerCountBadge(l10n, 12));
    // Twelve reads as "12 servers", and the accessible name repeats the visible text.
    EXPECT_EQ(count->text(), QStringLiteral("12 servers"));
    EXPECT_EQ(count->accessibleName(), count->text());
    std::unique_ptr<PickerBadge> active(ServerPickerTile::activeServerBadge(
        l10n, ActiveServerBadgeInfo{QStringLiteral("Germany")}));
    EXPECT_EQ(active->text(), QStringLiteral("Active · Germany"));

    // A header given neither a count nor a badge builds neither badge.
    ServerPickerHeader bare({.title = QStringLiteral("Choose location")}, l10n);
    EXPECT_EQ(bare.countBadge(), nullptr);
    EXPECT_EQ(bare.activeBadge(), nullptr);
    ServerPickerHeader full({.title = QStringLiteral("Choose location"),
                             .availableCount = 3,
                             .badge = ActiveServerBadgeInfo{QStringLiteral("Spain")}},
                            l10n);
    ASSERT_NE(full.countBadge(), nullptr);
    ASSERT_NE(full.activeBadge(), nullptr);
}

TEST(ServerPickerScrollTargets, OnAThousandPixelViewport)
{
    struct Case {
        int top, height, offset, maxOffset;
        int revealTo;
        bool tall;
    };
    // Tall (over 850): its top goes to the top. Short below the fold: just its bottom shows.
    // Short and visible: stays.
    for (const Case& c :
         {Case{1200, 900, 0, 5000, 1200, true}, Case{1200, 300, 0, 5000, 500, false},
          Case{200, 300, 0, 5000, 0, false}, Case{4800, 900, 0, 4900, 4800, true}}) {
        const auto reveal =
            ServerPickerScroll::revealTarget(c.top, c.height, 1000, c.offset, c.maxOffset);
        EXPECT_EQ(reveal.offset, c.revealTo) << c.top << "+" << c.height;
        EXPECT_EQ(reveal.tall, c.tall);
    }

    struct Nudge {
        int bottom, offset, maxOffset, inset;
        std::optional<int> to;
    };
    // The resting offset is bottom minus viewport, 1500 minus 1000, which is 500, and the expected
    // nudge lands 16 past it. Offset 480 is 20 away, beyond 12, so there is no nudge. An inset of
    // 40 adds only 24, giving 540. A maximum of 505 clamps the target, and a maximum of 500 leaves
    // no room at all.
    for (const Nudge& n : {Nudge{1500, 500, 5000, 0, 516},          // resting at the bottom
                           Nudge{1500, 510, 5000, 0, 516},          // within 12 of resting
                           Nudge{1500, 480, 5000, 0, std::nullopt}, // not resting there
                           Nudge{1500, 500, 5000, 40, 540},         // inset counted at most 24
                           Nudge{1500, 500, 505, 0, 505},           // as far as the list goes
                           Nudge{1500, 500, 500, 0, std::nullopt}}) {
        EXPECT_EQ(ServerPickerScroll::nudgeTarget(n.bottom, 1000, n.offset, n.maxOffset, n.inset),
                  n.to)
            << n.bottom << "@" << n.offset;
    }
}

TEST(HapticDragListener, ReleaseBeforeTheDelayCancelsTheTimer)
{
    QWidget row;
    row.resize(100, 40);
    // The listener is made for row index 2 on this widget.
    HapticReorderableDelayedDragStartListener listener(2, &row);
    QTest::mousePress(&row, Qt::LeftButton);
    EXPECT_TRUE(listener.pressed());
    EXPECT_TRUE(listener.timerActive());
    QTest::mouseRelease(&row, Qt::LeftButton);
    // A release before the delay stops the timer and clears the press; the index stays 2.
    EXPECT_FALSE(listener.pressed());
    EXPECT_FALSE(listener.timerActive());
    EXPECT_EQ(listener.index(), 2);
}

TEST(FavoriteReorder, MapsShownPositionsOntoTheStoredOrder)
{
    const QStringList abc{"A", "B", "C"};
    struct Case {
        QStringList stored, shown;
        int from, to;
        std::optional<QStringList> result;
    };
    for (const Case& c : {
             // The target counts positions before the moved item is taken out. Over three items, 0
             // to 2 lands A at index 1, and 0 to 3 puts it last. A source of 3 or a target of 4 is
             // out of range and gives nullopt. With a filtered view, only the shown items move
             // relative to each other; hidden ones keep their stored slots.
             Case{abc, abc, 0, 2, QStringList{"B", "A", "C"}},
             Case{abc, abc, 2, 0, QStringList{"C", "A", "B"}},
             Case{abc, abc, 0, 3, QStringList{"B", "C", "A"}},
             Case{abc, abc, 0, 1, abc},
             Case{abc, abc, 3, 0, std::nullopt},
             Case{abc, abc, 0, 4, std::nullopt},
             // During a search showing only A and C: B keeps its place.
             Case{abc, {"A", "C"}, 1, 0, QStringList{"C", "A", "B"}},
             Case{abc, {"A", "C"}, 0, 2, QStringList{"B", "C", "A"}},
             // X is stored but its server left the fleet: it stays where it was.
             Case{{"A", "X", "B"}, {"A", "B"}, 0, 2, QStringList{"X", "B", "A"}},
             Case{{"A", "X", "B"}, {"A", "B"}, 1, 0, QStringList{"B", "A", "X"}},
         }) {
        EXPECT_EQ(reorderFavorites(c.stored, c.shown, c.from, c.to), c.result)
            << c.stored.join(',').toStdString() << " " << c.from << "->" << c.to;
    }
}

TEST(PickerFavoriteIds, ShownOfKeepsFavouriteOrderAndSkipsMissingAndDuplicates)
{
    // Favourite ids hold a missing id and C twice.
    PickerFavoriteIds ids{{"C", "missing", "A", "C"}, true};
    const QList<VpnServer> shown{pickerServer("A", "Austria"), pickerServer("B", "Belgium"),
                                 pickerServer("C", "Chile")};
    QStringList got;
    for (const VpnServer& server : ids.shownOf(shown))
        got << server.id;
    // The result follows favourite order, skips the missing id and shows C only once.
    EXPECT_EQ(got, (QStringList{"C", "A"}));
    // differsFrom() compares order exactly, so the same ids in another order count as different.
    EXPECT_FALSE(ids.differsFrom({"C", "missing", "A", "C"}));
    EXPECT_TRUE(ids.differsFrom({"A", "C", "missing", "C"}));
}

} // namespace
} // namespace velmo::test
