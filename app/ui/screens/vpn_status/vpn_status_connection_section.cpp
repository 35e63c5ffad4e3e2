/*
 * The VPN status screen's connection card. The constructor builds the widget tree once with empty
 * texts. apply() then sets every text, colour, visibility and button callback from a Config and
 * the localization. It keeps a pointer to that localization, which the connection timer and the
 * traffic figures read later; until apply has run, timer ticks and traffic updates show no text.
 * setTraffic() stores byte counts and reuses the same showTraffic step that apply ends with, and
 * the read-only accessors report what the widgets show now. showForceDisconnectDialog asks for
 * confirmation, forces the service to disconnect, then reads the service state back to choose a
 * success or failure snack.
 */
#include "ui/screens/vpn_status/vpn_status_connection_section.h"

#include "core/error_handling/error_catalog.h"
#include "core/error_handling/error_handler.h"
#include "core/error_handling/user_facing_errors.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "ui/navigation/overlay_host.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/screens/vpn_status/vpn_status_display_utils.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QString kCategory = QStringLiteral("vpn_status");
// Figure colours used only while the tunnel is active; otherwise both figures use the tertiary
// text colour.
const QColor kDownloadColour = T::yellowAccent;
const QColor kUploadColour = T::amber;

// A one-pixel line. When vertical only its width is fixed, so the layout stretches it to the row's
// height.
class ThinDivider : public QWidget {
public:
    explicit ThinDivider(Qt::Orientation orientation, QWidget* parent = nullptr) : QWidget(parent)
    {
        if (orientation == Qt::Vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), colourAt(T::textPrimary(this), 10));
    }
};

// Paused counts as active, so a paused tunnel keeps the server block, the traffic row, the
// disconnect button and the filled shield.
bool isActive(VpnConnectionState state)
{
    return state == VpnConnectionState::connected || state == VpnConnectionState::paused;
}

} // namespace

// One side of the transfer row: arrow, label and figure.
class VpnStatusConnectionSection::Metric : public QWidget {
public:
    // Object names are built from `name`: "download" gives a widget named "download" holding texts
    // named "downloadLabel" and "downloadValue".
    Metric(const QString& name, UiIcon arrow, QWidget* parent = nullptr)
        : QWidget(parent), m_arrow(new KitIcon(arrow, 16, T::tertiaryText)),
          m_label(vpnStatusText(name + QStringLiteral("Label"), TextStyle(T::tertiaryText, 12), 1)),
          m_value(
              vpnStatusText(name + QStringLiteral("Value"), TextStyle(T::tertiaryText, 15, 700), 1))
    {
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(m_arrow, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(m_label);
        column->addWidget(m_value);
        row->addLayout(column, 1);
    }

    // The label keeps its style except the colour. The figure gets tabular figures so its width
    // stays steady as numbers change, and the arrow takes the figure colour. apply passes an empty
    // value, which showTraffic fills right after.
    void set(const QString& label, const QString& value, QColor labelColour, QColor figure)
    {
        m_label->setText(label);
        m_label->setStyle(m_label->style().withColour(labelColour));
        TextStyle style(figure, 15, 700);
        style.tabularFigures = true;
        m_value->setStyle(style);
        m_value->setText(value);
        m_arrow->set(m_arrow->icon(), 16, figure);
    }

    void setValue(const QString& value) { m_value->setText(value); }
    QString value() const { return m_value->text(); }
    QColor figureColour() const { return m_value->style().colour; }

private:
    KitIcon* m_arrow;
    KitText* m_label;
    KitText* m_value;
};

// Until the first apply, the badge uses the status colour of a default-constructed state.
VpnStatusConnectionSection::VpnStatusConnectionSection(ConnectionDurationSource duration,
                                                       QWidget* parent)
    : QWidget(parent), m_colour(VpnStatusDisplayUtils::statusColorForState({}))
{
    setObjectName(QStringLiteral("vpnStatusOverviewCard"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_badge = new SettingsIconBadge({vpnStatusIcon("shield_outline"), m_colour, {}, 32, 16});
    header->addWidget(m_badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_state = vpnStatusText(QStringLiteral("stateTitle"), premiumCardStatusTitle(this), 1);
    m_hint = vpnStatusText(QStringLiteral("stateHint"), T::rowSubtitle(this), 2);
    titles->addWidget(m_state);
    titles->addWidget(m_hint);
    header->addLayout(titles, 1);
    m_server = new QWidget;
    auto* server = new QVBoxLayout(m_server);
    server->setContentsMargins(0, 0, 0, 0);
    server->setSpacing(2);
    m_country =
        vpnStatusText(QStringLiteral("serverCountry"), TextStyle(T::textPrimary(this), 13, 600), 1);
    m_country->setAlign(KitText::Align::end);
    m_timer =
        vpnStatusText(QStringLiteral("connectionTimer"), T::connectionTimerHero().withSize(15), 1);
    m_timer->setAlign(KitText::Align::end);
    server->addWidget(m_country);
    server->addWidget(m_timer);
    // The builder stays hidden and only feeds ticks. The callback writes the timer only after
    // apply has set m_l10n; earlier ticks are dropped.
    m_duration = new ConnectionDurationBuilder(
        std::move(duration),
        [this](std::chrono::milliseconds elapsed) {
            if (m_l10n)
                m_timer->setText(LocalizedFormat::duration(*m_l10n, elapsed));
        },
        m_server);
    m_duration->hide();
    header->addWidget(m_server, 0, Qt::AlignTop);
    column->addLayout(header);

    // Created with no message; apply supplies the message and decides visibility.
    m_error = new SettingsInfoBanner({{}, vpnStatusIcon("error"), T::destructiveRed, true});
    m_error->setObjectName(QStringLiteral("lastErrorBanner"));
    column->addWidget(m_error);

    m_traffic = new QWidget;
    m_traffic->setObjectName(QStringLiteral("trafficRow"));
    auto* traffic = new QHBoxLayout(m_traffic);
    traffic->setContentsMargins(0, 4, 0, 4);
    traffic->setSpacing(14);
    m_download = new Metric(QStringLiteral("download"), UiIcon::arrowDown());
    m_upload = new Metric(QStringLiteral("upload"), UiIcon::arrowUp());
    traffic->addWidget(m_download, 1);
    traffic->addWidget(new ThinDivider(Qt::Vertical));
    traffic->addWidget(m_upload, 1);
    column->addWidget(m_traffic);
    m_noTraffic =
        vpnStatusText(QStringLiteral("noTrafficHint"), TextStyle(T::tertiaryText, 12.5), 2);
    column->addWidget(m_noTraffic);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_refresh = new SettingsOutlinedButton({{}, vpnStatusIcon("refresh"), {}, {}, true});
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_disconnect = new SettingsDestructiveButton({{}, UiIcon::power(), {}, true});
    m_disconnect->setObjectName(QStringLiteral("disconnectButton"));
    buttons->addWidget(m_refresh, 1);
    buttons->addWidget(m_disconnect, 1);
    column->addLayout(buttons);

    m_card = new SettingsGlassCard({body, {16, 16, 16, 16}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
}

// m_l10n keeps the address of `l10n`, which the timer callback and showTraffic use later, so that
// object must outlive this section or the next apply.
void VpnStatusConnectionSection::apply(Config config, const AppLocalizations& l10n)
{
    m_config = std::move(config);
    m_l10n = &l10n;
    const VpnConnectionState state = m_config.state.state;
    m_active = isActive(state);
    m_connecting = VpnStatusDisplayUtils::isConnectingState(state);
    m_colour = VpnStatusDisplayUtils::statusColorForState(state);

    m_badge->apply({vpnStatusIcon(m_active ? "shield" : "shield_outline"), m_colour,
                    colourAt(m_colour, 14), 32, 16});
    m_state->setText(VpnStatusDisplayUtils::getStateDisplayText(state, l10n));
    // Active wins over connecting; for example, a paused state shows the secure-tunnel hint.
    m_hint->setText(m_active       ? l10n.secureTunnelActive()
                    : m_connecting ? l10n.establishingConnection()
                                   : l10n.connectFromHomeScreen());

    // The server block needs an active tunnel and a non-empty country. Otherwise the country text
    // is cleared as well as hidden.
    const bool server = m_active && m_config.country && !m_config.country->isEmpty();
    m_server->setVisible(server);
    m_country->setText(server ? *m_config.country : QString());
    // Fills the timer from the builder's current duration right away, instead of waiting for the
    // next tick.
    m_timer->setText(LocalizedFormat::duration(l10n, m_duration->duration()));

    // When there is no error the banner is only hidden and keeps its old message; errorText
    // reports nothing because it checks visibility first.
    m_error->setVisible(m_config.state.lastError.has_value());
    if (m_config.state.lastError)
        m_error->apply({UserFacingErrors::vpn(l10n, nullptr, m_config.state.lastError),
                        vpnStatusIcon("error"), T::destructiveRed, true});

    const QColor labels = m_active ? T::textSecondary(this) : T::tertiaryText;
    m_download->set(l10n.download(), {}, labels, m_active ? kDownloadColour : T::tertiaryText);
    m_upload->set(l10n.upload(), {}, labels, m_active ? kUploadColour : T::tertiaryText);
    m_noTraffic->setText(l10n.connectToVpnToTrackUsage());
    showTraffic();

    // While syncing, the button shows the syncing label and gets an empty callback slot in place
    // of onRefresh.
    if (m_config.syncing)
        m_refresh->apply({l10n.syncing(), vpnStatusIcon("refresh"), {}, {}, true});
    else
        m_refresh->apply({l10n.refresh(), vpnStatusIcon("refresh"), m_config.onRefresh, {}, true});
    m_disconnect->apply({l10n.disconnect(), UiIcon::power(), m_config.onDisconnect, true});
    m_disconnect->setVisible(m_active);

    const bool highlight = m_active || m_connecting;
    // Starts from the card's current config, so only the highlight and the accent change.
    SettingsGlassCard::Config card = m_card->config();
    card.highlighted = highlight;
    card.accentColor = m_colour;
    m_card->apply(card);
}

// Can run before apply. Visibility is then updated, but the figures stay blank because no
// localization is stored yet.
void VpnStatusConnectionSection::setTraffic(qint64 bytesIn, qint64 bytesOut)
{
    m_bytesIn = bytesIn;
    m_bytesOut = bytesOut;
    showTraffic();
}

void VpnStatusConnectionSection::showTraffic()
{
    const bool shown = showsTraffic();
    m_traffic->setVisible(shown);
    m_noTraffic->setVisible(!shown);
    // Visibility is decided without the localization; only the formatted figures need it.
    if (!m_l10n)
        return;
    m_download->setValue(LocalizedFormat::size(*m_l10n, m_bytesIn));
    m_upload->setValue(LocalizedFormat::size(*m_l10n, m_bytesOut));
}

QString VpnStatusConnectionSection::stateText() const
{
    return m_state->text();
}

QString VpnStatusConnectionSection::hintText() const
{
    return m_hint->text();
}

bool VpnStatusConnectionSection::highlighted() const
{
    return m_card->drawsHighlightBorder();
}

bool VpnStatusConnectionSection::showsTraffic() const
{
    // An active tunnel always shows the row, even at zero bytes. An inactive one shows it only if
    // a count is at least one; for example, disconnected with 0 in and 2048 out still shows both
    // figures.
    return m_active || m_bytesIn >= 1 || m_bytesOut >= 1;
}

bool VpnStatusConnectionSection::showsServer() const
{
    // isHidden reflects only this widget's own flag, so the answer doesn't depend on whether the
    // card itself is on screen.
    return !m_server->isHidden();
}

std::optional<QString> VpnStatusConnectionSection::errorText() const
{
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->config().message;
}

QString VpnStatusConnectionSection::downloadText() const
{
    return m_download->value();
}

QString VpnStatusConnectionSection::uploadText() const
{
    return m_upload->value();
}

QColor VpnStatusConnectionSection::downloadColour() const
{
    return m_download->figureColour();
}

QString VpnStatusConnectionSection::timerText() const
{
    return m_timer->text();
}

SettingsDestructiveButton* VpnStatusConnectionSection::disconnectButton() const
{
    // Null while the tunnel is not active, so callers see no button rather than a hidden one.
    return m_disconnect->isHidden() ? nullptr : m_disconnect;
}

QCoro::Task<void> VpnStatusConnectionSection::showForceDisconnectDialog(
    ConnectSurfaceHost host, std::function<bool()> mounted, UnifiedVpnService& vpn)
{
    // Shows nothing if the host is already unmounted.
    if (!host.isMounted())
        co_return;
    LocalizationHost* localization = host.localization;
    const AppLocalizations& l10n = localization->l10n();
    TapAdapterDialogView::Config config;
    config.name = QString::fromLatin1(forceDisconnectRoute);
    config.title = l10n.disconnect();
    config.body = {vpnStatusDialogText(QStringLiteral("message"), l10n.forceDisconnectConfirm())};
    config.buttons = {{QStringLiteral("cancel"), l10n.cancel()},
                      {QStringLiteral("disconnect"), l10n.disconnect(), false, true}};
    const QString chosen = co_await openVpnStatusDialog(host, new TapAdapterDialogView(config));
    // Cancel, or any answer other than the "disconnect" key, ends here without touching the
    // service.
    if (chosen != QLatin1String("disconnect"))
        co_return;

    // The service records a failed stop and returns normally, so the outcome is read from
    // its state: the tunnel may well still be up.
    co_await vpn.forceDisconnect();
    // The dialog and the stop are awaited, so the screen may be gone by now. Without a snack host
    // nothing is reported.
    if (!mounted() || !host.snacks)
        co_return;
    const VpnStateData after = vpn.currentState();
    // Reads the localization again after the awaits instead of reusing `l10n`, so the snack uses
    // the language current at that point.
    const AppLocalizations& now = localization->l10n();
    if (after.state == VpnConnectionState::disconnected) {
        host.snacks->showText(now.vpnForceDisconnected());
        co_return;
    }
    // Uses the recorded error, falling back to the state's display text. For example, a connected
    // state with no error gives "Force disconnect left the tunnel <state name>: <state text>".
    const QString cause = after.lastError.value_or(vpnConnectionStateText(after.state));
    // The message is wrapped as a VpnConnectionException and passed through ErrorHandler. The
    // converted error supplies the logged message and the code that goes into the generic failure
    // snack.
    const auto converted = ErrorHandler::handleException(
        std::make_exception_ptr(VpnConnectionException(
            QStringLiteral("Force disconnect left the tunnel ") +
                vpnConnectionStateName(after.state) + QStringLiteral(": ") + cause,
            std::nullopt)),
        QStringLiteral("Force Disconnect"));
    AppLogger::error(QStringLiteral("Force disconnect failed"), kCategory, converted->message());
    host.snacks->showText(ErrorCatalog::withGenericCode(now.forceDisconnectFailed(),
                                                        ErrorCatalog::codeFor(*converted)));
}

} // namespace velmo
