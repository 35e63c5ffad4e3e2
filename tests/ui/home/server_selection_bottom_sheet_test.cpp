/*
 * Opens the server selection sheet in a window over the picker world and checks its lists, tabs,
 * search, tile flags, refresh paths and in-place updates, once per language. open() fills in a
 * default fleet and state and routes picks, refreshes and disconnects into fixture counters. Tests
 * then drive the sheet through clicks, typing and wheel events, or change the world underneath it.
 * The world changes are the VPN double's state, the switch store, the provider's mask, locks and
 * bus events. Each test then waits for the sheet to catch up.
 */
#include "ui/home/server_selection_bottom_sheet.h"
#include "core/error_handling/error_catalog.h"
#include "ui/navigation/snack_host.h"

#include "core/events/app_events.h"
#include "core/services/home/main_screen_state_provider.h"
#include "l10n/app_localizations.h"
#include "support/event_loop_waits.h"
#include "ui/frame/clickable_widget.h"
#include "ui/home/picker_world.h"
#include "ui/home/server_picker_tile.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/ui_motion.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

QStringList idsOf(const QList<ServerCard*>& cards)
{
    QStringList ids;
    for (ServerCard* card : cards)
        ids << card->config().server.id;
    return ids;
}

// The sheet in an offscreen window, English unless a test switches to Arabic.
class BottomSheetTest : public ::testing::TestWithParam<const char*> {
protected:
    BottomSheetTest()
    {
        UiMotion::setAnimationsEnabled(false);
        // The test's language parameter is applied to the world's localization, and the window
        // takes its layout direction.
        world.localization->setLanguage(QString::fromLatin1(GetParam()));
        window.setLayoutDirection(world.localization->l10n().layoutDirection());
        window.resize(420, 760);
        // The window owns this layout; open() adds each sheet to it.
        new QVBoxLayout(&window);
        // Five servers: two share Germany, and it-1 is inactive, which leaves four active.
        fleet = {pickerServer("de-1", "Germany", "Berlin"),
                 pickerServer("de-2", "Germany", "Munich"), pickerServer("fr-1", "France", "Paris"),
                 pickerServer("es-1", "Spain", "Madrid"),
                 pickerServer("it-1", "Italy", "Rome", false)};
    }
    ~BottomSheetTest() override
    {
        // The sheet is deleted before the window. Tests that reopen delete the previous sheet
        // themselves first.
        delete sheet;
        UiMotion::setAnimationsEnabled(true);
    }

    // Uses the fleet unless servers were given or withServers is false, and defaults the state to
    // disconnected. It always overwrites the callbacks, so picks, refresh counts and disconnects
    // land in the fixture.
    ServerSelectionBottomSheet& open(ServerPickerSheetArgs args = {}, bool withServers = true)
    {
        if (withServers && args.servers.isEmpty())
            args.servers = fleet;
        if (args.vpnState.isEmpty())
            args.vpnState = QStringLiteral("disconnected");
        args.onServerSelected = [this](const VpnServer& server) { picks << server.id; };
        // The refresh ignores both of its callbacks; it counts the call and, when failRefresh is
        // set, throws from inside the coroutine.
        args.onRefresh = [this](std::function<void(QList<VpnServer>)>,
                                std::function<void(bool)>) -> QCoro::Task<void> {
            ++refreshes;
            if (failRefresh)
                throw std::runtime_error("catalog unreachable");
            co_return;
        };
        args.onDisconnect = [this] { ++disconnects; };
        ServerSelectionSheetTimings timings;
        sheet = new ServerSelectionBottomSheet(std::move(args), world.sources(), timings);
        window.layout()->addWidget(sheet);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the work queued during construction run before the test looks.
        drainEvents();
        return *sheet;
    }

    const AppLocalizations& l10n() const { return world.localization->l10n(); }

    PickerWorld world;
    QWidget window;
    QList<VpnServer> fleet;
    ServerSelectionBottomSheet* sheet = nullptr;
    QStringList picks;
    int refreshes = 0;
    bool failRefresh = false;
    int disconnects = 0;
};

// The sheet is its own surface: the page under it does not show through its header.
TEST_P(BottomSheetTest, PaintsItsOwnSurfaceOverThePageBelow)
{
    // A red window background acts as a marker, sampled just below the sheet's top edge and just
    // above its bottom edge, both at its centre.
    window.setAutoFillBackground(true);
    QPalette red = window.palette();
    red.setColor(QPalette::Window, Qt::red);
    window.setPalette(red);
    open();
    const QImage picture = window.grab().toImage();
    const QPoint header = sheet->mapTo(&window, QPoint(sheet->width() / 2, 4));
    EXPECT_NE(picture.pixelColor(header), QColor(Qt::red));
    // Below the last row the list is clear too, showing the sheet rather than the window.
    const QPoint belowTheList =
        sheet->mapTo(&window, QPoint(sheet->width() / 2, sheet->height() - 4));
    EXPECT_EQ(picture.pixelColor(belowTheList), picture.pixelColor(header));
}

TEST_P(BottomSheetTest, FavoritesTabShowsOnlyStoredFavouritesOfTheFleet)
{
    ServerPickerSheetArgs args;
    // Opening straight on favourites with none stored shows the empty-favourites text and no clear
    // button.
    args.openFavorites = true;
    auto& picker = open(args);
    EXPECT_EQ(picker.selectedTab(), ServerSelectionBottomSheet::favoritesTab);
    EXPECT_EQ(picker.emptyText(), l10n().noFavoriteServersYet());
    EXPECT_EQ(picker.clearSearchButton(), nullptr);

    // "gone" has left the fleet; duplicates are shown once.
    world.home.bus.publish(
        FavoritesUpdatedEvent({"fr-1", "gone", "de-1", "fr-1"}, QStringLiteral("test")));
    ASSERT_TRUE(waitUntil([&] { return picker.gridTiles().size() == 2; }));
    EXPECT_EQ(idsOf(picker.gridTiles()), (QStringList{"fr-1", "de-1"}));

    // A search that leaves no favourite names the search, not the empty list.
    picker.searchField()->editor()->setText(QStringLiteral("Spain"));
    ASSERT_TRUE(waitUntil([&] { return picker.query() == QStringLiteral("Spain"); }));
    EXPECT_EQ(picker.emptyText(), l10n().noFavoritesMatchSearch());
}

TEST_P(BottomSheetTest, SearchChangesTheListOnceAfterTheLastKeyAndClearSearchRestoresIt)
{
    auto& picker = open();
    QLineEdit* editor = picker.searchField()->editor();
    // The three keys arrive synchronously, so the query is still empty right afterwards and the
    // recommended card is still there.
    QTest::keyClicks(editor, QStringLiteral("zzq"));
    // The debounce has not run yet: nothing changed.
    EXPECT_TRUE(picker.query().isEmpty());
    EXPECT_NE(picker.recommendedCard(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker.query() == QStringLiteral("zzq"); }));
    EXPECT_EQ(picker.emptyText(), l10n().noServersMatchSearch());
    ASSERT_NE(picker.clearSearchButton(), nullptr);
    // The count is of the whole fleet's active servers, whatever the search.
    ASSERT_NE(picker.header()->countBadge(), nullptr);
    // Four is the fleet's five servers minus the inactive it-1.
    EXPECT_EQ(picker.header()->countBadge()->text(), l10n().availableServersBadge(4));

    // The clear button empties the editor and the query, removes the empty text and brings back
    // the recommended card.
    QTest::mouseClick(picker.clearSearchButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(editor->text().isEmpty());
    EXPECT_TRUE(picker.query().isEmpty());
    EXPECT_TRUE(picker.emptyText().isEmpty());
    EXPECT_NE(picker.recommendedCard(), nullptr);
}

TEST_P(BottomSheetTest, RecommendedServerIsNeverRepeatedAndMayStandAlone)
{
    ServerPickerSheetArgs args;
    // es-1 goes to the recommended card, and since it is Spain's only server, Spain gets no
    // section.
    args.selectedServer = fleet[3]; // es-1, alone in its country
    auto& picker = open(args);
    ASSERT_NE(picker.recommendedCard(), nullptr);
    EXPECT_EQ(picker.recommendedCard()->config().server.id, QStringLiteral("es-1"));
    QStringList sectionKeys;
    for (PickerCountrySection* section : picker.sections())
        sectionKeys << section->property("groupKey").toString();
    EXPECT_EQ(sectionKeys.size(), 3); // Germany, France, Italy
    EXPECT_FALSE(sectionKeys.join(',').contains(QStringLiteral("spain")));

    // Madrid matches only es-1, so the recommended card remains, no section is shown, and the
    // empty text stays blank.
    picker.searchField()->editor()->setText(QStringLiteral("Madrid"));
    ASSERT_TRUE(waitUntil([&] { return !picker.query().isEmpty(); }));
    ASSERT_NE(picker.recommendedCard(), nullptr);
    EXPECT_TRUE(picker.sections().isEmpty());
    EXPECT_TRUE(picker.emptyText().isEmpty());
}

TEST_P(BottomSheetTest, DisconnectOnlyWhileConnected)
{
    // Each pass deletes the previous sheet and reopens it with another state; only connected shows
    // a disconnect button, and the loop ends on connected so the button can be clicked.
    for (const char* state : {"paused", "disconnected", "connected"}) {
        ServerPickerSheetArgs args;
        args.vpnState = QString::fromLatin1(state);
        delete sheet;
        auto& picker = open(args);
        EXPECT_EQ(picker.disconnectButton() != nullptr, QByteArray(state) == "connected") << state;
    }
    QTest::mouseClick(sheet->disconnectButton(), Qt::LeftButton);
    EXPECT_EQ(disconnects, 1);
}

TEST_P(BottomSheetTest, InactiveTileDimmedAndUntappableButTheCurrentOneStaysBright)
{
    // The session's server is it-1, the inactive one.
    world.vpn.state = VpnConnectionState::connected;
    world.vpn.connectedId = QStringLiteral("it-1");
    ServerPickerSheetArgs args;
    args.vpnState = QStringLiteral("connected");
    args.selectedServer = fleet[0];
    auto& picker = open(args);

    // Connected and current, yet the sheet still refuses taps on it.
    const auto current = picker.tileFlagsFor(fleet[4]); // inactive, but the session's server
    EXPECT_TRUE(current.isConnected);
    EXPECT_TRUE(current.isCurrent);
    EXPECT_FALSE(picker.isEnabledForTaps(fleet[4]));
    // A grid card built from those flags comes out undimmed.
    std::unique_ptr<ServerCard> bright(ServerPickerTile::gridVpnServer(
        {current.isConnected, current.isConnecting, current.isDisabled, false}, [] {}, {},
        fleet[4]));
    EXPECT_FALSE(bright->config().dimmed);

    // Flags are read live from the double, so moving the session to de-1 makes it-1 disabled and
    // no longer current without reopening the sheet.
    world.vpn.connectedId = QStringLiteral("de-1");
    const auto other = picker.tileFlagsFor(fleet[4]);
    EXPECT_TRUE(other.isDisabled);
    EXPECT_FALSE(other.isCurrent);

    // Opening Italy shows its (one) server through the header: a tap does nothing.
    for (PickerCountrySection* section : picker.sections())
        if (section->property("groupKey").toString().contains(QStringLiteral("italy")))
            QTest::mouseClick(section->header(), Qt::LeftButton);
    EXPECT_TRUE(picks.isEmpty());
}

TEST_P(BottomSheetTest, TileFlagsFollowTheSessionTheSwitchAndTheMask)
{
    using S = VpnConnectionState;
    struct Case {
        const char* name;
        S state;
        std::optional<QString> connectedId, switchTarget, maskTarget;
        // Expected for de-1, fr-1 and es-1: connected, connecting.
        QString connected, connecting;
    };
    ServerPickerSheetArgs args;
    args.selectedServer = fleet[0]; // de-1
    auto& picker = open(args);
    const QStringList ids{"de-1", "fr-1", "es-1"};
    // A settled connected state ignores a leftover switch target. A preparing state marks the
    // switch target es-1 as connecting. A mask on de-1 takes precedence over that switch target.
    // In every case, current means connected or connecting, and a current tile is never disabled.
    for (const Case& c : {
             Case{"idle", S::disconnected, {}, {}, {}, "", ""},
             Case{"connecting to the selection", S::connecting, {}, {}, {}, "", "de-1"},
             Case{"connected", S::connected, QString("fr-1"), {}, {}, "fr-1", ""},
             // A settled state ignores a leftover switch target.
             Case{"settled ignores switch",
                  S::connected,
                  QString("fr-1"),
                  QString("es-1"),
                  {},
                  "fr-1",
                  ""},
             Case{"switching", S::preparing, QString("fr-1"), QString("es-1"), {}, "", "es-1"},
             Case{"mask first", S::preparing, QString("fr-1"), QString("es-1"), QString("de-1"), "",
                  "de-1"},
         }) {
        world.vpn.state = c.state;
        world.vpn.connectedId = c.connectedId;
        if (c.switchTarget)
            world.home.switchStore.beginUiSwitch(*c.switchTarget);
        if (c.maskTarget)
            world.home.provider.startSwitchingMask(*c.maskTarget, *c.maskTarget);
        QStringList connected, connecting;
        for (const VpnServer& server : fleet) {
            if (!ids.contains(server.id))
                continue;
            const auto flags = picker.tileFlagsFor(server);
            if (flags.isConnected)
                connected << server.id;
            if (flags.isConnecting)
                connecting << server.id;
            EXPECT_EQ(flags.isCurrent, flags.isConnected || flags.isConnecting) << c.name;
            if (flags.isCurrent) {
                EXPECT_FALSE(flags.isDisabled) << c.name;
            }
        }
        EXPECT_EQ(connected.join(','), c.connected) << c.name;
        EXPECT_EQ(connecting.join(','), c.connecting) << c.name;
        // The switch and mask are cleared after each case, so the next case starts clean.
        world.home.switchStore.completeUiSwitch();
        world.home.provider.clearSwitchingMask();
    }
}

TEST_P(BottomSheetTest, ASingleServerHeaderTapPicksItAndLocksOrRuntimeBlockIt)
{
    auto& picker = open();
    // France has only fr-1, so a header tap picks that server directly.
    auto tapFrance = [&] {
        for (PickerCountrySection* section : picker.sections())
            if (section->property("groupKey").toString().contains(QStringLiteral("france")))
                QTest::mouseClick(section->header(), Qt::LeftButton);
    };
    // While the double reports connecting, the tap picks nothing.
    world.vpn.connecting = true;
    tapFrance();
    EXPECT_TRUE(picks.isEmpty());
    world.vpn.connecting = false;
    tapFrance();
    EXPECT_EQ(picks, (QStringList{"fr-1"}));
}

TEST_P(BottomSheetTest, SwitchCompletionClearsTheMask)
{
    auto& picker = open();
    // With the mask active, a completion event for fr-1 must clear it; this happens after the
    // event loop runs, hence waitUntil.
    world.home.provider.startSwitchingMask(QStringLiteral("fr-1"), QStringLiteral("France"));
    ASSERT_TRUE(world.home.provider.switchingMaskActive());
    world.home.bus.publish(
        VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("fr-1"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !world.home.provider.switchingMaskActive(); }));
    // The list still holds the whole fleet afterwards.
    EXPECT_EQ(picker.currentServers().size(), fleet.size());
}

TEST_P(BottomSheetTest, PullUnderTheLoadLockDoesNothingElseItHoldsTheSpinner)
{
    auto& picker = open();
    // Takes the load_servers lock, so a pull neither refreshes nor shows the spinner.
    world.home.held.hold(QStringLiteral("load_servers"));
    ASSERT_TRUE(world.home.locks.isOperationActive(QStringLiteral("load_servers")));
    picker.pullToRefresh();
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(picker.refreshIndicatorShown());
    world.home.locks.releaseLock(QStringLiteral("load_servers"));
    ASSERT_FALSE(world.home.locks.isOperationActive(QStringLiteral("load_servers")));

    // Wheeling up at the top of the list is the desktop's pull.
    QWheelEvent wheel(QPointF(20, 20),
                      picker.scrollArea()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(0, 80),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker.scrollArea()->viewport(), &wheel);
    drainEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(picker.refreshIndicatorShown());
    EXPECT_TRUE(picker.isLoadingServersNow());
}

// A refresh that fails says so in the red notice with its code, not in a plain one.
TEST_P(BottomSheetTest, AFailedRefreshShowsTheRedNotice)
{
    // The snack host belongs to the window and is made current, so the sheet's failure message
    // goes to it.
    auto* snacks = new SnackHost(&window);
    snacks->makeCurrent();
    failRefresh = true;
    auto& picker = open();
    picker.pullToRefresh();
    ASSERT_TRUE(waitUntil([&] { return snacks->currentMessage().has_value(); }));
    EXPECT_TRUE(snacks->currentIsError());
    // The message is the localized refresh failure wrapped by the catalog's generic-code helper,
    // and loading ends after the failure.
    EXPECT_EQ(
        snacks->currentMessage(),
        ErrorCatalog::withGenericCode(l10n().failedToRefreshServers(), QStringLiteral("#006")));
    EXPECT_FALSE(picker.isLoadingServersNow());
}

TEST_P(BottomSheetTest, EmptyFleetShowsLoadingThenEmptyWithRetry)
{
    ServerPickerSheetArgs args;
    args.isLoading = true;
    // Opened without servers while loading shows the loading text.
    auto& loading = open(args, false);
    EXPECT_EQ(loading.emptyText(), l10n().loadingServers());
    delete sheet;
    // Without servers and not loading, the sheet shows the empty text and a retry button; retry
    // runs the refresh once, and a real list clears the text.
    auto& empty = open({}, false);
    EXPECT_EQ(empty.emptyText(), l10n().noServersAvailable());
    ASSERT_NE(empty.retryButton(), nullptr);
    QTest::mouseClick(empty.retryButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(refreshes, 1);
    empty.updateServerList(fleet);
    EXPECT_TRUE(empty.emptyText().isEmpty());
}

TEST_P(BottomSheetTest, HeartOnATileStoresTheFavourite)
{
    auto& picker = open();
    ASSERT_NE(picker.recommendedCard(), nullptr);
    const QString id = picker.recommendedCard()->config().server.id;
    // The heart stores only that id and does not pick the server.
    QTest::mouseClick(picker.recommendedCard()->favoriteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker.favorites().contains(id); }));
    EXPECT_EQ(world.favorites.stored, QStringList{id});
    EXPECT_TRUE(picks.isEmpty());
}

// Finds a section by its header's primary server country, or returns nullptr.
PickerCountrySection* sectionOf(const ServerSelectionBottomSheet& picker, const QString& country)
{
    for (PickerCountrySection* section : picker.sections())
        if (section->header()->config().primaryServer.country == country)
            return section;
    return nullptr;
}

// Only grid tiles qualify, so a recommended card with the same id is never returned.
ServerCard* tileOf(const ServerSelectionBottomSheet& picker, const QString& id)
{
    for (ServerCard* card : picker.gridTiles())
        if (card->config().server.id == id && card->config().kind == ServerCard::Kind::gridTile)
            return card;
    return nullptr;
}

TEST_P(BottomSheetTest, UpdatesKeepTheListsWidgetsTheirAnimationsAndTheSearchFocus)
{
    ServerPickerSheetArgs args;
    args.servers = fleet;
    // A second French server makes France a section that expands rather than picking on tap.
    args.servers << pickerServer("fr-2", "France", "Lyon");
    auto& picker = open(args);
    // The window must be active for the editor to keep focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* editor = picker.searchField()->editor();

    UiMotion::setAnimationsEnabled(true);
    PickerCountrySection* france = sectionOf(picker, QStringLiteral("France"));
    ASSERT_NE(france, nullptr);
    QTest::mouseClick(france->header(), Qt::LeftButton);
    ASSERT_TRUE(france->heightAnimating());
    // Held midway, so the test owns the clock.
    france->heightAnimation()->pause();
    const int heldAt = france->heightAnimation()->currentTime();
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    // A QPointer turns null if the widget is deleted, which is how the test tells a kept widget
    // from a replaced one.
    QPointer<ServerCard> paris = tileOf(picker, QStringLiteral("fr-1"));
    ASSERT_FALSE(paris.isNull());
    EXPECT_DOUBLE_EQ(paris->opacity(), 1.0);
    QPointer<PickerCountrySection> spain = sectionOf(picker, QStringLiteral("Spain"));
    ASSERT_FALSE(spain.isNull());

    // A favourites event, then a new list: Paris goes offline and Spain leaves.
    world.home.bus.publish(FavoritesUpdatedEvent({"fr-2"}, QStringLiteral("test")));
    drainEvents();
    QList<VpnServer> changed = args.servers;
    changed.removeIf([](const VpnServer& s) { return s.id == QStringLiteral("es-1"); });
    for (VpnServer& server : changed)
        if (server.id == QStringLiteral("fr-1"))
            server.isActive = false;
    picker.updateServerList(changed);
    // Flushes widgets scheduled with deleteLater, so the checks below see real deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The same France section stays expanded with its animation paused at the same time. The same
    // Paris card is now dimmed, Lyon carries the favourite, Spain's section is deleted, and the
    // editor keeps focus.
    EXPECT_EQ(sectionOf(picker, QStringLiteral("France")), france);
    EXPECT_TRUE(france->expanded());
    EXPECT_EQ(france->heightAnimation()->state(), QAbstractAnimation::Paused);
    EXPECT_EQ(france->heightAnimation()->currentTime(), heldAt);
    EXPECT_EQ(tileOf(picker, QStringLiteral("fr-1")), paris.data());
    EXPECT_DOUBLE_EQ(paris->opacity(), ServerCard::dimmedOpacity);
    ServerCard* lyon = tileOf(picker, QStringLiteral("fr-2"));
    ASSERT_NE(lyon, nullptr);
    EXPECT_TRUE(lyon->favoriteButton()->favorite());
    EXPECT_TRUE(spain.isNull());
    EXPECT_EQ(sectionOf(picker, QStringLiteral("Spain")), nullptr);
    EXPECT_TRUE(editor->hasFocus());
    // Off again before the destructor, which also turns them off.
    UiMotion::setAnimationsEnabled(false);
}

// A keystroke that narrows the list and the next that widens it meet the same rows: the
// sections a search leaves out wait hidden and come back as they were.
TEST_P(BottomSheetTest, SearchKeepsTheRowsItLeavesOutForTheNextKeystroke)
{
    auto& picker = open();
    QLineEdit* editor = picker.searchField()->editor();
    const QPointer<PickerCountrySection> spain = sectionOf(picker, QStringLiteral("Spain"));
    const QPointer<PickerCountrySection> germany = sectionOf(picker, QStringLiteral("Germany"));
    ASSERT_FALSE(spain.isNull());
    ASSERT_FALSE(germany.isNull());

    // Munich matches only de-2, which becomes the recommended card, so no section is listed.
    editor->setText(QStringLiteral("Munich"));
    ASSERT_TRUE(waitUntil([&] { return picker.query() == QStringLiteral("Munich"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(picker.recommendedCard()->config().server.id, QStringLiteral("de-2"));
    EXPECT_TRUE(picker.sections().isEmpty());
    // Spain's section survives the flushed deletions and is only hidden.
    ASSERT_FALSE(spain.isNull());
    EXPECT_FALSE(spain->isVisible());

    editor->setText(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return picker.query() == QStringLiteral("a"); }));
    // The wider query brings back the same section objects, visible again.
    EXPECT_EQ(sectionOf(picker, QStringLiteral("Spain")), spain.data());
    EXPECT_EQ(sectionOf(picker, QStringLiteral("Germany")), germany.data());
    EXPECT_TRUE(spain->isVisible());
    EXPECT_TRUE(germany->isVisible());
}

// A search that empties a long list and the next that fills it again lay the column out anew:
// the rows come back top to bottom, none on another, inside a column as tall as they are.
TEST_P(BottomSheetTest, ASearchThatEmptiesAndRefillsALongListLaysItsRowsOutAgain)
{
    ServerPickerSheetArgs args;
    // Thirty countries with two servers each, 60 in all, make a column taller than the viewport.
    for (int country = 0; country < 30; ++country)
        for (int server = 0; server < 2; ++server)
            args.servers << pickerServer(QStringLiteral("s-%1-%2").arg(country).arg(server),
                                         QStringLiteral("Country %1").arg(country),
                                         QStringLiteral("City %1").arg(server));
    auto& picker = open(args);
    QLineEdit* editor = picker.searchField()->editor();
    QWidget* column = picker.scrollArea()->widget();
    const int fullHeight = column->height();
    ASSERT_GT(fullHeight, picker.scrollArea()->viewport()->height());

    editor->setText(QStringLiteral("zzq"));
    ASSERT_TRUE(waitUntil([&] { return picker.query() == QStringLiteral("zzq"); }));
    // A query with no match shrinks the column, and clearing the query must restore its exact
    // height.
    ASSERT_TRUE(waitUntil([&] { return column->height() < fullHeight; }));
    EXPECT_TRUE(picker.sections().isEmpty());

    editor->clear();
    ASSERT_TRUE(waitUntil([&] { return picker.query().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return column->height() == fullHeight; }));
    const QList<PickerCountrySection*> rows = picker.sections();
    // All 30 countries return as sections.
    ASSERT_EQ(rows.size(), 30);
    int above = picker.recommendedCard()->geometry().bottom();
    // Each section is visible, below the previous one, of nonzero height and as wide as the
    // column; the last one ends inside the column, and the list still scrolls.
    for (PickerCountrySection* row : rows) {
        SCOPED_TRACE(row->header()->config().label.toStdString());
        EXPECT_TRUE(row->isVisible());
        EXPECT_GT(row->y(), above);
        EXPECT_GT(row->height(), 0);
        EXPECT_EQ(row->width(), column->width());
        above = row->geometry().bottom();
    }
    EXPECT_LT(above, column->height());
    EXPECT_GT(picker.scrollArea()->verticalScrollBar()->maximum(), 0);
}

// Runs every sheet test twice, in en and ar.
INSTANTIATE_TEST_SUITE_P(Languages, BottomSheetTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
