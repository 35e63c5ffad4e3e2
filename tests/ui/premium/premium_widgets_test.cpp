#include "ui/premium/flag_widget.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_cards.h"
#include "ui/premium/premium_layout.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"
#include "core/services/catalog/flag_image_cache.h"
#include "support/api_stand_in.h"
#include "support/test_images.h"
#include "support/event_loop_waits.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::pngOf;
using test::StandInAnswer;
using test::waitUntil;

// The id joins country and address, so servers differ by address. loadPercentage is set only when
// a load is given and otherwise keeps its default.
VpnServer server(const QString& country, const QString& ip, const QString& load = {})
{
    VpnServer result;
    result.id = country + ip;
    result.country = country;
    result.city = QStringLiteral("Frankfurt");
    result.flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    result.ipAddress = ip;
    if (!load.isEmpty())
        result.loadPercentage = load;
    return result;
}

// A flag cache of its own over the stand-in, files in a scratch folder.
class FlagWidgetTest : public ::testing::Test {
protected:
    FlagWidgetTest()
    {
        UiMotion::setAnimationsEnabled(false);
        FlagImageCacheOptions options;
        // A folder inside the temporary directory, so the disk cache starts empty in every test.
        options.folder = QDir(m_root.path()).filePath(QStringLiteral("flags"));
        cache = std::make_unique<FlagImageCache>(options);
        // Two routes: a real 60 by 40 red PNG, and bytes labelled as a PNG that do not decode.
        standIn.route("GET", "/flag.png",
                      StandInAnswer::text(200, pngOf({60, 40}, Qt::red), "image/png"));
        standIn.route("GET", "/garbage.png",
                      StandInAnswer::text(200, "not a picture at all", "image/png"));
    }
    ~FlagWidgetTest() override { UiMotion::setAnimationsEnabled(true); }

    // An empty path gives an empty address and no request. The config reads, in order: address,
    // fallback text, width 40, height 30, corner radius 2, and this test's cache.
    std::unique_ptr<FlagWidget> flag(const QString& path)
    {
        const QString url = path.isEmpty() ? QString() : standIn.url(path).toString();
        return std::make_unique<FlagWidget>(FlagWidget::Config{
            url, QStringLiteral("\U0001F1E9\U0001F1EA"), 40, 30, 2, cache.get()});
    }

    QTemporaryDir m_root;
    ApiStandIn standIn;
    std::unique_ptr<FlagImageCache> cache;
};

TEST_F(FlagWidgetTest, ShowsTheFetchedImageElseTheFallbackAtItsSize)
{
    struct Case {
        const char* path;
        FlagWidget::State state;
        double fallbackSize;
    };
    // "/missing.png" has no route, so its fetch fails; "/garbage.png" fails to decode. Either way
    // the fallback text is sized at 0.4 × 40 = 16.
    const Case cases[] = {
        {"/flag.png", FlagWidget::State::image, 0},
        {"/missing.png", FlagWidget::State::failed, 0.4 * 40},
        {"/garbage.png", FlagWidget::State::failed, 0.4 * 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto widget = flag(QString::fromLatin1(c.path));
        EXPECT_EQ(widget->state(), FlagWidget::State::loading);
        ASSERT_TRUE(waitUntil([&] { return widget->state() != FlagWidget::State::loading; }));
        EXPECT_EQ(widget->state(), c.state);
        if (c.state == FlagWidget::State::image) {
            // The decoded image is scaled to the widget's decode size, not kept at the source's 60
            // by 40.
            EXPECT_EQ(widget->image().size(), widget->decodeSize());
            EXPECT_EQ(widget->image().pixelColor(5, 5), QColor(Qt::red));
        } else {
            EXPECT_DOUBLE_EQ(widget->fallbackFontSize(), c.fallbackSize);
        }
        // Painting any state must not trip over a missing image.
        EXPECT_FALSE(widget->grab().isNull());
    }
    // Only the one successful case requests "/flag.png", and it does so once.
    EXPECT_EQ(standIn.hits("GET", "/flag.png"), 1);
}

TEST_F(FlagWidgetTest, AnEmptyAddressShowsTheLargeFallbackWithoutARequest)
{
    const auto widget = flag({});
    EXPECT_EQ(widget->state(), FlagWidget::State::noAddress);
    // With no address the fallback is larger, 0.6 × 40 = 24, and it is set at construction without
    // waiting.
    EXPECT_DOUBLE_EQ(widget->fallbackFontSize(), 0.6 * 40);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(FlagWidgetTest, AnImageAlreadyDecodedShowsAtOnceAndAWidgetGoneMidFetchIsNotTouched)
{
    Completer<void> gate;
    // The response is held until the gate completes, so the widget can be deleted while its fetch
    // is in flight.
    standIn.route("GET", "/slow.png",
                  StandInAnswer::text(200, pngOf({60, 40}, Qt::blue), "image/png").heldUntil(gate));
    auto first = flag(QStringLiteral("/slow.png"));
    ASSERT_TRUE(waitUntil([&] { return standIn.hits("GET", "/slow.png") == 1; }));
    QPointer<FlagWidget> gone = first.get();
    first.reset();
    EXPECT_TRUE(gone.isNull());
    // Releasing the response after the widget is gone must not touch it, yet the decoded 40 by 30
    // image still reaches the cache.
    gate.complete();
    ASSERT_TRUE(waitUntil([&] {
        return cache->cached(standIn.url("/slow.png").toString(), QSize(40, 30)).has_value();
    }));

    // A new widget finds the image already decoded, starts in the image state and makes no second
    // request.
    const auto second = flag(QStringLiteral("/slow.png"));
    EXPECT_EQ(second->state(), FlagWidget::State::image);
    EXPECT_EQ(standIn.hits("GET", "/slow.png"), 1);
}

TEST(FlagCircleTest, TheGlobeStandsInOnlyWithoutAServerOrAUsableCountryCode)
{
    UiMotion::setAnimationsEnabled(false);
    // With no server, an empty code and "xx" in either case both leave the badge showing the
    // globe.
    for (const char* code : {"", "xx", "XX"}) {
        FlagCircle badge({std::nullopt, std::nullopt, QString::fromLatin1(code), 38, nullptr});
        EXPECT_TRUE(badge.showsGlobe()) << code;
    }
    Server screens;
    screens.flag = QStringLiteral("screens");
    VpnServer catalog = server(QStringLiteral("Germany"), QStringLiteral("10.0.0.1"));
    catalog.flag = QStringLiteral("catalog");
    FlagCircle both({catalog, screens, QStringLiteral("DE"), 44, nullptr});
    ASSERT_FALSE(both.showsGlobe());
    // With both a catalog server and a screens server, the catalog server's flag text is used.
    EXPECT_EQ(both.flag()->config().fallbackText, "catalog");
    // The flag sits 5 inside the badge, clipped to a circle.
    EXPECT_DOUBLE_EQ(both.flag()->config().width, 39);
    EXPECT_DOUBLE_EQ(both.flag()->config().borderRadius, 19.5);
    EXPECT_FALSE(both.grab().isNull());
    UiMotion::setAnimationsEnabled(true);
}

// Right to left moves the quantity to the right edge but never turns "46.1 MB" into "MB 46.1":
// laid out at its natural width, it paints the same pixels in either direction.
TEST(MetricValueTextTest, NumberAndUnitKeepTheirOrderRightToLeft)
{
    // Each image is laid out at its natural width, so the text fills the whole widget and the two
    // directions can be compared pixel for pixel.
    const auto paint = [](Qt::LayoutDirection direction) {
        MetricValueText value(QStringLiteral("46.1 MB"));
        value.setLayoutDirection(direction);
        value.resize(value.sizeHint());
        return value.grab().toImage();
    };
    const QImage leftToRight = paint(Qt::LeftToRight);
    const QImage rightToLeft = paint(Qt::RightToLeft);
    ASSERT_FALSE(leftToRight.isNull());
    EXPECT_EQ(leftToRight, rightToLeft);
    // The number stays whole and ahead of the unit when the line is wider than the text.
    MetricValueText wide(QStringLiteral("46.1 MB"));
    wide.setLayoutDirection(Qt::RightToLeft);
    wide.resize(wide.sizeHint().width() + 40, wide.sizeHint().height());
    const QImage shifted = wide.grab().toImage();
    // 40 pixels wider in right-to-left layout, the text moves to the right edge: the rightmost
    // part of the grab equals the natural-width image, shifted by 40.
    EXPECT_EQ(shifted.copy(40, 0, leftToRight.width(), leftToRight.height()), leftToRight);
}

// A round badge whose picture cannot be had shows the flag across the circle, not a pale disc
// with a speck in it; a rectangular row flag keeps the small glyph on the pale fill.
TEST(FlagCircleTest, WithoutItsPictureTheRoundBadgeShowsTheFlagAcrossTheCircle)
{
    UiMotion::setAnimationsEnabled(false);
    const QString germany = QString::fromUtf8("🇩🇪");
    // 31 by 31 with radius 15.5 is a full circle, and with no address it shows its fallback.
    FlagWidget round({std::nullopt, germany, 31, 31, 15.5, nullptr});
    round.resize(round.sizeHint());
    // Without a font that has the flag glyphs, the pixel check below would mean nothing.
    ASSERT_TRUE(round.fallbackHasGlyphs()) << "needs the colour emoji font";
    const QImage disc = round.grab().toImage();
    // A point halfway out from the centre, inside the circle, is flag, not the pale fill.
    const QColor halfway = disc.pixelColor(disc.width() / 2, disc.height() / 4);
    EXPECT_NE(halfway.rgb(), FlagWidget::fallbackFill.rgb());
    // A 28 by 20 rectangle with radius 4 keeps the pale fill at its corner pixel (1, 1).
    FlagWidget row({std::nullopt, germany, 28, 20, 4, nullptr});
    row.resize(row.sizeHint());
    EXPECT_EQ(row.grab().toImage().pixelColor(1, 1).rgb(), FlagWidget::fallbackFill.rgb());
    UiMotion::setAnimationsEnabled(true);
}

TEST(SignalBarsTest, TheLevelIsClampedToTheFourBars)
{
    // Levels above four light all 4 bars, and negative levels light none.
    EXPECT_EQ(SignalBars({7, 10, 2.5}).litBars(), 4);
    EXPECT_EQ(SignalBars({-1, 10, 2.5}).litBars(), 0);
    const SignalBars bars({2, 10, 2.5});
    EXPECT_DOUBLE_EQ(bars.barHeight(0), 4.5);
    EXPECT_EQ(bars.sizeHint(), QSize(16, 10));
}

// The picker pieces in a shown window, in English and Arabic, clicked through the window.
class PickerPiecesTest : public ::testing::TestWithParam<const char*> {
protected:
    // Localization is built from the parameter before the body runs, so the window takes its
    // direction from it.
    PickerPiecesTest() : localization(QString::fromLatin1(GetParam()))
    {
        UiMotion::setAnimationsEnabled(false);
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 400);
        layout = new QVBoxLayout(&window);
    }
    ~PickerPiecesTest() override { UiMotion::setAnimationsEnabled(true); }

    bool arabic() const { return std::string(GetParam()) == "ar"; }

    void show(QWidget* piece)
    {
        // The stretch after the piece keeps the pieces at the top, at their own heights.
        layout->addWidget(piece);
        layout->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Maps the point from the target into window coordinates, so the click passes through the
    // window's hit testing.
    void click(QWidget* target, QPoint at)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, target->mapTo(&window, at));
    }
    void click(QWidget* target) { click(target, target->rect().center()); }

    LocalizationHost localization;
    QWidget window;
    QVBoxLayout* layout;
};

TEST_P(PickerPiecesTest, ADimmedTileTakesNoTapButItsHeartStillWorks)
{
    int taps = 0;
    int toggles = 0;
    // The country is blank and the load is 85%. The tile falls back to the city, "Frankfurt", for
    // its title and lights one bar.
    ServerCard* tile = PremiumServerPicker::serverGridTile(
        true, true, [&] { ++toggles; }, [&] { ++taps; }, false,
        server(QStringLiteral("  "), QStringLiteral("10.0.0.1"), QStringLiteral("85%")));
    tile->setFixedSize(180, 150);
    auto* lit = PremiumServerPicker::serverGridTile(
        false, false, [&] { ++toggles; }, [&] { ++taps; }, true,
        server(QStringLiteral("Germany"), QStringLiteral("10.0.0.2")));
    lit->setFixedSize(180, 150);
    layout->addWidget(lit);
    show(tile);

    EXPECT_DOUBLE_EQ(tile->opacity(), 0.45);
    EXPECT_EQ(tile->title(), "Frankfurt");
    EXPECT_EQ(tile->signalBars()->litBars(), 1);
    // (90, 120) lies inside the 180 by 150 tile but away from the heart. A dimmed tile ignores the
    // tap.
    click(tile, QPoint(90, 120));
    EXPECT_EQ(taps, 0);
    // The heart still toggles on the dimmed tile and does not count as a tap on the tile.
    click(tile->favoriteButton());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(taps, 0);
    // The heart sits at the end of the row in either direction.
    const int heartX = tile->favoriteButton()->geometry().center().x();
    // The heart's centre is right of the middle in English and left of it in Arabic.
    EXPECT_EQ(heartX > tile->width() / 2, !arabic());

    EXPECT_DOUBLE_EQ(lit->opacity(), 1.0);
    click(lit, QPoint(90, 120));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(toggles, 1);
}

// Twelve servers of one country must read apart: a tile names the city or the server, and the
// recommended card, alone above the sections, adds the country.
TEST(ServerCardTitle, NamesThePlaceThenTheServerThenTheCountry)
{
    struct Case {
        std::optional<QString> city;
        QString name;
        QString tile;
        QString recommended;
    };
    const Case cases[] = {
        {QStringLiteral(" Frankfurt "), QStringLiteral("Frankfurt #1"), QStringLiteral("Frankfurt"),
         QStringLiteral("Frankfurt, Germany")},
        {std::nullopt, QStringLiteral("Berlin #2"), QStringLiteral("Berlin #2"),
         QStringLiteral("Berlin #2, Germany")},
        {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("Germany"),
         QStringLiteral("Germany")},
    };
    for (const Case& c : cases) {
        VpnServer row = server(QStringLiteral("Germany"), QStringLiteral("10.0.0.1"));
        row.city = c.city;
        row.name = c.name;
        std::unique_ptr<ServerCard> tile(
            PremiumServerPicker::serverGridTile(false, false, {}, {}, false, row));
        std::unique_ptr<ServerCard> card(
            PremiumServerPicker::serverRecommendedCard(false, false, {}, {}, false, row, 3));
        EXPECT_EQ(tile->title(), c.tile);
        EXPECT_EQ(card->title(), c.recommended);
    }
}

// A search changes the count and the first server of many sections at once: the header takes
// them in place unless its shape, its flag or a single server's own line must change.
TEST(CountryGroupHeaderApply, KeepsItsShapeAndFlagOrAsksToBeBuiltAnew)
{
    const VpnServer first = server(QStringLiteral("Germany"), QStringLiteral("10.0.0.1"));
    VpnServer second = server(QStringLiteral("Germany"), QStringLiteral("10.0.0.2"));
    second.id = QStringLiteral("de-2");
    std::unique_ptr<CountryGroupHeader> group(
        PremiumServerPicker::countryGroupHeader(QStringLiteral("Germany"), false, {}, 5, first));
    int taps = 0;
    // Label, handler, count and primary server all change in place, and apply reports true.
    ASSERT_TRUE(group->apply({QStringLiteral("Deutschland"), false, [&] { ++taps; }, 3, second}));
    EXPECT_EQ(group->countText(), "3");
    EXPECT_EQ(group->config().label, "Deutschland");
    EXPECT_EQ(group->config().primaryServer.id, "de-2");

    VpnServer french = second;
    french.flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // A different flag is refused.
    EXPECT_FALSE(group->apply({QStringLiteral("Germany"), false, {}, 3, french}));
    // Going from three servers to one changes the header's shape, so it is refused too.
    EXPECT_FALSE(group->apply({QStringLiteral("Germany"), false, {}, 1, second}));
    EXPECT_EQ(group->countText(), "3") << "a refused change leaves the header as it was";

    std::unique_ptr<CountryGroupHeader> single(
        PremiumServerPicker::countryGroupHeader(QStringLiteral("Germany"), false, {}, 1, first));
    EXPECT_TRUE(single->apply({QStringLiteral("Germany"), false, {}, 1, first}));
    // A one-server header shows its server's own line, so a different server is refused.
    EXPECT_FALSE(single->apply({QStringLiteral("Germany"), false, {}, 1, second}))
        << "one server's header shows its own address";
}

TEST_P(PickerPiecesTest, ACardTakesStatusChangesInPlaceButNotAnotherLook)
{
    int taps = 0;
    const VpnServer shown = server(QStringLiteral("Germany"), QStringLiteral("10.0.0.2"));
    auto* card = PremiumServerPicker::serverGridTile(
        false, false, {}, [&] { ++taps; }, false, shown);
    card->setFixedSize(180, 150);
    show(card);

    // Only dimmed and favorite change, which the card takes in place.
    ServerCard::Config dimmed = card->config();
    dimmed.dimmed = true;
    dimmed.favorite = true;
    ASSERT_TRUE(card->apply(dimmed));
    EXPECT_DOUBLE_EQ(card->opacity(), 0.45);
    EXPECT_TRUE(card->favoriteButton()->favorite());
    // While dimmed, the tile ignores the tap; once bright again, the same point counts.
    click(card, QPoint(90, 120));
    EXPECT_EQ(taps, 0);

    ServerCard::Config bright = card->config();
    bright.dimmed = false;
    ASSERT_TRUE(card->apply(bright));
    EXPECT_DOUBLE_EQ(card->opacity(), 1.0);
    click(card, QPoint(90, 120));
    EXPECT_EQ(taps, 1);

    // Another address or city is another card.
    ServerCard::Config moved = card->config();
    moved.server.ipAddress = QStringLiteral("10.0.0.3");
    EXPECT_FALSE(card->apply(moved));
    ServerCard::Config renamed = card->config();
    renamed.server.city = QStringLiteral("Hamburg");
    EXPECT_FALSE(card->apply(renamed));
}

TEST_P(PickerPiecesTest, HeartSwapScalesTheNewIconInOver180Ms)
{
    FavoriteButton heart(false, {}, 32);
    UiMotion::setAnimationsEnabled(true);
    heart.setFavorite(true);
    EXPECT_TRUE(heart.favorite());
    // With motion on, the swap starts part way and runs until the progress reaches 1.0.
    EXPECT_LT(heart.swapProgress(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return heart.swapProgress() == 1.0; }));
    // Setting the same state again starts nothing.
    heart.setFavorite(true);
    EXPECT_EQ(heart.swapProgress(), 1.0);
    // With motion off, the state changes and progress stays at 1.0, with no animation.
    UiMotion::setAnimationsEnabled(false);
    heart.setFavorite(false);
    EXPECT_FALSE(heart.favorite());
    EXPECT_EQ(heart.swapProgress(), 1.0);
}

TEST_P(PickerPiecesTest, GroupHeadersForOneAndThreeServers)
{
    int taps = 0;
    // The surrounding spaces are trimmed in the IP line.
    const VpnServer primary = server(QStringLiteral("Germany"), QStringLiteral(" 10.0.0.9 "));
    CountryGroupHeader* single = PremiumServerPicker::countryGroupHeader(
        QStringLiteral("Germany"), false, [&] { ++taps; }, 1, primary);
    CountryGroupHeader* group = PremiumServerPicker::countryGroupHeader(
        QStringLiteral("Germany"), false, [&] { ++taps; }, 3, primary);
    layout->addWidget(single);
    show(group);

    EXPECT_FALSE(single->showsCountPill());
    EXPECT_EQ(single->ipLine(), "IP: 10.0.0.9");
    ASSERT_NE(single->signalBars(), nullptr);
    // This server was built without a load, and its header lights 3 bars.
    EXPECT_EQ(single->signalBars()->litBars(), 3);

    EXPECT_TRUE(group->showsCountPill());
    EXPECT_EQ(group->countText(), "3");
    EXPECT_TRUE(group->ipLine().isEmpty());
    EXPECT_EQ(group->signalBars(), nullptr);
    EXPECT_DOUBLE_EQ(group->chevronTurns(), 0.0);
    group->setExpanded(true);
    // Expanded turns the chevron half a turn.
    EXPECT_DOUBLE_EQ(group->chevronTurns(), 0.5);
    // A name without details stands in the middle of the card, beside the flag.
    settings_kit::KitText* name = nullptr;
    // Finds the label whose text is "Germany", to check that it is vertically centred within 2
    // pixels.
    for (QWidget* child : group->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<settings_kit::KitText*>(child);
            text && text->text() == "Germany")
            name = text;
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->mapTo(group, name->rect().center()).y(), group->height() / 2, 2);
    // With motion on, the chevron turns through the angles between, not flips.
    UiMotion::setAnimationsEnabled(true);
    group->setExpanded(false);
    bool between = false;
    ASSERT_TRUE(waitUntil([&] {
        // Records whether any sample fell strictly between 0 and 0.5 before the chevron came to
        // rest at 0.
        between = between || (group->chevronTurns() > 0.0 && group->chevronTurns() < 0.5);
        return group->chevronTurns() == 0.0;
    }));
    EXPECT_TRUE(between);
    UiMotion::setAnimationsEnabled(false);

    click(single);
    click(group);
    // Both headers pass their clicks on to their tap handlers.
    EXPECT_EQ(taps, 2);
}

TEST_P(PickerPiecesTest, TabsFillTheSelectedSegmentAndReportTheTappedOne)
{
    std::vector<int> tapped;
    PickerTabs* tabs = MockupPremiumComponents::segmentedTabs(
        [&](int index) { tapped.push_back(index); }, 1, localization);
    show(tabs);

    EXPECT_EQ(tabs->labels(),
              QStringList({localization.l10n().favorites(), localization.l10n().allServices()}));
    EXPECT_EQ(tabs->labels().first(), arabic() ? "المفضلة" : "Favorites");
    // The selected segment is filled completely and the other not at all.
    EXPECT_DOUBLE_EQ(tabs->fillOf(1), 1.0);
    EXPECT_DOUBLE_EQ(tabs->fillOf(0), 0.0);
    // The first tab leads in the language's direction.
    EXPECT_EQ(tabs->segmentRect(0).center().x() < tabs->width() / 2, !arabic());

    click(tabs, tabs->segmentRect(0).center());
    // The tap is reported with its index, 0, but the selection stays at 1 until the caller sets
    // it.
    EXPECT_EQ(tapped, std::vector<int>{0});
    // The caller moves the selection, not the tap.
    EXPECT_EQ(tabs->selectedIndex(), 1);
    tabs->setSelectedIndex(0);
    EXPECT_DOUBLE_EQ(tabs->fillOf(0), 1.0);
    EXPECT_DOUBLE_EQ(tabs->fillOf(1), 0.0);
}

TEST_P(PickerPiecesTest, IconButtonsShowATooltipOnlyWhenGivenOne)
{
    int taps = 0;
    PickerIconButton* plain =
        PremiumServerPicker::serverPickerIconButton(UiIcon::search(), [&] { ++taps; }, {});
    PickerCloseButton* close =
        PremiumServerPicker::serverPickerCloseButton([&] { ++taps; }, localization);
    layout->addWidget(plain);
    show(close);

    EXPECT_TRUE(plain->toolTip().isEmpty());
    EXPECT_EQ(close->toolTip(), localization.l10n().close());
    // The plain button takes a fixed 32 by 32 size.
    EXPECT_EQ(plain->size(), QSize(32, 32));
    click(plain);
    click(close);
    EXPECT_EQ(taps, 2);
}

TEST_P(PickerPiecesTest, TheSearchFieldReportsEveryChangeUnderItsDefaultHint)
{
    QStringList changes;
    LocationSearchField* field = MockupPremiumComponents::searchField(
        [&](const QString& text) { changes << text; }, localization);
    show(field);

    EXPECT_EQ(field->editor()->placeholderText(), localization.l10n().searchLocation());
    QTest::keyClicks(field->editor(), QStringLiteral("de"));
    // Each keystroke is reported, "d" and then "de", not just the final text.
    EXPECT_EQ(changes, QStringList({"d", "de"}));
}

TEST_P(PickerPiecesTest, AHeaderActionTapsOnAQuickClickAndOnlyLongPressesWhenHeld)
{
    int taps = 0;
    int longPresses = 0;
    HeaderActionButton* button = MockupPremiumComponents::headerAction(
        UiIcon::globe(), PremiumUiTokens::primaryText, [&] { ++taps; }, nullptr,
        [&] { ++longPresses; });
    show(button);
    EXPECT_EQ(button->size(), QSize(42, 42));

    // A quick click counts as a tap and never as a long press.
    click(button);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(longPresses, 0);

    const QPoint centre = button->mapTo(&window, button->rect().center());
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, centre);
    // Held, the button fires its long press without waiting for the release, and the release that
    // follows adds no tap.
    ASSERT_TRUE(waitUntil([&] { return longPresses == 1; }));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(taps, 1);
}

// The same name generator as the sheet tests adds the language code to each test name.
INSTANTIATE_TEST_SUITE_P(Languages, PickerPiecesTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& language) {
                             return std::string(language.param);
                         });

} // namespace
} // namespace velmo
