// The settings controls on two settings-style pages, each control in its states.
#include "gallery.h"

#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

using T = PremiumUiTokens;

// Delivers a left press and then a release at the widget's centre. sendEvent handles each one
// synchronously, so whatever the click does has already happened when tap returns. The local point
// is the centre, and the global point is that centre mapped to the screen. The release reports no
// buttons held, as a real release does.
void tap(QWidget* widget)
{
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Stacks the given widgets with 16, 12, 16 and 16 margins and the given spacing, which defaults to
// 16. The trailing stretch keeps the widgets packed at the top when the window is taller than they
// are. The box has no parent until it is placed.
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 16)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    layout->addStretch(1);
    return box;
}

// Rows, toggle rows and collapsible sections on one scaffold. The page ends with the detail link
// of shown being tapped.
void buildRowsPage(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    LocalizationHost& host = hostFor(context);
    // Callbacks that do nothing, for rows that need a handler only so they appear interactive.
    auto noop = [] {};
    auto ignore = [](bool) {};

    // Three rows: one with a subtitle, one with an amber status chip and one drawn in the
    // destructive colours.
    auto* account = new SettingsSection(
        {l10n.accountSettingsSection(),
         {new SettingsRow(
              {UiIcon::infoOutline(), l10n.language(), l10n.selectLanguage(), {}, {}, {}, noop}),
          new SettingsRow({UiIcon::copy(),
                           l10n.email(),
                           {},
                           {},
                           {},
                           new StatusChip({l10n.inactive(), T::amber}),
                           noop}),
          new SettingsRow({UiIcon::backArrow(),
                           l10n.logout(),
                           l10n.signOutSubtitle(),
                           {},
                           {},
                           {},
                           noop,
                           T::destructiveRed,
                           T::destructiveRed})}});

    // Its details are unfolded once the page is up.
    auto* shown = new SettingsToggleRow({UiIcon::infoOutline(), l10n.advancedTroubleshooting(),
                                         l10n.advancedTroubleshootingDescription(), false, ignore,
                                         nullptr, true, l10n.faqKillSwitchA()},
                                        host);
    // Toggle rows: one on, one off, one on with an empty handler, and two with an extra flag and
    // detail text. shown, the first of those two, is the one tapped at the end.
    auto* toggles = new SettingsSection(
        {l10n.vpnStatus(),
         {new SettingsToggleRow(
              {UiIcon::infoOutline(), l10n.killSwitchActive(), l10n.faqKillSwitchQ(), true, ignore},
              host),
          new SettingsToggleRow({UiIcon::chevronRight(), l10n.notifications(),
                                 l10n.signInManageAccount(), false, ignore},
                                host),
          new SettingsToggleRow({UiIcon::copy(),
                                 l10n.secureTunnelActive(),
                                 l10n.vpnProfileLockedToAccount(),
                                 true,
                                 {}},
                                host),
          shown,
          new SettingsToggleRow({UiIcon::infoOutline(), l10n.generalPrevention(),
                                 l10n.faqKillSwitchQ(), false, ignore, nullptr, true,
                                 l10n.generalPreventionSteps()},
                                host)}});

    // Two collapsible sections, one built with its last flag true and one with false. The second
    // holds only an empty widget.
    auto* open = new SettingsCollapsibleSection(
        {l10n.vpnServer(),
         {new SettingsPanel({new SettingsRow({UiIcon::chevronDown(),
                                              l10n.connectedTo(),
                                              {},
                                              new StatusChip({l10n.availableStatus(), T::green})}),
                             {}})},
         true});
    auto* closed = new SettingsCollapsibleSection(
        {l10n.generalPrevention(), {new SettingsPanel({new QWidget, {}})}, false});

    // The page title, the stacked sections, a green chip, and a true flag.
    auto* scaffold =
        new PremiumSettingsScaffold({l10n.settings(),
                                     column({account, toggles, open, closed}),
                                     {new StatusChip({l10n.secureTunnelActive(), T::green})},
                                     true},
                                    host);
    fill(context.window, scaffold);
    // Lets the pending layout events run first, so the link has its laid-out size when tap takes
    // its centre.
    QCoreApplication::processEvents();
    // Unfolds the details of the shown row before the picture is taken.
    tap(shown->link());
}

// Glass cards, banners, chips and every button kind on one scaffold, with nothing tapped.
void buildCardsPage(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    LocalizationHost& host = hostFor(context);
    auto noop = [] {};

    // Zero margins, since the glass card around the box supplies its own 14-pixel padding.
    auto* statsBox = new QWidget;
    auto* stats = new QVBoxLayout(statsBox);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(8);
    stats->addWidget(new SettingsCardHeader({UiIcon::infoOutline(), l10n.vpnStatus(),
                                             new StatusChip({l10n.availableStatus(), T::green})}));
    // Stat rows: a single-line value, a multi-line value, a coloured row, and a row with empty
    // text.
    stats->addWidget(new SettingsStatRow({l10n.dnsServerLabel(), QStringLiteral("203.0.113.24"),
                                          std::nullopt, QStringLiteral("203.0.113.24"), true},
                                         host));
    stats->addWidget(new SettingsStatRow(
        {l10n.vpnServer(),
         QStringLiteral("fd00:1:2:3:4:5:6:7\n10.8.0.2 / 255.255.255.0\nremote 198.51.100.7 1194"
                        "\nproto udp\ndev tun\ncipher AES-256-GCM\nauth SHA256\nverb 3"),
         std::nullopt, QStringLiteral("fd00:1:2:3:4:5:6:7"), true},
        host));
    stats->addWidget(
        new SettingsStatRow({l10n.connectedTo(), l10n.faqKillSwitchA(), T::green}, host));
    stats->addWidget(new SettingsStatRow({l10n.email(), {}, std::nullopt, QString()}, host));
    // The only card given an accent colour; plain below is built the same way without one.
    auto* highlighted = new SettingsGlassCard({statsBox, {14, 14, 14, 14}, true, T::yellowAccent});

    auto* bannersBox = new QWidget;
    auto* banners = new QVBoxLayout(bannersBox);
    banners->setContentsMargins(0, 0, 0, 0);
    banners->setSpacing(8);
    // One banner in the default colour and one amber banner with an extra flag.
    banners->addWidget(
        new SettingsInfoBanner({l10n.vpnPasswordResetExplain(), UiIcon::infoOutline()}));
    banners->addWidget(
        new SettingsInfoBanner({l10n.logoutConfirmVpn(), UiIcon::infoOutline(), T::amber, true}));
    // The stretch after the three chips packs them at the start of the row.
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->addWidget(new StatusChip({l10n.availableStatus(), T::green}));
    chipRow->addWidget(new StatusChip({l10n.inactive(), T::amber}));
    chipRow->addWidget(new StatusChip({l10n.logout(), T::destructiveRed}));
    chipRow->addStretch(1);
    banners->addWidget(chips);
    auto* plain = new SettingsGlassCard({bannersBox, {14, 14, 14, 14}, true});

    // Each button kind with a handler, then with a handler and a true flag. The primary and
    // outlined kinds also appear with no handler at all.
    auto* buttonsBox = new QWidget;
    auto* buttons = new QVBoxLayout(buttonsBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addWidget(new SettingsPrimaryButton({l10n.save(), UiIcon::copy(), noop}));
    buttons->addWidget(new SettingsPrimaryButton({l10n.save(), UiIcon::copy(), noop, true}));
    buttons->addWidget(new SettingsPrimaryButton({l10n.save(), UiIcon::copy()}));
    buttons->addWidget(new SettingsOutlinedButton({l10n.refresh(), UiIcon::chevronDown(), noop}));
    buttons->addWidget(
        new SettingsOutlinedButton({l10n.retry(), UiIcon::infoOutline(), noop, T::amber, true}));
    buttons->addWidget(new SettingsOutlinedButton({l10n.refresh(), UiIcon::chevronDown()}));
    buttons->addWidget(new SettingsDestructiveButton({l10n.logout(), UiIcon::backArrow(), noop}));
    buttons->addWidget(
        new SettingsDestructiveButton({l10n.logout(), UiIcon::backArrow(), noop, true}));

    // No trailing chips here, and the last flag is false, unlike the rows page.
    auto* scaffold = new PremiumSettingsScaffold(
        {l10n.vpnStatus(), column({highlighted, plain, buttonsBox}), {}, false}, host);
    fill(context.window, scaffold);
}

} // namespace

// Both pages use Framing::none and are tall enough to hold their whole column: 1260 and 1180
// pixels.
std::vector<Entry> settingsKitEntries()
{
    return {
        {QStringLiteral("settings_kit"),
         QStringLiteral("rows_page"),
         {420, 1260},
         buildRowsPage,
         Framing::none},
        {QStringLiteral("settings_kit"),
         QStringLiteral("cards_page"),
         {420, 1180},
         buildCardsPage,
         Framing::none},
    };
}

} // namespace velmo::gallery
