/*
 * Shows the state of the VPN tunnel's network interface: a header with a refresh button, then one
 * content view beneath it. Every apply updates the header and the refresh action. It then chooses
 * a content view from three inputs: whether a session is active, where the details request stands,
 * and whether details arrived. The view is a banner, a thin progress bar or a details list. It is
 * rebuilt only when those inputs or the localization table change, and the old view is swapped out
 * through replaceView. The read-back methods (banner, showsProgress, rows, groupTitles) inspect
 * whichever view is current, identified by object name or by dynamic_cast.
 */
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "core/utils/async_utils.h"
#include "ui/frame/ui_haptics.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::InkSurface;
using settings_kit::KitIcon;
using T = PremiumUiTokens;

namespace {

// Stands in for a missing value. group also compares values against it, so a row showing it gets
// no copy value.
const QString kNone = QStringLiteral("—");
// The colour of a status that does not count as good.
const QColor kSlate{0xFF64748Bu};

// The thin bar under the header while the details are fetched.
class ThinProgress : public QWidget {
public:
    ThinProgress()
    {
        setObjectName(QStringLiteral("tunnelProgress"));
        setFixedHeight(3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colourAt(T::textPrimary(this), 8));
        // The green segment is a fixed third of the width, drawn at the start edge. For a width of
        // 300 it covers x 0–100 left to right and x 200–300 right to left.
        const int part = width() / 3;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        painter.fillRect(QRect(rtl ? width() - part : 0, 0, part, height()), T::green);
    }
};

// Returns the first of the two values that is set and non-empty. An empty interface name with an
// adapter name of "eth0" gives "eth0"; if both are empty or unset, the fallback is returned.
QString firstOf(const std::optional<QString>& first, const std::optional<QString>& second,
                const QString& fallback)
{
    if (first && !first->isEmpty())
        return *first;
    if (second && !second->isEmpty())
        return *second;
    return fallback;
}

} // namespace

VpnStatusTunnelSection::VpnStatusTunnelSection(LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_localization(localization)
{
    setObjectName(QStringLiteral("vpnStatusTunnelCard"));
    // A 28×28 tap surface with a 12-pixel ink radius. It stays untappable until apply gives it an
    // action.
    m_refresh = new InkSurface(nullptr, 12);
    m_refresh->setObjectName(QStringLiteral("tunnelRefreshButton"));
    m_refresh->setFixedSize(28, 28);
    auto* refreshLayout = new QVBoxLayout(m_refresh);
    refreshLayout->setContentsMargins(0, 0, 0, 0);
    m_refreshIcon = new KitIcon(vpnStatusIcon("refresh"), 17, T::tertiaryText);
    refreshLayout->addWidget(m_refreshIcon, 0, Qt::AlignCenter);
    // The header starts without a title; apply fills it in on every call.
    m_header = new SettingsCardHeader({vpnStatusIcon("antenna"), {}, m_refresh});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_header);
}

void VpnStatusTunnelSection::apply(Config config, const AppLocalizations& l10n)
{
    // Only a change of what the card shows rebuilds its rows.
    const bool same = m_content && config.sessionActive == m_config.sessionActive &&
                      config.request == m_config.request && config.details == m_config.details;
    // The comparison above must read the old config before this move replaces it. On the first
    // call m_content is null, so same is false and the rows are built.
    m_config = std::move(config);
    const bool active = m_config.sessionActive;
    m_header->apply({vpnStatusIcon("antenna"), l10n.networkTunnel(), m_refresh});
    // The icon is drawn in the tertiary colour while no session is active, the same look as when
    // the surface cannot be tapped.
    m_refreshIcon->set(vpnStatusIcon("refresh"), 17,
                       active ? T::textSecondary(this) : T::tertiaryText);
    // A copy is captured so the tap handler does not read m_config, which the next apply
    // overwrites.
    std::function<void()> refresh = m_config.onRefresh;
    // With no session or no callback the surface gets an empty function. That clears its cursor
    // and press state and makes refreshEnabled report false.
    m_refresh->setOnTap(active && refresh ? std::function<void()>([refresh] {
        startDetached(UiHaptics::selection(), QStringLiteral("tunnel refresh haptic"));
        refresh();
    })
                                          : std::function<void()>());

    // The header and refresh state are already updated above, so an early return here skips only
    // the content rebuild. A different localization object forces a rebuild even when the data is
    // identical.
    if (same && &l10n == m_shownIn)
        return;
    m_shownIn = &l10n;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    QWidget* next = nullptr;
    int gap = 8;
    // The order of these checks matters: without a session the banner shows whatever the request
    // state is. Only the two banners that come before a request keep the 8-pixel gap; progress,
    // the failed lookup and the details use 12.
    if (!active) {
        next =
            new SettingsInfoBanner({l10n.noActiveVpnInterface(), UiIcon::infoOutline(), {}, true});
    } else if (m_config.request == Request::none) {
        next = new SettingsInfoBanner(
            {l10n.tunnelConnectedUnavailable(), UiIcon::infoOutline(), {}, true});
    } else if (m_config.request == Request::waiting) {
        next = new ThinProgress;
        gap = 12;
    } else if (!m_config.details) {
        next = new SettingsInfoBanner(
            {l10n.tunnelConnectedUnavailable(), UiIcon::infoOutline(), {}, true});
        gap = 12;
    } else {
        next = detailsView(*m_config.details, l10n);
        gap = 12;
    }
    layout->setSpacing(gap);
    // replaceView hides the old view and deletes it later, then parents the new one to this card.
    // Adding it after the header keeps it in second place in the layout.
    settings_kit::replaceView(m_content, next, this);
    layout->addWidget(next);
}

QWidget* VpnStatusTunnelSection::detailsView(const TunnelDetails& details,
                                             const AppLocalizations& l10n)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("tunnelDetails"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QString name = firstOf(details.interfaceName, details.adapterName, l10n.unknown());
    column->addWidget(new SettingsStatRow({l10n.interface(), name, {}, name}, m_localization));
    column->addWidget(new SettingsStatRow(
        {l10n.mtu(), details.mtu ? QString::number(*details.mtu) : kNone}, m_localization));
    // The status row appears only when a status was reported; the row shows the original text, not
    // the normalised one.
    if (details.status) {
        // "Up" is the good state of a link here, as "Connected" is in an adapter list;
        // "Disconnected" contains "connect" but is not good.
        const QString state = details.status->trimmed().toLower();
        const bool good = state == u"up" || state == u"connected";
        const QColor colour = good ? T::green : kSlate;
        column->addWidget(
            new SettingsStatRow({l10n.status(), *details.status, colour}, m_localization));
    }
    column->addSpacing(4);

    // An empty list still shows one row, so the title counts it.
    const auto group = [this](const QString& label, const QStringList& values) {
        std::vector<QWidget*> rows;
        // An empty list becomes a single dash row, so a tunnel with no DNS servers gets the title
        // dnsCount(1).
        const QStringList shown = values.isEmpty() ? QStringList{kNone} : values;
        for (const QString& value : shown) {
            std::optional<QString> copy;
            // The dash placeholder row is left without a copy value; every real value carries one.
            if (value != kNone)
                copy = value;
            rows.push_back(new SettingsStatRow({label, value, {}, copy, true}, m_localization));
        }
        return std::pair{rows, shown.size()};
    };
    const auto [addresses, addressCount] = group(l10n.ip(), details.addresses);
    auto* addressGroup =
        new SettingsCollapsibleSection({l10n.addressesCount(addressCount), addresses, false});
    addressGroup->setObjectName(QStringLiteral("addressesGroup"));
    column->addWidget(addressGroup);
    const auto [servers, serverCount] = group(l10n.dnsServerLabel(), details.dnsServers);
    auto* dnsGroup = new SettingsCollapsibleSection({l10n.dnsCount(serverCount), servers, false});
    dnsGroup->setObjectName(QStringLiteral("dnsGroup"));
    column->addWidget(dnsGroup);

    // The description row appears only when the interface reported one, and it carries the text as
    // its copy value too.
    if (details.interfaceDescription)
        column->addWidget(new SettingsStatRow(
            {l10n.description(), *details.interfaceDescription, {}, *details.interfaceDescription},
            m_localization));
    return view;
}

QWidget* VpnStatusTunnelSection::refreshButton() const
{
    return m_refresh;
}

bool VpnStatusTunnelSection::refreshEnabled() const
{
    // True exactly when the last apply found an active session and a refresh callback.
    return m_refresh->tappable();
}

std::optional<QString> VpnStatusTunnelSection::banner() const
{
    // The cast yields null for the progress bar or the details view, so they report no banner.
    if (const auto* banner = dynamic_cast<SettingsInfoBanner*>(m_content.data()))
        return banner->config().message;
    return std::nullopt;
}

bool VpnStatusTunnelSection::showsProgress() const
{
    // Recognises the progress bar by the object name its constructor sets.
    return m_content && m_content->objectName() == QLatin1String("tunnelProgress");
}

QList<QPair<QString, QString>> VpnStatusTunnelSection::rows() const
{
    QList<QPair<QString, QString>> found;
    // Only the details view, named in detailsView, holds stat rows; the other views yield an empty
    // list.
    if (!m_content || m_content->objectName() != QLatin1String("tunnelDetails"))
        return found;
    // The kit's controls have no meta-object of their own: found as widgets, then checked.
    for (const QWidget* child : m_content->findChildren<QWidget*>()) {
        if (const auto* row = dynamic_cast<const SettingsStatRow*>(child))
            found << qMakePair(row->config().label, row->config().value);
    }
    return found;
}

QStringList VpnStatusTunnelSection::groupTitles() const
{
    QStringList titles;
    if (!m_content)
        return titles;
    // There is no object-name check here: the banner and progress views contain no collapsible
    // sections, so they yield an empty list.
    for (const QWidget* child : m_content->findChildren<QWidget*>()) {
        if (const auto* group = dynamic_cast<const SettingsCollapsibleSection*>(child))
            titles << group->config().title;
    }
    return titles;
}

} // namespace velmo
