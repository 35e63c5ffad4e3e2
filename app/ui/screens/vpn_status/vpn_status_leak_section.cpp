/*
 * Builds the privacy-check card of the status screen and the leak-test helpers it relies on. The
 * constructor creates every widget once: a header with badge, title, chip and help button, a
 * message, three result rows, the run button, the details and review banners and four remediation
 * banners. apply then rewrites texts, colours and visibility from a LeakProtectionStatus and the
 * connected flag, so what the card shows depends only on the last Config. The static
 * performLeakTest and showLeakTestInfoDialog are called on their own. The accessors at the end
 * report what is currently visible, giving null or empty for hidden parts.
 */
#include "ui/screens/vpn_status/vpn_status_leak_section.h"

#include "core/services/analytics/analytics_service.h"
#include "core/services/vpn/leak/leak_detection_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "ui/navigation/overlay_host.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/widgets/clear_scroll_area.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::InkSurface;
using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Serves as the untested colour for the badge, the chip and the card, and as each row's initial
// status colour.
const QColor kSlate{0xFF64748Bu};

// Picks the badge icon for the overall verdict. The leaking icon comes from the general icon
// folder rather than the vpn_status one, and notTested or any unlisted value falls back to the
// security icon.
UiIcon statusIcon(LeakTestStatus status)
{
    switch (status) {
    case LeakTestStatus::testing:
        return vpnStatusIcon("sync");
    case LeakTestStatus::protected_:
        return vpnStatusIcon("verified_user");
    case LeakTestStatus::leaking:
        return UiIcon(QStringLiteral(":/assets/icons/warning.svg"));
    case LeakTestStatus::error:
        return vpnStatusIcon("error");
    case LeakTestStatus::notTested:
        break;
    }
    return vpnStatusIcon("security");
}

// The chip uses the privacy-check-unavailable text for an error, where the rows use the generic
// error text.
QString chipLabel(LeakTestStatus status, const AppLocalizations& l10n)
{
    if (status == LeakTestStatus::error)
        return l10n.privacyCheckUnavailable();
    return VpnStatusLeakSection::leakStatusText(status, l10n);
}

// Being disconnected wins over any status, so a leftover protected or leaking result still shows
// the connect hint. When connected, notTested and any unlisted value get the tap hint.
QString statusMessage(LeakTestStatus status, bool connected, const AppLocalizations& l10n)
{
    if (!connected)
        return l10n.privacyCheckConnectHint();
    switch (status) {
    case LeakTestStatus::testing:
        return l10n.privacyCheckRunning();
    case LeakTestStatus::protected_:
        return l10n.privacyCheckProtected();
    case LeakTestStatus::leaking:
        return l10n.privacyCheckIssue();
    case LeakTestStatus::error:
        return l10n.privacyCheckUnavailable();
    case LeakTestStatus::notTested:
        break;
    }
    return l10n.privacyCheckTapHint();
}

// A DNS result lists its detected servers and any other type lists its detected addresses, joined
// with a comma and a space. Two entries a and b give "a, b"; no entries give an empty string,
// which Row then hides.
QString resultDetail(const LeakTestResult& result)
{
    QStringList parts;
    if (result.type == LeakType::dns) {
        for (const DnsInfo& dns : result.detectedDns)
            parts << dns.server;
    } else {
        for (const IpInfo& ip : result.detectedIps)
            parts << ip.ip;
    }
    return parts.join(QStringLiteral(", "));
}

// A tip box of the explanation: icon and title in the accent over a faint border.
class TipBox : public QWidget {
public:
    // steps is split on newlines into one label per line, so two lines joined by a newline give
    // two labels, while an empty string still gives one empty label.
    TipBox(UiIcon mark, const QString& title, const QString& steps, QColor accent)
        : m_accent(accent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new KitIcon(mark, 18, accent), 0, Qt::AlignVCenter);
        auto* heading = vpnStatusText(QStringLiteral("tipTitle"), TextStyle(accent, 14, 600));
        heading->setText(title);
        head->addWidget(heading, 1);
        column->addLayout(head);
        for (const QString& line : steps.split(QLatin1Char('\n'))) {
            auto* step =
                vpnStatusText(QStringLiteral("tipLine"), TextStyle(T::textSecondary(this), 12.5));
            step->setText(line);
            column->addWidget(step);
        }
    }

protected:
    // Draws the background by hand, with a one-pixel border and a fill both derived from the
    // accent. The rectangle is inset by half a pixel so the 1px stroke falls on pixel centres and
    // is not clipped at the widget's edge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colourAt(m_accent, 24), 1));
        painter.setBrush(colourAt(m_accent, 6));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QColor m_accent;
};

// Builds one leak-type entry for the info dialog. The icon is aligned to the top so it stays
// beside the title when the description wraps.
QWidget* infoItem(UiIcon mark, const QString& title, const QString& description)
{
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new KitIcon(mark, 18, T::yellowAccent), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* heading =
        vpnStatusText(QStringLiteral("itemTitle"), TextStyle(T::textPrimary(nullptr), 13, 700));
    heading->setText(title);
    auto* body =
        vpnStatusText(QStringLiteral("itemText"), TextStyle(T::textSecondary(nullptr), 12.5));
    body->setText(description);
    column->addWidget(heading);
    column->addWidget(body);
    row->addLayout(column, 1);
    return item;
}

KitText* heading(const QString& value)
{
    auto* label =
        vpnStatusText(QStringLiteral("heading"), TextStyle(T::textPrimary(nullptr), 15, 700));
    label->setText(value);
    return label;
}

} // namespace

// One result: label at the start, status and detail at the end.
class VpnStatusLeakSection::Row : public QWidget {
public:
    // Label and status are limited to one line each and the detail to two. Status and detail sit
    // right-aligned in a column that shares the row equally with the label.
    explicit Row(const QString& name)
        : m_label(
              vpnStatusText(QStringLiteral("label"), TextStyle(T::textSecondary(nullptr), 12), 1)),
          m_status(vpnStatusText(QStringLiteral("status"), TextStyle(kSlate, 12, 600), 1)),
          m_detail(vpnStatusText(QStringLiteral("detail"), TextStyle(T::tertiaryText, 11), 2))
    {
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        row->addWidget(m_label, 1, Qt::AlignTop);
        auto* end = new QVBoxLayout;
        end->setSpacing(2);
        m_status->setAlign(KitText::Align::end);
        m_detail->setAlign(KitText::Align::end);
        end->addWidget(m_status);
        end->addWidget(m_detail);
        row->addLayout(end, 1);
    }

    // Rewrites the row from one result. Status text and colour follow the result's status, and the
    // detail line is hidden when resultDetail is empty, so no blank line takes up space.
    void set(const QString& label, const LeakTestResult& result, const AppLocalizations& l10n)
    {
        m_label->setText(label);
        m_status->setText(VpnStatusLeakSection::leakStatusText(result.status, l10n));
        m_status->setStyle(m_status->style().withColour(statusColour(result.status)));
        const QString detail = resultDetail(result);
        m_detail->setText(detail);
        m_detail->setVisible(!detail.isEmpty());
    }

    QString status() const { return m_status->text(); }
    // Reads as empty while the detail is hidden, so callers never see text left over from an
    // earlier result.
    QString detail() const { return m_detail->isHidden() ? QString() : m_detail->text(); }
    QColor colour() const { return m_status->style().colour; }

private:
    KitText* m_label;
    KitText* m_status;
    KitText* m_detail;
};

// Creates every widget once and leaves texts, icons and visibility to apply. Until the first
// apply, the card shows empty labels and the security badge in kSlate.
VpnStatusLeakSection::VpnStatusLeakSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vpnStatusLeakCard"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_badge = new SettingsIconBadge({vpnStatusIcon("security"), kSlate, {}, 32, 16});
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_title = vpnStatusText(QStringLiteral("title"), premiumCardSectionTitle(this), 1);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_chip = new StatusChip({});
    m_chip->setObjectName(QStringLiteral("statusChip"));
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_help = new InkSurface(nullptr, 12);
    m_help->setObjectName(QStringLiteral("leakHelpButton"));
    m_help->setFixedSize(28, 28);
    auto* helpLayout = new QVBoxLayout(m_help);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->addWidget(new KitIcon(vpnStatusIcon("help"), 17, T::textSecondary(nullptr)), 0,
                          Qt::AlignCenter);
    header->addWidget(m_help, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_message = vpnStatusText(QStringLiteral("message"), TextStyle(T::textSecondary(this), 12));
    column->addWidget(m_message);

    m_rows = new QWidget;
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(6);
    // The names follow the order IPv4, IPv6, DNS, which is also the order apply fills m_row and
    // the row accessors index it.
    const std::array<QString, 3> names{QStringLiteral("ipv4Row"), QStringLiteral("ipv6Row"),
                                       QStringLiteral("dnsRow")};
    for (std::size_t i = 0; i < m_row.size(); ++i) {
        m_row[i] = new Row(names[i]);
        rows->addWidget(m_row[i]);
    }
    column->addWidget(m_rows);

    m_run = new SettingsPrimaryButton({});
    m_run->setObjectName(QStringLiteral("checkPrivacyButton"));
    column->addWidget(m_run);

    m_details = new SettingsInfoBanner({{}, UiIcon::infoOutline(), {}, true});
    m_details->setObjectName(QStringLiteral("testDetailsBanner"));
    column->addWidget(m_details);
    m_review = new SettingsInfoBanner({{}, vpnStatusIcon("error"), T::destructiveRed, true});
    m_review->setObjectName(QStringLiteral("reviewBanner"));
    column->addWidget(m_review);
    auto* tips = new QVBoxLayout;
    tips->setSpacing(4);
    // Creates three per-type banners and one multiple-leaks banner; the last one gets extra
    // spacing above it.
    for (std::size_t i = 0; i < m_tips.size(); ++i) {
        m_tips[i] = new SettingsInfoBanner({{}, {}, T::destructiveRed, true});
        m_tips[i]->setObjectName(QStringLiteral("remediationTip"));
        if (i == m_tips.size() - 1)
            tips->addSpacing(4);
        tips->addWidget(m_tips[i]);
    }
    column->addLayout(tips);

    // The body goes into a glass card with 16 padding on each side. apply later copies this config
    // and changes only the highlight and the accent, so the body and padding survive.
    m_card = new SettingsGlassCard({body, {16, 16, 16, 16}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
}

// Rebuilds the whole card from config and carries nothing over from the previous call, so each
// call must pass the full status.
void VpnStatusLeakSection::apply(Config config, const AppLocalizations& l10n)
{
    const LeakProtectionStatus& status = config.status;
    const LeakTestStatus overall = status.overallStatus();
    const QColor colour = statusColour(overall);
    const bool connected = config.connected;

    m_badge->apply({statusIcon(overall), colour, colourAt(colour, 14), 32, 16});
    m_title->setText(l10n.privacyCheck());
    m_chip->apply({chipLabel(overall, l10n), colour});
    m_help->setOnTap(config.onHelp);
    m_message->setText(statusMessage(overall, connected, l10n));

    // Result rows appear only when connected and some test has run. They are still filled below,
    // so they hold current values when they appear.
    m_rows->setVisible(connected && overall != LeakTestStatus::notTested);
    m_row[0]->set(l10n.ipv4Protection(), status.ipv4Result(), l10n);
    m_row[1]->set(l10n.ipv6Protection(), status.ipv6Result(), l10n);
    m_row[2]->set(l10n.dnsProtection(), status.dnsResult(), l10n);

    m_run->setVisible(connected);
    // While a test runs, the button shows the testing text with no callback; otherwise it shows
    // the check text wired to config.onRun. When disconnected the button is hidden, and runButton
    // then returns null.
    if (overall == LeakTestStatus::testing)
        m_run->apply({l10n.testing(), vpnStatusIcon("security"), {}, true});
    else
        m_run->apply({l10n.checkPrivacy(), vpnStatusIcon("security"), config.onRun, false});

    // The details and review banners, and all tips, need both a connection and an overall leaking
    // verdict. The details banner also needs a non-empty detailedInfo. Their configs are applied
    // even while they are hidden.
    const bool leaking = connected && overall == LeakTestStatus::leaking;
    const QString info = config.detailedInfo;
    m_details->setVisible(leaking && !info.isEmpty());
    m_details->apply({l10n.testDetails(info), UiIcon::infoOutline(), {}, true});
    m_review->setVisible(leaking);
    m_review->apply(
        {l10n.leakDetectedReviewSteps(), vpnStatusIcon("error"), T::destructiveRed, true});

    struct Tip {
        bool shown;
        QString message;
        UiIcon mark;
    };
    // A type's tip also needs that type's own result to be leaking, on top of the overall leaking
    // gate.
    const auto leaks = [](const LeakTestResult& result) {
        return result.status == LeakTestStatus::leaking;
    };
    const std::array<Tip, 3> tips{
        Tip{leaks(status.ipv4Result()), l10n.ipv4LeakRemediation(), UiIcon::globe()},
        Tip{leaks(status.ipv6Result()), l10n.ipv6LeakRemediation(), vpnStatusIcon("antenna")},
        Tip{leaks(status.dnsResult()), l10n.dnsLeakRemediation(), vpnStatusIcon("dns")}};
    // Counts the visible per-type tips. For example, IPv4 and DNS leaking give two, so the IPv4
    // tip, the DNS tip and the multiple-leaks tip show, while the IPv6 tip stays hidden.
    int shown = 0;
    for (std::size_t i = 0; i < tips.size(); ++i) {
        m_tips[i]->apply({tips[i].message, tips[i].mark, T::destructiveRed, true});
        m_tips[i]->setVisible(leaking && tips[i].shown);
        shown += leaking && tips[i].shown ? 1 : 0;
    }
    // The fourth banner is the multiple-leaks tip, shown only when at least two per-type tips are
    // visible; a single leak shows just its own tip.
    m_tips[3]->apply(
        {l10n.multipleLeaksRemediation(), vpnStatusIcon("security"), T::destructiveRed, true});
    m_tips[3]->setVisible(shown >= 2);

    // Only a protected verdict highlights the card, while the accent follows the verdict colour in
    // every case.
    SettingsGlassCard::Config card = m_card->config();
    card.highlighted = overall == LeakTestStatus::protected_;
    card.accentColor = colour;
    m_card->apply(card);
}

// Used by the rows and, except for error, by the chip. notTested and any unlisted value give the
// not-tested text.
QString VpnStatusLeakSection::leakStatusText(LeakTestStatus status, const AppLocalizations& l10n)
{
    switch (status) {
    case LeakTestStatus::testing:
        return l10n.testing();
    case LeakTestStatus::protected_:
        return l10n.protected_();
    case LeakTestStatus::leaking:
        return l10n.leaking();
    case LeakTestStatus::error:
        return l10n.error();
    case LeakTestStatus::notTested:
        break;
    }
    return l10n.notTested();
}

// Colours the badge, the chip, the card accent and each row's status. A leak and an error share
// the same red and differ only in text and icon.
QColor VpnStatusLeakSection::statusColour(LeakTestStatus status)
{
    switch (status) {
    case LeakTestStatus::testing:
        return T::amber;
    case LeakTestStatus::protected_:
        return T::green;
    case LeakTestStatus::leaking:
    case LeakTestStatus::error:
        return T::destructiveRed;
    case LeakTestStatus::notTested:
        break;
    }
    return kSlate;
}

// Runs one test, then reads the service's status afterwards instead of using a returned value. If
// the screen was unmounted while the test ran, analytics is skipped. Each result's status is
// reported, and only an overall leaking verdict adds a second event naming the leaking types. Any
// exception, from the test or from analytics, is swallowed, so the returned task never fails.
QCoro::Task<void> VpnStatusLeakSection::performLeakTest(std::function<bool()> mounted,
                                                        LeakDetectionService& service)
{
    try {
        co_await service.performLeakTest();
        if (!mounted())
            co_return;
        const LeakProtectionStatus status = service.status();
        const LeakTestStatus overall = status.overallStatus();
        co_await AnalyticsService::leakTestRun(nameOf(status.dnsResult().status),
                                               nameOf(status.ipv4Result().status),
                                               nameOf(status.ipv6Result().status), nameOf(overall));
        if (overall != LeakTestStatus::leaking)
            co_return;
        QStringList types;
        // The leaking types are joined by commas with no spaces, so two names x and y give "x,y".
        for (const LeakType type : status.leakingTypes())
            types << nameOf(type);
        co_await AnalyticsService::leakDetected(types.join(QLatin1Char(',')));
    } catch (...) {
        // The card keeps showing the service's status; nothing to tell the user.
    }
}

// Returns without building anything once the host is unmounted. Otherwise it builds the
// explanation: headings, a description, three leak-type entries, three tip boxes and a closing
// banner, all inside a scroll area of fixed height 440. The single button closes the dialog, and
// its result is ignored.
QCoro::Task<void> VpnStatusLeakSection::showLeakTestInfoDialog(ConnectSurfaceHost host)
{
    if (!host.isMounted())
        co_return;
    const AppLocalizations& l10n = host.localization->l10n();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(10);
    column->addWidget(heading(l10n.whatAreIpDnsLeaks()));
    column->addWidget(
        vpnStatusDialogText(QStringLiteral("leaksDescription"), l10n.ipDnsLeaksDescription(), 13));
    column->addWidget(heading(l10n.typesOfLeaksWeTest()));
    column->addWidget(infoItem(UiIcon::globe(), l10n.ipv4LeakTitle(), l10n.ipv4LeakDescription()));
    column->addWidget(
        infoItem(vpnStatusIcon("antenna"), l10n.ipv6LeakTitle(), l10n.ipv6LeakDescription()));
    column->addWidget(
        infoItem(vpnStatusIcon("dns"), l10n.dnsLeakTitle(), l10n.dnsLeakDescription()));
    column->addWidget(heading(l10n.preventionAndTroubleshooting()));
    column->addWidget(new TipBox(vpnStatusIcon("shield"), l10n.generalPrevention(),
                                 l10n.generalPreventionSteps(), T::green));
    column->addWidget(new TipBox(UiIcon::globe(), l10n.ifIpv4Ipv6LeaksOccur(),
                                 l10n.ipv4Ipv6LeakSteps(), T::amber));
    column->addWidget(
        new TipBox(vpnStatusIcon("dns"), l10n.ifDnsLeaksOccur(), l10n.dnsLeakSteps(), T::amber));
    column->addWidget(new SettingsInfoBanner({l10n.leakTestProTip(), vpnStatusIcon("lightbulb")}));
    QScrollArea* scroll = clearScrollArea(content);
    scroll->setFixedHeight(440);

    TapAdapterDialogView::Config config;
    config.name = QString::fromLatin1(infoDialogRoute);
    config.icon = UiIcon::infoOutline();
    config.iconColour = T::yellowAccent;
    config.title = l10n.aboutLeakTests();
    config.body = {scroll};
    config.buttons = {{QStringLiteral("gotIt"), l10n.catalogRemovedGotIt()}};
    co_await openVpnStatusDialog(host, new TapAdapterDialogView(config));
}

QString VpnStatusLeakSection::chipText() const
{
    return m_chip->config().label;
}

QString VpnStatusLeakSection::message() const
{
    return m_message->text();
}

// Uses isHidden rather than isVisible, so the answer reflects what apply set even while the card
// itself is not shown.
bool VpnStatusLeakSection::showsResults() const
{
    return !m_rows->isHidden();
}

// row is 0 for IPv4, 1 for IPv6 and 2 for DNS; std::array::at throws std::out_of_range for any
// other value.
QString VpnStatusLeakSection::rowStatus(int row) const
{
    return m_row.at(static_cast<std::size_t>(row))->status();
}

QString VpnStatusLeakSection::rowDetail(int row) const
{
    return m_row.at(static_cast<std::size_t>(row))->detail();
}

QColor VpnStatusLeakSection::rowColour(int row) const
{
    return m_row.at(static_cast<std::size_t>(row))->colour();
}

// Returns null while disconnected, because apply hides the button then.
SettingsPrimaryButton* VpnStatusLeakSection::runButton() const
{
    return m_run->isHidden() ? nullptr : m_run;
}

// Returns nullopt unless the details banner is visible, which needs a leaking verdict and a
// non-empty detailedInfo.
std::optional<QString> VpnStatusLeakSection::testDetails() const
{
    if (m_details->isHidden())
        return std::nullopt;
    return m_details->config().message;
}

bool VpnStatusLeakSection::showsReviewBanner() const
{
    return !m_review->isHidden();
}

// Returns the messages of the visible remediation banners: the per-type ones first in IPv4, IPv6,
// DNS order, then the multiple-leaks one.
QStringList VpnStatusLeakSection::tips() const
{
    QStringList shown;
    for (const SettingsInfoBanner* tip : m_tips) {
        if (!tip->isHidden())
            shown << tip->config().message;
    }
    return shown;
}

// Reads the card's own drawn state, which apply turns on only for a protected verdict.
bool VpnStatusLeakSection::highlighted() const
{
    return m_card->drawsHighlightBorder();
}

QWidget* VpnStatusLeakSection::helpButton() const
{
    return m_help;
}

} // namespace velmo
