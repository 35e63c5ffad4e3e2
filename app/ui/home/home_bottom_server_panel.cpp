/*
 * Builds the home screen's bottom strip: a "last location" card and a "random location" card in
 * one row, with an optional traffic slot above them that shows download and upload totals while
 * connected. The quick_server helpers are pure: connectableFleet filters the store's servers,
 * resolveLastServer and currentOrLastServer choose a reference server, and pickRandomServer
 * narrows candidates step by step before drawing one. HomeBottomServerPanel fills any missing
 * source with an app-wide default and reads the stored last server id before its first apply. It
 * rebuilds the cards on every apply and after each successful connection. A tap stores the chosen
 * id in preferences, then publishes a server-selection request with autoConnect set.
 */
#include "ui/home/home_bottom_server_panel.h"

#include "core/events/app_event_bus.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "core/models/vpn_platform_stage.h"
#include "core/providers/localization_host.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/utils/client_platform.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "platform/preferences_store.h"
#include "ui/premium/premium_cards.h"
#include "ui/premium/premium_layout.h"
#include "ui/settings_kit/kit_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <map>

namespace velmo {

namespace {

using T = PremiumUiTokens;

// The first two are preference keys, with the explicit last id read before the recent list; the
// source strings tell the selection request which card asked.
const QString lastSelectedKey = QStringLiteral("last_selected_server_id");
const QString recentServersKey = QStringLiteral("recent_servers");
const QString sourceLast = QStringLiteral("main_screen_last");
const QString sourceRandom = QStringLiteral("main_screen_random");

// One height serves both each card and the card row, so the cards fill the row exactly; the
// traffic slot's 82 includes its 10 px bottom margin.
constexpr int kCardHeight = 72;
constexpr int kTrafficSlotHeight = 82;

// With duplicate ids, insert_or_assign lets the later fleet entry win.
std::map<QString, VpnServer> indexById(const QList<VpnServer>& fleet)
{
    std::map<QString, VpnServer> byId;
    for (const VpnServer& server : fleet)
        byId.insert_or_assign(server.id, server);
    return byId;
}

// An absent or empty id returns nullopt without a lookup; a hit is returned as a copy of the
// fleet's entry.
std::optional<VpnServer> find(const std::map<QString, VpnServer>& byId,
                              const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return std::nullopt;
    const auto it = byId.find(*id);
    return it == byId.end() ? std::nullopt : std::optional(it->second);
}

std::optional<QString> idOf(const std::optional<Server>& server)
{
    return server ? std::optional(server->id) : std::nullopt;
}

std::optional<QString> idOf(const std::optional<VpnServer>& server)
{
    return server ? std::optional(server->id) : std::nullopt;
}

// Keeps the servers `keep` accepts, unless that leaves none.
QList<VpnServer> narrowed(const QList<VpnServer>& servers,
                          const std::function<bool(const VpnServer&)>& keep)
{
    QList<VpnServer> kept;
    for (const VpnServer& server : servers) {
        if (keep(server))
            kept.append(server);
    }
    // Narrowing never empties a list: if no server passes, the input comes back unchanged, so each
    // filter in pickRandomServer acts as a preference rather than a hard rule.
    return kept.isEmpty() ? servers : kept;
}

// Deleted later: the old widget may be the one whose event is running right now.
void retire(QWidget* widget)
{
    QPointer<QWidget> current(widget);
    settings_kit::replaceView(current, nullptr, nullptr);
}

void trace(const QString& message)
{
    debugTrace(message, QStringLiteral("HomeBottomServerPanel"));
}

} // namespace

QuickServerRandom defaultQuickServerRandom()
{
    // bounded(count) yields a value in [0, count); pickRandomServer calls it only with two or more
    // candidates.
    return [](qsizetype count) {
        return static_cast<qsizetype>(QRandomGenerator::global()->bounded(count));
    };
}

namespace quick_server {

QList<VpnServer> connectableFleet(const QList<VpnServer>& servers)
{
    QList<VpnServer> fleet;
    for (const VpnServer& server : servers) {
        // Drops inactive servers and any id starting with "preview-" or "catalog-".
        if (server.isActive && !server.id.startsWith(QLatin1String("preview-")) &&
            !server.id.startsWith(QLatin1String("catalog-")))
            fleet.append(server);
    }
    return fleet;
}

std::optional<QString> countryKey(const VpnServer& server)
{
    // Prefers the upper-cased code unless it is empty or "XX", then the lower-cased country name;
    // e.g. code " de " gives "DE", while code "XX" with country "Germany" gives "germany".
    const QString code = server.countryCode.value_or(QString()).trimmed().toUpper();
    if (!code.isEmpty() && code != QLatin1String("XX"))
        return code;
    const QString country = server.country.trimmed().toLower();
    if (!country.isEmpty())
        return country;
    return std::nullopt;
}

std::optional<VpnServer> resolveLastServer(const LastServerInputs& in, bool connected)
{
    const auto byId = indexById(in.fleet);
    // While connected, the current server's id wins over the selection; if that id is not in the
    // fleet, the selection itself is returned even though it is not connectable.
    if (connected) {
        const std::optional<QString> id =
            in.currentServer ? idOf(in.currentServer) : idOf(in.selectedServer);
        if (auto server = find(byId, id))
            return server;
        if (in.selectedServer)
            return in.selectedServer;
    }
    // Only a server that was used: the selection or the server the home names (on a first
    // start, the fleet's first server) is no "last" location.
    return find(byId, in.lastServerId);
}

std::optional<VpnServer> currentOrLastServer(const LastServerInputs& in)
{
    // Order: the current server if it is in the fleet; otherwise, with no selection, the stored
    // last id; otherwise the fleet's copy of the selection, or the selection as given.
    const auto byId = indexById(in.fleet);
    if (auto current = find(byId, idOf(in.currentServer)))
        return current;
    if (!in.selectedServer)
        return resolveLastServer(in, false);
    if (auto selected = find(byId, idOf(in.selectedServer)))
        return selected;
    return in.selectedServer;
}

std::optional<VpnServer> pickRandomServer(const QList<VpnServer>& fleet,
                                          const std::optional<QString>& referenceKey,
                                          const std::optional<QString>& referenceId,
                                          const std::function<bool(const QString&)>& failed,
                                          const QuickServerRandom& random)
{
    if (fleet.isEmpty())
        return std::nullopt;
    // A single server is returned even when it is the reference or has failed, since there is
    // nothing else to offer.
    if (fleet.size() == 1)
        return fleet.first();
    QList<VpnServer> candidates = fleet;
    const QString key = referenceKey.value_or(QString()).trimmed();
    // Filters run in order: other country (servers without a key drop out), other id, not
    // session-failed, then health. Each step works only on what the earlier ones left. Example:
    // reference A (DE, healthy), B (FR, unhealthy), C (FR, health unknown); the country and id
    // steps leave B and C, "healthy" matches none so both stay, "not unhealthy" leaves C.
    if (!key.isEmpty()) {
        candidates = narrowed(candidates, [&](const VpnServer& server) {
            const auto own = countryKey(server);
            return own && *own != key;
        });
    }
    const QString id = referenceId.value_or(QString());
    if (!id.isEmpty())
        candidates = narrowed(candidates, [&](const VpnServer& s) { return s.id != id; });
    if (failed)
        candidates = narrowed(candidates, [&](const VpnServer& s) { return !failed(s.id); });
    // The first step prefers servers reported healthy; when none is, the second at least drops
    // those reported unhealthy.
    candidates = narrowed(candidates, [](const VpnServer& s) { return s.healthOk == true; });
    candidates = narrowed(candidates, [](const VpnServer& s) { return s.healthOk != false; });
    const qsizetype index = random(candidates.size());
    // The clamp keeps an injected random source that returns an out-of-range index from indexing
    // outside the list.
    return candidates.at(std::clamp<qsizetype>(index, 0, candidates.size() - 1));
}

} // namespace quick_server

HomeLocationCard::HomeLocationCard(const QString& label, const QString& value,
                                   const std::optional<VpnServer>& server, QWidget* leading,
                                   std::function<void()> onTap, QWidget* parent)
    : PremiumPressable(parent), m_label(new settings_kit::KitText),
      m_value(new settings_kit::KitText)
{
    setFixedHeight(kCardHeight);
    // The accessible name uses the label as given, while the visible label is upper-cased, so
    // label() returns the upper-cased text.
    setAccessibleName(label + QLatin1Char(' ') + value);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // Without a leading widget, the card draws a flag circle for the server (a null pointer when
    // there is none) and keeps it in m_flag; a supplied leading widget is not stored there.
    if (!leading)
        leading = m_flag = PremiumLayout::flagCircle(server ? &*server : nullptr, 36);
    leading->setFixedSize(36, 36);
    // The icon and the texts let the mouse pass through to the card, so presses anywhere on it
    // reach the pressable.
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(leading, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_label->setObjectName(QStringLiteral("cardLabel"));
    m_label->setStyle(TextStyle(T::mainScreenHeroTextSecondary(), 10, 700, 0.9));
    m_label->setMaxLines(1);
    m_label->setText(label.toUpper());
    m_value->setObjectName(QStringLiteral("cardValue"));
    m_value->setStyle(TextStyle(T::mainScreenHeroText(), 14, 700));
    m_value->setMaxLines(1);
    m_value->setText(value);
    for (auto* text : {m_label, m_value}) {
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An ignored horizontal policy lets long one-line text shrink with the card instead of
        // widening the row.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
    // The last card passes an empty function when it already names the connected server.
    setOnTap(std::move(onTap));
}

QString HomeLocationCard::label() const
{
    return m_label->text();
}

QString HomeLocationCard::value() const
{
    return m_value->text();
}

QPainterPath HomeLocationCard::inkShape() const
{
    QPainterPath path;
    // Radius 12 matches the painted tile, so the press ink follows the tile's corners.
    path.addRoundedRect(QRectF(rect()), 12, 12);
    return path;
}

void HomeLocationCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget and sharp.
    T::homeChromeTileDecoration(this, 12).paint(painter,
                                                QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    paintInk(painter);
}

RandomLeadingIcon::RandomLeadingIcon(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("randomLeadingIcon"));
    setFixedSize(36, 36);
}

void RandomLeadingIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    T::mockupSpeedIconWellDecoration(this).paint(painter, well);
    UiIcon(QStringLiteral(":/assets/icons/shuffle.svg")).paint(painter, well, 18, whiteAt(92));
}

HomeBottomServerPanel::HomeBottomServerPanel(HomeBottomServerSources sources,
                                             LocalizationHost& localization,
                                             HomeBottomServerInputs inputs, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_localization(localization),
      m_inputs(std::move(inputs)), m_cards(new QWidget)
{
    setObjectName(QStringLiteral("homeBottomServerPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Each source left unset falls back to the shared default; sources that are already set are
    // kept.
    if (!m_sources.servers)
        m_sources.servers = &ServerListStore::instance();
    if (!m_sources.bus)
        m_sources.bus = &AppEventBus::instance();
    if (!m_sources.preferences)
        m_sources.preferences = [] { return PreferencesStore::shared(); };
    if (!m_sources.random)
        m_sources.random = defaultQuickServerRandom();
    if (!m_sources.isSessionFailed)
        m_sources.isSessionFailed = &CatalogFeedbackApiService::isSessionFailed;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_cards->setAttribute(Qt::WA_TranslucentBackground);
    m_cards->setFixedHeight(kCardHeight);
    auto* row = new QHBoxLayout(m_cards);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    column->addWidget(m_cards);

    // The last id is read before the first apply so the initial cards can already show it.
    loadLastServerId();
    const QPointer<HomeBottomServerPanel> self(this);
    // The bus callback checks a QPointer, so an event after destruction is ignored; the traffic
    // listener captures a raw this and is removed in the destructor instead.
    m_completed = m_sources.bus->subscribeToVpnConnectionCompleted(
        [self](const VpnConnectionCompletedEvent& event) {
            if (self)
                self->onConnectionCompleted(event.success(), event.serverId());
        });
    if (m_sources.provider) {
        m_trafficListener =
            m_sources.provider->sessionTraffic().addListener([this] { updateTrafficValues(); });
    }
    apply(m_inputs);
}

HomeBottomServerPanel::~HomeBottomServerPanel()
{
    if (m_sources.provider)
        m_sources.provider->sessionTraffic().removeListener(m_trafficListener);
}

bool HomeBottomServerPanel::connected() const
{
    // A connecting intent on top of a connected stage counts as not connected, so the cards and
    // traffic act as if disconnected during a switch.
    return m_inputs.stage == VpnStage::connected && !m_inputs.connectingIntent;
}

void HomeBottomServerPanel::apply(HomeBottomServerInputs inputs)
{
    m_inputs = std::move(inputs);
    // Traffic goes first because rebuildTraffic inserts its slot at index 0, above the cards.
    rebuildTraffic();
    rebuildCards();
}

quick_server::LastServerInputs HomeBottomServerPanel::lastInputs() const
{
    // The fleet is read fresh from the store on every call.
    return {quick_server::connectableFleet(m_sources.servers->servers()), m_lastServerId,
            m_inputs.currentServer, m_inputs.selectedServer};
}

void HomeBottomServerPanel::loadLastServerId()
{
    // Any failure is traced and leaves m_lastServerId unchanged; an explicit last id wins, else
    // the first recent entry.
    try {
        const auto preferences = m_sources.preferences();
        const QString last = preferences->getString(lastSelectedKey).value_or(QString());
        if (!last.isEmpty()) {
            m_lastServerId = last;
            return;
        }
        const QStringList recent =
            preferences->getStringList(recentServersKey).value_or(QStringList());
        if (!recent.isEmpty())
            m_lastServerId = recent.first();
    } catch (...) {
        trace(QStringLiteral("Reading the last server failed: ") +
              describeException(std::current_exception()));
    }
}

void HomeBottomServerPanel::rebuildCards()
{
    const AppLocalizations& l10n = m_localization.l10n();
    const auto inputs = lastInputs();
    const bool isConnected = connected();
    const std::optional<VpnServer> last = quick_server::resolveLastServer(inputs, isConnected);

    // Shows a dash with no server, and the server name when the country is empty.
    QString value = QStringLiteral("—");
    if (last)
        value = last->country.isEmpty() ? last->name : last->country;
    std::function<void()> lastTap;
    if (last) {
        const std::optional<QString> currentId =
            m_inputs.currentServer ? idOf(m_inputs.currentServer) : idOf(m_inputs.selectedServer);
        // The card is inert only when it names the server already connected; tapLast resolves
        // again on its own.
        const bool isCurrent = isConnected && currentId && *currentId == last->id;
        if (!isCurrent)
            lastTap = [this] { tapLast(); };
    }

    // Both cards are replaced on every rebuild and the new ones are appended to the row.
    retire(m_lastCard);
    retire(m_randomCard);
    m_lastCard =
        new HomeLocationCard(l10n.lastLocationLabel(), value, last, nullptr, std::move(lastTap));
    m_lastCard->setObjectName(QStringLiteral("lastCard"));
    m_randomCard =
        new HomeLocationCard(l10n.randomLocationLabel(), l10n.randomLocationHint(), std::nullopt,
                             new RandomLeadingIcon, [this] { tapRandom(); });
    m_randomCard->setObjectName(QStringLiteral("randomCard"));
    auto* row = static_cast<QHBoxLayout*>(m_cards->layout());
    row->addWidget(m_lastCard, 1);
    row->addWidget(m_randomCard, 1);
}

void HomeBottomServerPanel::rebuildTraffic()
{
    if (!m_inputs.showTraffic) {
        // Clearing the pointers makes updateTrafficValues return early while traffic is hidden.
        retire(m_trafficSlot);
        m_trafficSlot = nullptr;
        m_download = m_upload = nullptr;
        return;
    }
    // The slot is built once and reused; its stretch at item 0 pushes the tiles row (item 1) to
    // the bottom.
    if (!m_trafficSlot) {
        m_trafficSlot = new QWidget;
        m_trafficSlot->setObjectName(QStringLiteral("trafficSlot"));
        m_trafficSlot->setAttribute(Qt::WA_TranslucentBackground);
        m_trafficSlot->setFixedHeight(kTrafficSlotHeight);
        auto* slot = new QVBoxLayout(m_trafficSlot);
        slot->setContentsMargins(0, 0, 0, 10);
        slot->addStretch(1);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_trafficSlot);
    }
    updateTrafficValues();
}

void HomeBottomServerPanel::updateTrafficValues()
{
    if (!m_trafficSlot)
        return;
    auto* slot = static_cast<QVBoxLayout*>(m_trafficSlot->layout());
    // Item 1 is the previous tiles row, retired before a new one is added.
    if (slot->count() > 1)
        retire(slot->itemAt(1)->widget());
    m_download = m_upload = nullptr;
    // While not connected the slot stays empty but keeps its height.
    if (!connected())
        return;
    const VpnSessionTraffic traffic =
        m_sources.provider ? m_sources.provider->sessionTraffic().value() : VpnSessionTraffic{};
    const AppLocalizations& l10n = m_localization.l10n();
    QWidget* tiles =
        PremiumCards::speedTilesRow(l10n.download(), LocalizedFormat::size(l10n, traffic.bytesIn),
                                    l10n.upload(), LocalizedFormat::size(l10n, traffic.bytesOut));
    tiles->setObjectName(QStringLiteral("trafficTiles"));
    // SpeedTile has no meta-object of its own: the row's children are checked one by one.
    QList<SpeedTile*> found;
    for (QWidget* child : tiles->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* tile = dynamic_cast<SpeedTile*>(child))
            found.append(tile);
    }
    // Tiles are kept only when exactly two are found, the first being download and the second
    // upload, in the order speedTilesRow received them; otherwise both stay null.
    if (found.size() == 2) {
        m_download = found.at(0);
        m_upload = found.at(1);
    }
    slot->addWidget(tiles);
}

void HomeBottomServerPanel::tapLast()
{
    auto inputs = lastInputs();
    // Resolving as not connected means the tap always targets the stored last id, even when the
    // card's text came from the connected branch.
    const std::optional<VpnServer> last = quick_server::resolveLastServer(inputs, false);
    if (last)
        selectAndConnect(*last, sourceLast);
}

void HomeBottomServerPanel::tapRandom()
{
    const auto inputs = lastInputs();
    // The pick avoids the reference's country and id, so a tap moves away from where the user is
    // or was.
    const std::optional<VpnServer> reference = quick_server::currentOrLastServer(inputs);
    const std::optional<QString> key =
        reference ? quick_server::countryKey(*reference) : std::nullopt;
    const std::optional<QString> id = reference ? std::optional(reference->id) : std::nullopt;
    const std::optional<VpnServer> picked = quick_server::pickRandomServer(
        inputs.fleet, key, id, m_sources.isSessionFailed, m_sources.random);
    if (picked)
        selectAndConnect(*picked, sourceRandom);
}

void HomeBottomServerPanel::selectAndConnect(const VpnServer& server, const QString& source)
{
    // With the server list disabled, taps do nothing.
    if (m_sources.provider && m_sources.provider->serverListDisabled())
        return;
    try {
        // If storing the choice fails, no selection request is published.
        persistLastSelection(server.id);
    } catch (...) {
        trace(QStringLiteral("Remembering the server failed: ") +
              describeException(std::current_exception()));
        return;
    }
    QVariantMap metadata;
    metadata.insert(QStringLiteral("platform"), QString::fromLatin1(kClientPlatform));
    metadata.insert(QStringLiteral("serverId"), server.id);
    metadata.insert(QStringLiteral("autoConnect"), true);
    m_sources.bus->publish(ServerSelectionRequestEvent(source, metadata));
}

void HomeBottomServerPanel::persistLastSelection(const QString& serverId)
{
    // m_lastServerId changes only after the preference write returns without throwing.
    ServerManager::rememberSelectedServer(*m_sources.preferences(), serverId, maxRecentServers);
    m_lastServerId = serverId;
}

void HomeBottomServerPanel::onConnectionCompleted(bool success,
                                                  const std::optional<QString>& serverId)
{
    // The id is trimmed; failed connections and missing ids change nothing, and a stored id
    // triggers a card rebuild so the last card shows it.
    const QString id = serverId.value_or(QString()).trimmed();
    if (!success || id.isEmpty())
        return;
    try {
        persistLastSelection(id);
    } catch (...) {
        trace(QStringLiteral("Remembering the connected server failed: ") +
              describeException(std::current_exception()));
        return;
    }
    rebuildCards();
}

} // namespace velmo
