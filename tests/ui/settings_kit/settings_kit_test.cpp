/*
 * Checks the settings kit's controls by building them in a real window and reading back their
 * children, pixels, geometry and callbacks. Children are found by object name or by dynamic_cast,
 * and click drives a control through QTest at its centre. The fixture turns animations off, lays
 * the window out in the direction of the language under test and lets each test place widgets on a
 * vertical page. showWindow must come after the last place, because it adds the closing stretch
 * and waits for the window to be exposed. Every fixture test runs once in English and once in
 * Arabic.
 */
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/app_themes.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"
#include "support/event_loop_waits.h"
#include "support/qt_printers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using settings_kit::KitText;

// A label without an icon sits in the middle of its button ("Recreate Now" of the adapter
// dialog), in either direction: the ink's left and right margins match.
TEST(KitButtonTest, ALabelWithoutAnIconIsCentred)
{
    // Each direction gets a fresh button, so the mirrored layout is measured on its own.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SettingsPrimaryButton button({.label = QStringLiteral("Recreate Now"), .onPressed = [] {}});
        button.setLayoutDirection(direction);
        // Forty pixels wider than its hint leaves room for the label to drift off centre, so a
        // misplaced label shows up as unequal margins.
        button.resize(button.sizeHint().width() + 40, button.sizeHint().height());
        const QImage image = button.grab().toImage();
        const int row = image.height() / 2;
        // The fill is sampled two pixels below the top in the middle, above the label. Any other
        // colour in the nine rows around the middle counts as ink.
        const QRgb fill = image.pixel(image.width() / 2, 2);
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            // Twelve pixels at each side are ignored, so the button's own edge is not taken for
            // ink.
            for (int y = row - 4; y <= row + 4 && !ink; ++y)
                ink = image.pixel(x, y) != fill && x > 12 && x < image.width() - 12;
            if (ink) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        // Without ink the label was never drawn, and the margin check below would mean nothing.
        ASSERT_GE(first, 0);
        // For a 200-wide image with ink from 80 to 119, the margins are 80 and 199 − 119 = 80.
        // Three pixels of slack allow for antialiasing.
        EXPECT_NEAR(first, image.width() - 1 - last, 3) << int(direction);
    }
}

// Each change that moves the words lays the text out anew, at a width already asked for too.
TEST(KitTextTest, AChangeOfTextStyleOrLineLimitIsLaidOutAnew)
{
    KitText text;
    text.setStyle(TextStyle(QColor(Qt::white), 14, 400));
    text.setText(QStringLiteral("one two three four five six seven eight"));
    // At 90 pixels wide the eight words must wrap onto at least three lines, which the assertion
    // checks before any limit is set.
    text.resize(90, 200);
    const QStringList wrapped = text.shownLines();
    ASSERT_GT(wrapped.size(), 2);
    const int tall = text.heightForWidth(90);

    text.setMaxLines(2);
    EXPECT_EQ(text.shownLines().size(), 2);
    // U+2026 is the horizontal ellipsis, which marks the cut at the end of the last line.
    EXPECT_TRUE(text.shownLines().last().endsWith(QChar(0x2026)));
    EXPECT_LT(text.heightForWidth(90), tall);

    // A limit of zero turns out to mean no limit: the long text set again below wraps exactly as
    // it did at first.
    text.setMaxLines(0);
    text.setText(QStringLiteral("one"));
    EXPECT_EQ(text.shownLines(), QStringList{QStringLiteral("one")});

    text.setText(QStringLiteral("one two three four five six seven eight"));
    EXPECT_EQ(text.shownLines(), wrapped);
    // Doubling the size at the same width must give more lines than the first wrapping.
    text.setStyle(TextStyle(QColor(Qt::white), 28, 400));
    EXPECT_GT(text.shownLines().size(), wrapped.size());
}

// Returns null when no child has that object name or when the child is not a KitText.
KitText* kitText(const QWidget* parent, const char* name)
{
    return dynamic_cast<KitText*>(parent->findChild<QWidget*>(QLatin1String(name)));
}

QString textOf(const QWidget* parent, const char* name)
{
    const KitText* text = kitText(parent, name);
    // A missing child yields a placeholder that names it, so a failed comparison shows which name
    // was absent instead of dereferencing null.
    return text ? text->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// The controls have no meta-object of their own, so findChildren cannot tell them apart.
template <typename Widget>
std::vector<Widget*> childrenOf(const QWidget* parent)
{
    std::vector<Widget*> found;
    // findChildren searches recursively, so matches nested inside layouts' widgets are found too,
    // in Qt's order.
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        if (auto* match = dynamic_cast<Widget*>(child))
            found.push_back(match);
    }
    return found;
}

void click(QWidget* widget)
{
    // Clicks at the centre of the widget's own rect, in its own coordinates, with no modifiers.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A page of controls in a window laid out in the language's direction, with animations off
// so each change lands at once. Runs in English and in Arabic.
class SettingsKitTest : public ::testing::TestWithParam<const char*> {
protected:
    // The host is built from the test parameter before the window, because the window's direction
    // is read from its localization.
    SettingsKitTest() : host(QString::fromLatin1(GetParam()))
    {
        // This switch is global, so the destructor turns it back on for later tests.
        UiMotion::setAnimationsEnabled(false);
        window.setLayoutDirection(host.l10n().layoutDirection());
        AppThemes::theme().applyTo(window);
        window.resize(420, 900);
        // The layout is parented to the window, and every widget added to it becomes the window's
        // child, so the fixture owns what tests place.
        page = new QVBoxLayout(&window);
    }

    ~SettingsKitTest() override { UiMotion::setAnimationsEnabled(true); }

    template <typename Widget>
    Widget* place(Widget* widget)
    {
        page->addWidget(widget);
        return widget;
    }

    void showWindow()
    {
        // The stretch keeps the placed widgets at their natural heights at the top. It is added
        // here so that it stays last.
        page->addStretch(1);
        window.show();
        // An ASSERT in a void helper only returns from the helper, and the calling test carries
        // on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Tests that read pixels or positions choose the mirrored expectation from this.
    bool rtl() const { return host.l10n().layoutDirection() == Qt::RightToLeft; }

    LocalizationHost host;
    QWidget window;
    QVBoxLayout* page;
};

TEST_P(SettingsKitTest, SectionPutsOneDividerBetweenEveryTwoRows)
{
    // Three rows, each given only a title.
    auto* section = place(new SettingsSection({QStringLiteral("Account"),
                                               {new SettingsRow({{}, QStringLiteral("One")}),
                                                new SettingsRow({{}, QStringLiteral("Two")}),
                                                new SettingsRow({{}, QStringLiteral("Three")})}}));
    showWindow();
    EXPECT_EQ(childrenOf<SettingsDivider>(section).size(), 2);
    EXPECT_EQ(textOf(section, "caption"), QStringLiteral("Account"));

    // The divider begins under the titles: 62 from the start of the language.
    const QImage line = childrenOf<SettingsDivider>(section).at(0)->grab().toImage();
    // Two pixels past the indent lies on the drawn line, and ten pixels from the start lies before
    // it. Under right to left both are counted from the right edge, so a 400-wide line is probed
    // at 336 and 390.
    const int inside =
        rtl() ? line.width() - SettingsDivider::indent - 2 : SettingsDivider::indent + 2;
    const int before = rtl() ? line.width() - 10 : 10;
    EXPECT_NE(line.pixelColor(inside, 0), line.pixelColor(before, 0));

    // A new list drops the rows it no longer holds and the dividers follow.
    QPointer<QWidget> kept = section->config().children[0];
    QPointer<QWidget> dropped = section->config().children[1];
    section->apply({QStringLiteral("Account"), {kept}});
    // The dropped row is destroyed only when posted deferred deletes are delivered, so they are
    // flushed before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With one row left there is nothing to divide.
    EXPECT_TRUE(childrenOf<SettingsDivider>(section).empty());
    EXPECT_TRUE(kept);
    EXPECT_FALSE(dropped);

    // An empty list must also leave no dividers.
    section->apply({QStringLiteral("Account"), {}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(childrenOf<SettingsDivider>(section).empty());
}

TEST_P(SettingsKitTest, RowShowsItsEndByTrailingAndTap)
{
    int taps = 0;
    auto onTap = [&taps] { ++taps; };
    auto* chip = new StatusChip({QStringLiteral("Active"), QColor(0xFF22C55E)});
    // Both has a chip and a tap, neither has either, and tapOnly has only a tap.
    auto* both = place(new SettingsRow({{}, QStringLiteral("Both"), {}, {}, {}, chip, onTap}));
    auto* neither = place(new SettingsRow({{}, QStringLiteral("Neither")}));
    auto* tapOnly = place(new SettingsRow({{}, QStringLiteral("Tap only"), {}, {}, {}, {}, onTap}));
    showWindow();

    // A trailing widget takes the chevron's place even on a tappable row.
    EXPECT_FALSE(both->showsChevron());
    EXPECT_TRUE(chip->isVisible());
    EXPECT_FALSE(neither->showsChevron());
    EXPECT_FALSE(neither->tappable());
    EXPECT_TRUE(tapOnly->showsChevron());

    // The click lands on the title, so a tap anywhere on a tappable row must reach its callback.
    click(neither->findChild<QWidget*>(QStringLiteral("title")));
    EXPECT_EQ(taps, 0);
    click(tapOnly->findChild<QWidget*>(QStringLiteral("title")));
    click(both);
    // The title of tapOnly and the centre of both each ran onTap once, and the untappable row
    // added nothing.
    EXPECT_EQ(taps, 2);

    // The chevron sits at the end of the row, mirrored under right to left.
    const auto* chevron = tapOnly->findChild<QWidget*>(QStringLiteral("chevron"));
    const auto* title = tapOnly->findChild<QWidget*>(QStringLiteral("title"));
    // The title's position is mapped into the row. The chevron lies right of the title's start in
    // English and left of it in Arabic.
    EXPECT_EQ(chevron->x() > title->mapTo(tapOnly, QPoint()).x(), !rtl());
}

TEST_P(SettingsKitTest, RowSubtitleViewWinsAndAnEmptySubtitleCountsAsNone)
{
    auto* view = new QWidget;
    // The row gets both subtitle text and a subtitle view, and only the view may be shown.
    auto* withView =
        place(new SettingsRow({{}, QStringLiteral("Title"), QStringLiteral("Text"), view}));
    auto* empty = place(new SettingsRow({{}, QStringLiteral("Title"), QString()}));
    auto* text = place(new SettingsRow({{}, QStringLiteral("Title"), QStringLiteral("Text")}));
    showWindow();

    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(withView->showsSubtitleText());
    EXPECT_FALSE(empty->showsSubtitleText());
    EXPECT_TRUE(text->showsSubtitleText());
    // An empty subtitle takes no space, so that row is shorter than the one with text.
    EXPECT_LT(empty->height(), text->height());
}

TEST_P(SettingsKitTest, LongTextsWrapWithinTheRowAndValuesStopAtTheirLineLimits)
{
    // Sixty repeats make a 300-character title and subtitle, far wider than the 420-pixel window.
    const QString longText = QStringLiteral("word ").repeated(60);
    auto* row = place(new SettingsRow({{}, longText, longText, {}, {}, {}, [] {}}));
    QString manyLines;
    // Nine lines, each ending in a newline, so only the line limit can cut them.
    for (int i = 0; i < 9; ++i)
        manyLines += QStringLiteral("line %1\n").arg(i);
    auto* mono =
        place(new SettingsStatRow({QStringLiteral("Config"), manyLines, {}, {}, true}, host));
    auto* plain = place(new SettingsStatRow({longText, longText}, host));
    showWindow();

    const KitText* title = kitText(row, "title");
    const auto* chevron = row->findChild<QWidget*>(QStringLiteral("chevron"));
    EXPECT_GT(title->shownLines().size(), 1);
    // The title may sit inside nested widgets, so its rect is mapped into the row before the
    // overlap check against the chevron.
    const QRect titleInRow(title->mapTo(row, QPoint()), title->size());
    EXPECT_FALSE(titleInRow.intersects(chevron->geometry()));
    // Comparing geometry() directly relies on the title and the subtitle sharing a parent.
    EXPECT_LE(title->geometry().bottom(),
              row->findChild<QWidget*>(QStringLiteral("subtitle"))->geometry().top());

    const QStringList monoLines = kitText(mono, "value")->shownLines();
    // The nine lines are cut to six, the first kept whole and the last ending in an ellipsis.
    ASSERT_EQ(monoLines.size(), 6);
    EXPECT_EQ(monoLines.first(), QStringLiteral("line 0"));
    EXPECT_TRUE(monoLines.last().endsWith(QChar(0x2026))) << monoLines.last().toStdString();
    const QStringList plainLines = kitText(plain, "value")->shownLines();
    // A value without that flag stops at four lines.
    ASSERT_EQ(plainLines.size(), 4);
    EXPECT_TRUE(plainLines.last().endsWith(QChar(0x2026)));

    // Two fifths for the label, three for the value.
    const auto* label = plain->findChild<QWidget*>(QStringLiteral("label"));
    // A 380-wide row gives a label about 152 wide, within two pixels.
    EXPECT_NEAR(label->width(), plain->width() * 2 / 5, 2);
    EXPECT_FALSE(label->geometry().intersects(
        plain->findChild<QWidget*>(QStringLiteral("value"))->parentWidget()->geometry()));
}

TEST_P(SettingsKitTest, ToggleRowReportsTheSwitchAndUnfoldsItsDetails)
{
    std::vector<bool> changes;
    auto onChanged = [&changes](bool value) { changes.push_back(value); };
    // The two rows differ in their start value and in the eighth field, the detail text, which the
    // plain row lacks.
    auto* noDetail = place(new SettingsToggleRow(
        {{}, QStringLiteral("Plain"), QStringLiteral("Sub"), false, onChanged, {}, true}, host));
    auto* detailed =
        place(new SettingsToggleRow({{},
                                     QStringLiteral("Kill switch"),
                                     QStringLiteral("Sub"),
                                     true,
                                     onChanged,
                                     {},
                                     true,
                                     QStringLiteral("Blocks traffic when the tunnel drops.")},
                                    host));
    showWindow();

    // Without detail text the row cannot expand and its link stays hidden.
    EXPECT_FALSE(noDetail->isExpandable());
    EXPECT_FALSE(noDetail->link()->isVisible());
    ASSERT_TRUE(detailed->link()->isVisible());
    const auto* details = detailed->findChild<QWidget*>(QStringLiteral("detailsFade"));
    // isHidden checks that the details were hidden explicitly, not merely inside a hidden parent.
    EXPECT_TRUE(details->isHidden());
    EXPECT_EQ(textOf(detailed, "linkText"), host.l10n().learnMore());

    // With animations off, one click shows the details at once and switches the link text.
    click(detailed->link());
    EXPECT_TRUE(detailed->detailsShown());
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(textOf(detailed, "linkText"), host.l10n().hideDetails());
    EXPECT_EQ(textOf(details, "message"), QStringLiteral("Blocks traffic when the tunnel drops."));
    click(detailed->link());
    EXPECT_TRUE(details->isHidden());

    // The switch reports the opposite value and shows what the owner applies.
    click(noDetail->toggle());
    click(detailed->toggle());
    // Each switch reports the opposite of its current value: the false one reports true and the
    // true one reports false.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // Reporting alone does not move the thumb. It stays at 0 until apply sets the value to true,
    // and then it sits at 1.
    EXPECT_EQ(noDetail->toggle()->thumbPosition(), 0.0);
    auto config = noDetail->config();
    config.value = true;
    noDetail->apply(config);
    EXPECT_EQ(noDetail->toggle()->thumbPosition(), 1.0);

    // The row around the switch takes no taps.
    click(noDetail->findChild<QWidget*>(QStringLiteral("title")));
    // A third change here would mean the row passed the tap on to the switch.
    EXPECT_EQ(changes.size(), 2u);
}

TEST_P(SettingsKitTest, SwitchWithoutCallbackIgnoresClicks)
{
    // Only the value is given, so the switch has no callback.
    auto* toggle = place(new PremiumSettingsSwitch({true}));
    showWindow();
    EXPECT_EQ(toggle->size(), QSize(46, 28));
    EXPECT_FALSE(toggle->isEnabled());
    click(toggle);
    // A disabled widget gets no mouse events, so the thumb stays at 1.
    EXPECT_EQ(toggle->thumbPosition(), 1.0);

    int calls = 0;
    // Giving a callback through apply enables the switch, and the next click calls it once.
    toggle->apply({true, [&calls](bool) { ++calls; }});
    click(toggle);
    EXPECT_EQ(calls, 1);
}

TEST_P(SettingsKitTest, CopyReachesTheClipboardAndTheNotice)
{
    // The snack host sits on the window, and makeCurrent makes it the one that receives the copy
    // notice.
    auto* snacks = new SnackHost(&window, {.defaultDuration = 60s});
    snacks->makeCurrent();
    auto* address = place(new SettingsStatRow(
        {QStringLiteral("Address"), QStringLiteral("10.8.0.2"), {}, QStringLiteral("10.8.0.2/24")},
        host));
    auto* emptyCopy =
        place(new SettingsStatRow({QStringLiteral("A"), QStringLiteral("b"), {}, QString()}, host));
    auto* noCopy = place(new SettingsStatRow({QStringLiteral("A"), QStringLiteral("b")}, host));
    showWindow();

    // An empty copy string shows no icon, the same as leaving it out.
    EXPECT_FALSE(emptyCopy->showsCopyIcon());
    EXPECT_FALSE(noCopy->showsCopyIcon());
    ASSERT_TRUE(address->showsCopyIcon());

    // Clearing first keeps the check from passing on text left by an earlier run.
    QGuiApplication::clipboard()->clear();
    click(address->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.8.0.2/24"));
    EXPECT_EQ(snacks->currentMessage(), host.l10n().copiedLabel(QStringLiteral("Address")));
    // Its own short time, not the host's minute.
    EXPECT_TRUE(test::waitUntil([snacks] { return !snacks->currentMessage(); }, 30s));

    // Without a host the text is still copied.
    delete snacks;
    // With the host deleted there is no current host, so the next copy has nowhere to post a
    // notice.
    ASSERT_EQ(SnackHost::current(), nullptr);
    // apply changes the copy text on the same row, and the click must copy the new text.
    address->apply({QStringLiteral("Address"), QStringLiteral("x"), {}, QStringLiteral("second")});
    click(address->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
}

TEST_P(SettingsKitTest, ButtonsRunOnlyWhenPressableAndNotBusy)
{
    int presses = 0;
    auto onPressed = [&presses] { ++presses; };
    // The fourth field set to true makes the button busy and shows its spinner.
    auto* busy = place(new SettingsPrimaryButton({QStringLiteral("Save"), {}, onPressed, true}));
    // Without a callback the button is disabled and cannot press.
    auto* bare = place(new SettingsOutlinedButton({QStringLiteral("Retry")}));
    auto* destructive =
        place(new SettingsDestructiveButton({QStringLiteral("Delete"), {}, onPressed, true}));
    showWindow();

    EXPECT_TRUE(busy->showsSpinner());
    click(busy);
    click(bare);
    // Neither the busy button nor the bare one ran onPressed.
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(bare->isEnabled());

    busy->apply({QStringLiteral("Save"), {}, onPressed, false});
    click(busy);
    click(destructive);
    EXPECT_EQ(presses, 2);
    // A primary button fills the page: the window's contents width less the layout's side margins.
    EXPECT_EQ(busy->width(), window.contentsRect().width() - page->contentsMargins().left() -
                                 page->contentsMargins().right());
    // The destructive button is shorter than the primary one.
    EXPECT_LT(destructive->height(), busy->height());
}

TEST_P(SettingsKitTest, BadgeCornersFollowTheirSize)
{
    // The radius is pinned per size: a badge of 32 with 16 gives 8, and one of 36 with 18 gives
    // 10.
    EXPECT_EQ(SettingsIconBadge({{}, {}, {}, 32, 16}).cornerRadius(), 8);
    EXPECT_EQ(SettingsIconBadge({{}, {}, {}, 36, 18}).cornerRadius(), 10);
    auto* header = place(new SettingsCardHeader({UiIcon::infoOutline(), QStringLiteral("Status")}));
    auto* row = place(new SettingsRow({UiIcon::infoOutline(), QStringLiteral("Row")}));
    showWindow();
    // A card header uses the 32-pixel badge, and a row uses the 36-pixel one.
    EXPECT_EQ(childrenOf<SettingsIconBadge>(header).at(0)->size(), QSize(32, 32));
    EXPECT_EQ(childrenOf<SettingsIconBadge>(header).at(0)->cornerRadius(), 8);
    EXPECT_EQ(childrenOf<SettingsIconBadge>(row).at(0)->size(), QSize(36, 36));
}

TEST_P(SettingsKitTest, GlassCardBorderNeedsHighlightAndAccent)
{
    const QColor accent(0xFFF7C80A);
    // One card has no accent and one is not highlighted, so only the third has both.
    auto* noAccent = place(new SettingsGlassCard({new QWidget, {}, true}));
    auto* notHighlighted = place(new SettingsGlassCard({new QWidget, {}, false, accent}));
    int clicks = 0;
    auto* button = new SettingsPrimaryButton({QStringLiteral("Go"), {}, [&clicks] { ++clicks; }});
    auto* marked = place(new SettingsGlassCard({button, {8, 8, 8, 8}, true, accent}));
    showWindow();

    EXPECT_FALSE(noAccent->drawsHighlightBorder());
    EXPECT_FALSE(notHighlighted->drawsHighlightBorder());
    EXPECT_TRUE(marked->drawsHighlightBorder());
    // Only the marked card's edge is tinted by the accent.
    auto edge = [](QWidget* card) {
        // Samples the left edge at mid-height, where a border would be drawn.
        return card->grab().toImage().pixelColor(0, card->height() / 2);
    };
    // The two cards without a border must look alike at the edge.
    EXPECT_EQ(edge(noAccent), edge(notHighlighted));
    EXPECT_NE(edge(marked), edge(noAccent));
    // The border lies over the content yet takes no clicks.
    click(button);
    EXPECT_EQ(clicks, 1);
}

TEST_P(SettingsKitTest, CollapsibleSectionKeepsTheUsersChoiceUntilItsStartChanges)
{
    std::vector<bool> reported;
    auto* content = new QWidget;
    content->setMinimumHeight(40);
    // The fields are the title, the children, the starting expansion and a callback that records
    // each reported change.
    SettingsCollapsibleSection::Config config{
        QStringLiteral("Advanced"), {content}, true, [&reported](bool value) {
            reported.push_back(value);
        }};
    auto* section = place(new SettingsCollapsibleSection(config));
    showWindow();
    auto* fade = section->findChild<QWidget*>(QStringLiteral("collapsibleContent"));
    EXPECT_TRUE(section->expanded());
    EXPECT_TRUE(content->isVisible());

    click(section->header());
    EXPECT_FALSE(section->expanded());
    // Hidden rather than zero height, so the collapsed content takes no clicks or focus.
    EXPECT_TRUE(fade->isHidden()) << "collapsed content must take no clicks or focus";
    EXPECT_EQ(reported, std::vector<bool>{false});

    section->apply(config);
    // Applying the same config keeps the user's collapsed choice.
    EXPECT_FALSE(section->expanded());
    config.initiallyExpanded = false;
    // The start changes to false, which matches the collapsed state already shown.
    section->apply(config);
    EXPECT_FALSE(section->expanded());
    config.initiallyExpanded = true;
    // The start changes back to true, so the section resets to expanded. The reset is not
    // reported, and reported keeps its single entry.
    section->apply(config);
    EXPECT_TRUE(section->expanded());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(reported.size(), 1u);
}

TEST_P(SettingsKitTest, CollapsingFadesOutBeforeTheContentIsHidden)
{
    auto* content = new QWidget;
    content->setMinimumHeight(120);
    auto* section =
        place(new SettingsCollapsibleSection({QStringLiteral("Advanced"), {content}, true}));
    showWindow();
    auto* fade = section->findChild<QWidget*>(QStringLiteral("collapsibleContent"));
    const int fullHeight = fade->height();
    ASSERT_GE(fullHeight, 120);

    // Only this test runs with animations on, and the fixture's destructor turns them on anyway.
    UiMotion::setAnimationsEnabled(true);
    click(section->header());
    // Still on its way out: shown, no taller than before.
    EXPECT_TRUE(fade->isVisible());
    EXPECT_LE(fade->height(), fullHeight);
    // The content is hidden only after the fade has run, so the test waits for it.
    EXPECT_TRUE(test::waitUntil([fade] { return fade->isHidden(); }));

    click(section->header());
    EXPECT_TRUE(fade->isVisible());
    // Expanding ends with the height cap lifted (QWIDGETSIZE_MAX is Qt's unlimited maximum) and
    // the full height back.
    EXPECT_TRUE(test::waitUntil([fade, fullHeight] {
        return fade->maximumHeight() == QWIDGETSIZE_MAX && fade->height() == fullHeight;
    }));
}

TEST_P(SettingsKitTest, BackButtonRunsOnBackElsePopsAndDoesNothingAtTheRoot)
{
    // The scaffolds are given no navigator, so their back button has to work through the one made
    // current here.
    RootNavigator navigator;
    navigator.makeCurrent();
    // A route is a name and a factory, and the navigator builds the page itself.
    navigator.setHome({QStringLiteral("home"), [this] {
                           return new PremiumSettingsScaffold(
                               {QStringLiteral("Home"), new QWidget, {}, true}, host);
                       }});
    page->addWidget(&navigator);
    showWindow();
    auto* home = dynamic_cast<PremiumSettingsScaffold*>(navigator.currentWidget());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->backButton()->isVisible());
    EXPECT_EQ(home->backButton()->toolTip(), host.l10n().back());

    click(home->backButton());
    // At the root there is nothing to pop, so the stack stays at home.
    EXPECT_EQ(navigator.routeNames(), QStringList{QStringLiteral("home")});

    navigator.push({QStringLiteral("settings"), [this] {
                        return new PremiumSettingsScaffold(
                            {QStringLiteral("Settings"), new QWidget, {}, true}, host);
                    }});
    auto* settings = dynamic_cast<PremiumSettingsScaffold*>(navigator.currentWidget());
    ASSERT_NE(settings, nullptr);
    // Without onBack, the button pops the pushed settings page.
    click(settings->backButton());
    EXPECT_EQ(navigator.routeNames(), QStringList{QStringLiteral("home")});

    int backs = 0;
    home->apply({QStringLiteral("Home"), new QWidget, {}, true, [&backs] { ++backs; }});
    click(home->backButton());
    // When an onBack callback is given, the button runs it.
    EXPECT_EQ(backs, 1);

    // The fourth field set to false hides the back button.
    home->apply({QStringLiteral("Home"), new QWidget, {}, false});
    EXPECT_FALSE(home->backButton()->isVisible());
}

// The name function turns each language code into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Languages, SettingsKitTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& language) {
                             return std::string(language.param);
                         });

} // namespace
} // namespace velmo
