/*
 * Checks the VPN status cards of the status screen one widget at a time, with no services behind
 * them. A table-driven test first pins the text, colour and connecting flag that the display
 * helpers give each connection state. The parameterised fixture then builds a themed window for
 * each listed language, places a leak, connection or tunnel card in its layout, feeds it a Config
 * through apply and reads the card's accessors. One card is reapplied across several cases, so
 * each apply must fully replace what the previous one set. Small builders assemble leak results
 * and configs so that each case fits on one line.
 */
#include "ui/screens/vpn_status/vpn_status_connection_section.h"
#include "ui/screens/vpn_status/vpn_status_display_utils.h"
#include "ui/screens/vpn_status/vpn_status_leak_section.h"
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using T = PremiumUiTokens;
using Utils = VpnStatusDisplayUtils;

TEST(VpnStatusDisplayUtilsTest, EveryStateHasItsTextColourAndConnectingFlag)
{
    // English is fixed here because the expected texts below are literal English strings, unlike
    // the parameterised suite, which compares against lookups in the active localization.
    LocalizationHost host(QStringLiteral("en"));
    const AppLocalizations& l10n = host.l10n();
    // The test calls this colour slate; disconnected, disconnecting and unknown share it, and the
    // leak and tunnel tests below compare against the same value.
    const QColor slate(0xFF64748Bu);
    struct Case {
        VpnConnectionState state;
        QString text;
        QColor colour;
        bool connecting;
    };
    // Paused counts as connecting yet shows green, and disconnecting is not a connecting state
    // despite its trailing dots; a change to either helper most likely shows up in these two rows.
    const std::vector<Case> cases{
        {VpnConnectionState::disconnected, "Disconnected", slate, false},
        {VpnConnectionState::preparing, "Preparing...", T::amber, true},
        {VpnConnectionState::waitingConnection, "Waiting for connection...", T::amber, true},
        {VpnConnectionState::connecting, "Connecting...", T::amber, true},
        {VpnConnectionState::authenticating, "Authenticating...", T::amber, true},
        {VpnConnectionState::connected, "Connected", T::green, false},
        {VpnConnectionState::disconnecting, "Disconnecting...", slate, false},
        {VpnConnectionState::paused, "Paused", T::green, true},
        {VpnConnectionState::error, "Error", T::destructiveRed, false},
        {VpnConnectionState::unknown, "Unknown", slate, false},
    };
    for (const Case& c : cases) {
        // One loop covers all ten states, so each failure is labelled with the state's name.
        SCOPED_TRACE(vpnConnectionStateName(c.state).toStdString());
        EXPECT_EQ(Utils::getStateDisplayText(c.state, l10n), c.text);
        EXPECT_EQ(Utils::statusColorForState(c.state), c.colour);
        EXPECT_EQ(Utils::isConnectingState(c.state), c.connecting);
    }
}

// The cards alone in a themed window, in English and in Arabic.
class VpnStatusCardsTest : public ::testing::TestWithParam<const char*> {
protected:
    // GetParam supplies the language code from INSTANTIATE_TEST_SUITE_P. localization is declared
    // before window, so the window and the cards it owns are destroyed before the texts they use.
    VpnStatusCardsTest() : localization(QString::fromLatin1(GetParam()))
    {
        // Animations are switched off so that the changes apply makes are not read mid-animation.
        // The destructor switches them back on for later tests.
        UiMotion::setAnimationsEnabled(false);
        // The Arabic run gives a right-to-left window, so the same assertions also run against a
        // mirrored layout.
        window.setLayoutDirection(l10n().layoutDirection());
        window.resize(420, 842);
        // The window owns this layout; place relies on window.layout() being non-null.
        new QVBoxLayout(&window);
    }
    ~VpnStatusCardsTest() override
    {
        // Rows the cards replaced are bound to the texts, which go with the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiMotion::setAnimationsEnabled(true);
    }

    // Adding the widget to the layout reparents it to the window, which then deletes it. The
    // pointer comes back typed as W, so tests keep the concrete card type.
    template <typename W>
    W* place(W* widget)
    {
        window.layout()->addWidget(widget);
        window.show();
        return widget;
    }

    const AppLocalizations& l10n() const { return localization.l10n(); }

    LocalizationHost localization;
    QWidget window;
};

// Builds one probe result. Each found string becomes a DNS server entry when the type is DNS, and
// an IP entry for IPv4 or IPv6; an empty list leaves both lists empty.
LeakTestResult result(LeakType type, LeakTestStatus status, QStringList found = {})
{
    LeakTestResult r;
    r.type = type;
    r.status = status;
    for (const QString& item : found) {
        if (type == LeakType::dns) {
            DnsInfo dns;
            dns.server = item;
            r.detectedDns << dns;
        } else {
            IpInfo ip;
            ip.ip = item;
            r.detectedIps << ip;
        }
    }
    return r;
}

// Wraps the three probe results with an empty fourth argument. connected defaults to true, as most
// cases test a live session.
LeakProtectionStatus statusOf(LeakTestStatus ipv4, LeakTestStatus ipv6, LeakTestStatus dns,
                              bool connected = true)
{
    return LeakProtectionStatus(result(LeakType::ipv4, ipv4), result(LeakType::ipv6, ipv6),
                                result(LeakType::dns, dns), {}, connected);
}

// onRun defaults to an empty function. Only the first parameterised test passes one, to see the
// run button call it.
VpnStatusLeakSection::Config leakConfig(LeakProtectionStatus status, QString info, bool connected,
                                        std::function<void()> onRun = {})
{
    VpnStatusLeakSection::Config config;
    config.status = std::move(status);
    config.detailedInfo = std::move(info);
    config.connected = connected;
    config.onRun = std::move(onRun);
    return config;
}

TEST_P(VpnStatusCardsTest, LeakCardFollowsTheOverallStatus)
{
    using S = LeakTestStatus;
    struct Case {
        const char* name;
        LeakProtectionStatus status;
        QString chip;
        QString message;
        QColor colour;
        bool rows;
        bool busyButton;
        bool highlighted;
    };
    // Only "protected" highlights the card, and only "never tested" hides the rows. "leaking" and
    // "error" differ only in the IPv6 result, so one non-protected result is enough to change the
    // chip. The error case uses the unavailable text for both chip and message.
    const std::vector<Case> cases{
        {"never tested", statusOf(S::notTested, S::notTested, S::notTested), l10n().notTested(),
         l10n().privacyCheckTapHint(), QColor(0xFF64748Bu), false, false, false},
        {"testing", statusOf(S::testing, S::testing, S::testing), l10n().testing(),
         l10n().privacyCheckRunning(), T::amber, true, true, false},
        {"protected", statusOf(S::protected_, S::protected_, S::protected_), l10n().protected_(),
         l10n().privacyCheckProtected(), T::green, true, false, true},
        {"leaking", statusOf(S::protected_, S::leaking, S::protected_), l10n().leaking(),
         l10n().privacyCheckIssue(), T::destructiveRed, true, false, false},
        {"error", statusOf(S::protected_, S::error, S::protected_),
         l10n().privacyCheckUnavailable(), l10n().privacyCheckUnavailable(), T::destructiveRed,
         true, false, false},
    };
    // One card serves all five cases, so each apply must reset the chip, rows, highlight and
    // button state left by the previous case.
    auto* card = place(new VpnStatusLeakSection);
    bool ran = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes connected as true and the same detailed info, so only the status
        // varies between cases.
        card->apply(
            leakConfig(c.status, QStringLiteral("IPv4: 203.0.113.1"), true, [&ran] { ran = true; }),
            l10n());
        EXPECT_EQ(card->chipText(), c.chip);
        EXPECT_EQ(card->message(), c.message);
        EXPECT_EQ(card->showsResults(), c.rows);
        EXPECT_EQ(card->highlighted(), c.highlighted);
        SettingsPrimaryButton* button = card->runButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->config().busy, c.busyButton);
        // While busy, the button reads testing and is disabled; otherwise it reads checkPrivacy
        // and is enabled.
        EXPECT_EQ(button->config().label, c.busyButton ? l10n().testing() : l10n().checkPrivacy());
        EXPECT_EQ(button->isEnabled(), !c.busyButton);
        // Row 1 is the IPv6 row. Its colour must follow that result's own status through
        // statusColour, whatever the overall chip says.
        EXPECT_EQ(card->rowColour(1),
                  VpnStatusLeakSection::statusColour(c.status.ipv6Result().status));
    }
    // The last applied case is "error", which is not busy, so the button is enabled and the click
    // reaches onRun.
    card->runButton()->click();
    EXPECT_TRUE(ran);
}

TEST_P(VpnStatusCardsTest, LeaksBringTheirTipsAndTheMultipleTipFromTwoOn)
{
    using S = LeakTestStatus;
    auto* card = place(new VpnStatusLeakSection);

    // With one DNS leak, only the DNS tip appears and there is no multiple-leaks tip. The details
    // banner wraps the detailed info through testDetails.
    card->apply(leakConfig(statusOf(S::protected_, S::protected_, S::leaking),
                           QStringLiteral("DNS: 192.0.2.1"), true),
                l10n());
    EXPECT_EQ(card->tips(), QStringList{l10n().dnsLeakRemediation()});
    EXPECT_EQ(card->testDetails(), l10n().testDetails(QStringLiteral("DNS: 192.0.2.1")));
    EXPECT_TRUE(card->showsReviewBanner());

    card->apply(leakConfig(statusOf(S::leaking, S::protected_, S::leaking), {}, true), l10n());
    // With two leaks, the per-type tips come in IPv4, DNS order, followed by the multiple-leaks
    // tip, which appears from two leaks on.
    EXPECT_EQ(card->tips(), (QStringList{l10n().ipv4LeakRemediation(), l10n().dnsLeakRemediation(),
                                         l10n().multipleLeaksRemediation()}));
    // Without detailed info the details banner goes, the review banner stays.
    EXPECT_EQ(card->testDetails(), std::nullopt);
    EXPECT_TRUE(card->showsReviewBanner());

    card->apply(leakConfig(statusOf(S::leaking, S::leaking, S::leaking), {}, true), l10n());
    // Three leaks give three per-type tips plus the multiple-leaks tip, which is four in all, with
    // the multiple-leaks tip last.
    EXPECT_EQ(card->tips().size(), 4);
    EXPECT_EQ(card->tips().last(), l10n().multipleLeaksRemediation());

    card->apply(leakConfig(statusOf(S::protected_, S::protected_, S::protected_), {}, true),
                l10n());
    // An all-protected status clears the tips and the review banner left by the previous apply.
    EXPECT_TRUE(card->tips().isEmpty());
    EXPECT_FALSE(card->showsReviewBanner());
}

TEST_P(VpnStatusCardsTest, LeakCardWithoutATunnelOnlyAsksToConnect)
{
    using S = LeakTestStatus;
    auto* card = place(new VpnStatusLeakSection);
    // Paused counts as not connected here, whatever the last results say.
    card->apply(
        leakConfig(statusOf(S::leaking, S::leaking, S::leaking), QStringLiteral("IPv4: x"), false),
        l10n());
    EXPECT_EQ(card->message(), l10n().privacyCheckConnectHint());
    EXPECT_FALSE(card->showsResults());
    // Without a connection, runButton returns null, so callers must check it, as the first test
    // does with ASSERT_NE.
    EXPECT_EQ(card->runButton(), nullptr);
    EXPECT_TRUE(card->tips().isEmpty());
    EXPECT_FALSE(card->showsReviewBanner());
}

TEST_P(VpnStatusCardsTest, ResultRowsShowWhatTheProbesFound)
{
    auto* card = place(new VpnStatusLeakSection);
    // IPv4 has two found entries, IPv6 none and DNS one, so rows 0 to 2 show a list, an empty
    // detail and a single entry.
    const LeakProtectionStatus status(
        result(LeakType::ipv4, LeakTestStatus::leaking, {"198.51.100.7", "198.51.100.8"}),
        result(LeakType::ipv6, LeakTestStatus::protected_),
        result(LeakType::dns, LeakTestStatus::leaking, {"192.0.2.53"}), {}, true);
    card->apply(leakConfig(status, {}, true), l10n());
    EXPECT_EQ(card->rowStatus(0), l10n().leaking());
    // Several found entries are joined with a comma and a space, in input order.
    EXPECT_EQ(card->rowDetail(0), QStringLiteral("198.51.100.7, 198.51.100.8"));
    EXPECT_EQ(card->rowStatus(1), l10n().protected_());
    // A row with no found entries gets an empty detail, not a placeholder.
    EXPECT_EQ(card->rowDetail(1), QString());
    EXPECT_EQ(card->rowDetail(2), QStringLiteral("192.0.2.53"));
    EXPECT_EQ(card->rowColour(1), T::green);
}

// Gives the connection card a duration source whose reader always returns the same 3 723 000 ms,
// plus a tick stream that the source refers to by pointer.
struct OverviewFixture {
    BroadcastStream<std::chrono::milliseconds> ticks{QStringLiteral("test ticks")};
    ConnectionDurationSource source()
    {
        // 3 723 000 ms is 3723 s, that is 1 h 2 min 3 s, which the paused test expects timerText
        // to format.
        return {[] { return std::chrono::milliseconds(3'723'000); }, &ticks};
    }
};

TEST_P(VpnStatusCardsTest, PausedLooksLikeAnActiveSession)
{
    OverviewFixture timer;
    auto* card = place(new VpnStatusConnectionSection(timer.source()));
    VpnStatusConnectionSection::Config config;
    // Only the state field is set. Paused is expected to look like connected: shield, green,
    // highlighted, with traffic, a disconnect button and the server.
    config.state.state = VpnConnectionState::paused;
    config.country = QStringLiteral("Germany");
    config.onDisconnect = [] {};
    card->apply(config, l10n());
    // Traffic is set after apply: a download of 1536 bytes and an upload of 0. Each figure is
    // formatted through LocalizedFormat::size.
    card->setTraffic(1536, 0);
    EXPECT_TRUE(card->showsShield());
    EXPECT_EQ(card->hintText(), l10n().secureTunnelActive());
    EXPECT_EQ(card->stateColour(), T::green);
    EXPECT_TRUE(card->highlighted());
    EXPECT_TRUE(card->showsTraffic());
    EXPECT_EQ(card->downloadText(), LocalizedFormat::size(l10n(), 1536));
    EXPECT_EQ(card->uploadText(), LocalizedFormat::size(l10n(), 0));
    // The download colour is the yellow accent in an active session; the next test expects it
    // muted while disconnecting.
    EXPECT_EQ(card->downloadColour(), T::yellowAccent);
    EXPECT_NE(card->disconnectButton(), nullptr);
    EXPECT_TRUE(card->showsServer());
    EXPECT_EQ(card->timerText(), LocalizedFormat::duration(l10n(), std::chrono::seconds(3723)));
    EXPECT_EQ(card->errorText(), std::nullopt);
}

TEST_P(VpnStatusCardsTest, LeftoverCountersShowMutedWithoutDisconnect)
{
    OverviewFixture timer;
    auto* card = place(new VpnStatusConnectionSection(timer.source()));
    VpnStatusConnectionSection::Config config;
    config.state.state = VpnConnectionState::disconnecting;
    // A last error made only of spaces still counts as an error.
    config.state.lastError = QStringLiteral("   ");
    card->apply(config, l10n());
    // A non-zero upload alone is enough to show traffic, even while the session is ending.
    card->setTraffic(0, 2048);
    EXPECT_TRUE(card->showsTraffic());
    EXPECT_EQ(card->downloadColour(), T::tertiaryText);
    EXPECT_EQ(card->disconnectButton(), nullptr);
    EXPECT_FALSE(card->showsServer());
    EXPECT_FALSE(card->highlighted());
    EXPECT_EQ(card->hintText(), l10n().connectFromHomeScreen());
    // A blank last error still shows its banner.
    EXPECT_TRUE(card->errorText().has_value());

    // When both counters are zero, the traffic row is hidden.
    card->setTraffic(0, 0);
    EXPECT_FALSE(card->showsTraffic());

    // Reapplying the same config as connecting, with no error, swaps the hint, turns the highlight
    // on and drops the error banner.
    config.state.state = VpnConnectionState::connecting;
    config.state.lastError.reset();
    card->apply(config, l10n());
    EXPECT_EQ(card->hintText(), l10n().establishingConnection());
    EXPECT_TRUE(card->highlighted());
    EXPECT_EQ(card->errorText(), std::nullopt);
}

TEST_P(VpnStatusCardsTest, TunnelCardShowsEachStageOfTheRequest)
{
    // This card takes the localization host itself, not just the current texts.
    auto* card = place(new VpnStatusTunnelSection(localization));
    int refreshes = 0;
    VpnStatusTunnelSection::Config config;
    config.onRefresh = [&refreshes] { ++refreshes; };
    // The default config has no session, so the banner reports no interface and refresh is
    // disabled.
    card->apply(config, l10n());
    EXPECT_EQ(card->banner(), l10n().noActiveVpnInterface());
    EXPECT_FALSE(card->refreshEnabled());

    // With a session but no request yet, the card already offers refresh and shows the unavailable
    // banner.
    config.sessionActive = true;
    card->apply(config, l10n());
    EXPECT_EQ(card->banner(), l10n().tunnelConnectedUnavailable());
    EXPECT_TRUE(card->refreshEnabled());

    config.request = VpnStatusTunnelSection::Request::waiting;
    card->apply(config, l10n());
    EXPECT_TRUE(card->showsProgress());

    // A finished request that carried no details falls back to the unavailable banner.
    config.request = VpnStatusTunnelSection::Request::finished;
    card->apply(config, l10n());
    EXPECT_EQ(card->banner(), l10n().tunnelConnectedUnavailable());

    // These details have an adapter name, a status and two DNS servers, but no MTU and no address.
    TunnelDetails details;
    details.adapterName = QStringLiteral("VelmoVPN-TAP");
    details.dnsServers = {QStringLiteral("10.8.0.1"), QStringLiteral("10.8.0.2")};
    details.status = QStringLiteral("Disconnected");
    config.details = details;
    card->apply(config, l10n());
    // Missing values are expected to show as this dash.
    const QString none = QStringLiteral("—");
    EXPECT_EQ(card->groupTitles(), (QStringList{l10n().addressesCount(1), l10n().dnsCount(2)}));
    const QList<QPair<QString, QString>> rows = card->rows();
    // There are six rows: interface, MTU, status and IP, then one row for each of the two DNS
    // servers, starting at index 4.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], qMakePair(l10n().interface(), QStringLiteral("VelmoVPN-TAP")));
    EXPECT_EQ(rows[1], qMakePair(l10n().mtu(), none));
    EXPECT_EQ(rows[2], qMakePair(l10n().status(), QStringLiteral("Disconnected")));
    EXPECT_EQ(rows[3], qMakePair(l10n().ip(), none));
    EXPECT_EQ(rows[4].second, QStringLiteral("10.8.0.1"));
}

// A link that is up is the good state and reads in the design's green; every other state,
// "Disconnected" included, in the neutral slate.
TEST_P(VpnStatusCardsTest, TunnelStatusIsGreenOnlyForAGoodState)
{
    // No accessor exposes the status colour, so the loop searches the card's SettingsStatRow
    // children for the row labelled status.
    auto* card = place(new VpnStatusTunnelSection(localization));
    VpnStatusTunnelSection::Config config;
    config.sessionActive = true;
    config.request = VpnStatusTunnelSection::Request::finished;
    const QColor slate(0xFF64748Bu);
    const std::vector<std::pair<QString, QColor>> cases{{QStringLiteral("Up"), T::green},
                                                        {QStringLiteral("Connected"), T::green},
                                                        {QStringLiteral("Disconnected"), slate},
                                                        {QStringLiteral("Disabled"), slate}};
    for (const auto& [state, colour] : cases) {
        TunnelDetails details;
        details.interfaceName = QStringLiteral("tun0");
        details.status = state;
        config.details = details;
        card->apply(config, l10n());
        std::optional<QColor> shown;
        // Matching on the value as well as the label skips status rows left from earlier cases
        // that may still be awaiting deferred deletion.
        for (const QWidget* child : card->findChildren<QWidget*>()) {
            const auto* row = dynamic_cast<const SettingsStatRow*>(child);
            if (row && row->config().label == l10n().status() && row->config().value == state)
                shown = row->config().valueColor;
        }
        // If no row matches, shown stays empty and the comparison fails for any colour.
        EXPECT_EQ(shown, colour) << state.toStdString();
    }
}

// Every card test runs twice, once in English and once in Arabic.
INSTANTIATE_TEST_SUITE_P(Languages, VpnStatusCardsTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
