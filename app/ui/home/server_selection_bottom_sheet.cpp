/*
 * Shows the server-picker sheet: a header with the available-count and active-server badges, a
 * search field, All/Favourites tabs and a scrollable body of server cards and country sections.
 * The server list can come from the constructor arguments, a list stream, a cached list, a fetch
 * or app events. Each source goes through sheetList and a fresh ServerPickerSearchIndex before
 * rebuild or rebuildBody runs. Timers, listeners, taps and events all end in rebuildHeader and/or
 * rebuildBody. The body pass reuses widgets by key through m_retained (begin, take or fresh,
 * finish), so rows survive keystrokes and state changes without being rebuilt from scratch.
 */
#include "ui/home/server_selection_bottom_sheet.h"

#include "core/error_handling/error_catalog.h"
#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/managers/unified_lock_service.h"
#include "core/preview/preview_vpn_servers.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "ui/frame/clickable_widget.h"
#include "ui/home/server_picker_tile.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/pull_to_refresh.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

namespace velmo {

namespace {

using C = ServerPickerController;
using P = PremiumServerPicker;

// Fixed height of a grid card. It is set only when a non-recommended card is first created, never
// when a kept card is re-applied.
constexpr int tileHeight = 118;
// Lock-service operation name checked to tell whether a server load is under way; pull-to-refresh
// does nothing while it is active.
const QString kLoadServers = QStringLiteral("load_servers");
const QString kLogCategory = QStringLiteral("ui.bottom_sheet");

// Merges the preview catalogue servers in, then puts available servers first. Every list the sheet
// shows passes through here, so the index, the header count and the body all see the same order.
QList<VpnServer> sheetList(const QList<VpnServer>& servers)
{
    return C::orderAvailableFirst(withPreviewCatalogServers(servers));
}

// The favourites among `rows`, in favourite order, each once; a repeated id shows its last row.
QList<qsizetype> favouriteRows(const PickerFavoriteIds& favourites,
                               const ServerPickerSearchIndex& index, const QList<qsizetype>& rows)
{
    // Maps id to row. A later row with the same id overwrites the earlier one, so with rows [3, 7]
    // both id "a" and favourites ["a", "b"], the result is [7]; "b" has no row and is skipped.
    QHash<QString, qsizetype> byId;
    byId.reserve(rows.size());
    for (const qsizetype row : rows)
        byId.insert(index.at(row).id, row);
    QList<qsizetype> result;
    // Guards against an id repeated in favourites.ordered adding the same row twice.
    QSet<QString> seen;
    for (const QString& id : favourites.ordered) {
        const auto found = byId.constFind(id);
        if (found != byId.cend() && !seen.contains(id)) {
            seen.insert(id);
            result.append(*found);
        }
    }
    return result;
}

// States with no connection change in flight; tileFlagsFor reads switch and mask targets only
// outside these.
bool isSettled(VpnConnectionState state)
{
    return state == VpnConnectionState::connected || state == VpnConnectionState::paused ||
           state == VpnConnectionState::disconnecting || state == VpnConnectionState::disconnected;
}

// A single-line amber label made tappable; used for the "clear search" action under an empty
// result.
QWidget* textButton(const QString& text, std::function<void()> onTap)
{
    auto* label = new settings_kit::KitText;
    label->setStyle(TextStyle(PremiumUiTokens::amber, 14, 600));
    label->setText(text);
    label->setMaxLines(1);
    return new ClickableWidget(label, std::move(onTap));
}

// The spinner row shown at the top of the list while a pull refreshes.
QWidget* refreshRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addStretch(1);
    layout->addWidget(new PickerRowSpinner);
    layout->addStretch(1);
    return row;
}

// Runs a list fetch detached from the sheet. The owner is re-checked after the await because the
// sheet may have been destroyed meanwhile. An empty list is dropped so it never wipes servers
// already shown, and any exception is swallowed. `finally` still runs on an empty list or a
// failure, as long as the owner is alive.
QCoro::Task<void> fetchListTask(QPointer<QObject> owner,
                                std::function<QCoro::Task<QList<VpnServer>>()> fetch,
                                std::function<void(QList<VpnServer>)> done,
                                std::function<void()> finally)
{
    try {
        auto list = co_await fetch();
        if (owner && !list.isEmpty())
            done(list);
    } catch (...) {
    }
    if (owner && finally)
        finally();
}

} // namespace

ServerSelectionBottomSheet::ServerSelectionBottomSheet(ServerPickerSheetArgs args,
                                                       ServerPickerSources sources,
                                                       ServerSelectionSheetTimings timings,
                                                       QWidget* parent)
    : QWidget(parent), m_args(std::move(args)), m_sources(std::move(sources)), m_timings(timings)
{
    // Qt's styled background is turned off; paintEvent draws the sheet's own surface instead.
    setAttribute(Qt::WA_StyledBackground, false);
    // Every outside callback is wrapped in ifAlive, so one arriving after the sheet is gone does
    // nothing.
    m_events =
        m_sources.bus->subscribe(ifAlive(this, [this](const AppEvent& event) { onEvent(event); }));
    // The list is ordered before the index is built, because the index positions refer to
    // m_servers.
    m_servers = sheetList(m_args.servers);
    m_index = ServerPickerSearchIndex(m_servers);
    m_loading = m_args.isLoading;
    m_vpnState = m_args.vpnState;
    m_tab = m_args.openFavorites ? favoritesTab : allServicesTab;
    if (m_sources.serverListStream)
        m_listStream =
            m_sources.serverListStream->listen(ifAlive(this, [this](const QList<VpnServer>& list) {
                // Empty stream emissions are ignored. A real list is applied on the next
                // event-loop turn with this sheet as the timer's context, so Qt drops it if the
                // sheet is destroyed first.
                if (!list.isEmpty())
                    QTimer::singleShot(0, this, [this, list] { updateServerList(list); });
            }));
    if (m_sources.vpnChanges)
        m_vpnListener = m_sources.vpnChanges->addListener(ifAlive(this, [this] { rebuild(); }));
    // m_sources.state is dereferenced with no null check, here and throughout, so it must be set.
    // The destructor removes this listener and the VPN one.
    m_stateListener = m_sources.state->addListener(ifAlive(this, [this] { rebuild(); }));

    // Each keystroke restarts the debounce, and only its expiry reads the editor text and
    // rebuilds, so fast typing causes one body pass.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_timings.searchDebounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        m_query = m_search->editor()->text();
        rebuildBody();
    });
    // Started by a pull. While it runs, the refresh spinner row is shown and PullToRefresh refuses
    // new pulls. On expiry it clears loading (which rebuilds) or rebuilds just to drop the spinner
    // row.
    m_refreshHold.setSingleShot(true);
    m_refreshHold.setInterval(m_timings.refreshHold);
    connect(&m_refreshHold, &QTimer::timeout, this, [this] {
        if (m_loading)
            setLoading(false);
        else
            rebuildBody();
    });

    // Fixed column order: drag handle, header slot, search, tabs, then the body slot, which takes
    // all spare height.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(12);
    column->addWidget(P::serverPickerDragHandle(), 0, Qt::AlignHCenter);
    // The header lives in its own layout so rebuildHeader can swap header widgets without
    // disturbing the search field and tabs below.
    m_headerSlot = new QVBoxLayout;
    column->addLayout(m_headerSlot);
    LocalizationHost& localization = *m_sources.localization;
    m_search = MockupPremiumComponents::searchField([this](const QString&) { m_debounce.start(); },
                                                    localization);
    column->addWidget(m_search);
    m_tabs = MockupPremiumComponents::segmentedTabs([this](int tab) { selectTab(tab); }, m_tab,
                                                    localization);
    column->addWidget(m_tabs);
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodySlot, 1);
    // The list column sits inside a clear scroll area. Its 16 px bottom margin keeps the last card
    // off the sheet's edge.
    auto* content = new QWidget;
    m_listColumn = new QVBoxLayout(content);
    m_listColumn->setContentsMargins(0, 0, 0, 16);
    m_listColumn->setSpacing(10);
    m_scroll = clearScrollArea(content);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    // Owned by nothing stored in the sheet; the first lambda is the gate that blocks a new pull
    // while the refresh hold runs.
    new PullToRefresh(
        *m_scroll, pullDistance, [this] { return !m_refreshHold.isActive(); },
        [this] { pullToRefresh(); });
    m_bodySlot->addWidget(m_scroll);

    bindLocalization(*this, localization);

    // Rebuilds only when the loaded ids differ from those already held. The favourites are marked
    // loaded either way.
    if (m_sources.favorites)
        startFavoritesLoad(this, *m_sources.favorites, [this](const QStringList& ids) {
            // An unchanged list needs no second build of a long fleet.
            const bool changed = ids != m_favorites.ordered;
            m_favorites = {ids, true};
            if (changed)
                rebuildBody();
        });
    // Deferred one event-loop turn so construction finishes before any list is applied or fetched.
    QTimer::singleShot(0, this, [this] { hydrateServersIfNeeded(); });
    // Focus is set after focusDelay, not at once, and only when the caller asked for search focus.
    if (m_args.focusSearch)
        QTimer::singleShot(m_timings.focusDelay, this, [this] { m_search->editor()->setFocus(); });
}

// Removes the two listeners added in the constructor; the VPN one only if that source was given.
ServerSelectionBottomSheet::~ServerSelectionBottomSheet()
{
    if (m_sources.vpnChanges)
        m_sources.vpnChanges->removeListener(m_vpnListener);
    m_sources.state->removeListener(m_stateListener);
}

// The factory keeps its own copy of the sources and timings; each call builds a new sheet from a
// copy of them.
ServerPickerSheetFactory ServerSelectionBottomSheet::factory(ServerPickerSources sources,
                                                             ServerSelectionSheetTimings timings)
{
    return [sources = std::move(sources), timings](ServerPickerSheetArgs args) -> QWidget* {
        return new ServerSelectionBottomSheet(std::move(args), sources, timings);
    };
}

// True when the sheet set loading itself, when the caller opened it loading, or when the shared
// load_servers lock is active.
bool ServerSelectionBottomSheet::isLoadingServersNow() const
{
    return m_loading || m_args.isLoading ||
           (m_sources.locks && m_sources.locks->isOperationActive(kLoadServers));
}

// Marks the fleet changed so the next body pass discards retained rows instead of keeping hidden
// ones. It rebuilds both halves because the header's count and active badges depend on the list.
void ServerSelectionBottomSheet::updateServerList(const QList<VpnServer>& servers)
{
    m_servers = sheetList(servers);
    m_index = ServerPickerSearchIndex(m_servers);
    m_fleetChanged = true;
    rebuild();
}

void ServerSelectionBottomSheet::setLoading(bool loading)
{
    m_loading = loading;
    rebuildBody();
}

// Also updates the tab control, so a programmatic switch keeps the control in step with m_tab.
void ServerSelectionBottomSheet::selectTab(int tab)
{
    m_tab = tab;
    m_tabs->setSelectedIndex(tab);
    rebuildBody();
}

// Stops the debounce before and after clearing, since clearing the editor can fire the text
// callback and restart it. The query is then cleared directly and the body rebuilt at once.
void ServerSelectionBottomSheet::clearSearch()
{
    m_debounce.stop();
    m_search->editor()->clear();
    m_debounce.stop();
    m_query.clear();
    rebuildBody();
}

void ServerSelectionBottomSheet::retranslate(const AppLocalizations&)
{
    rebuild();
}

void ServerSelectionBottomSheet::rebuild()
{
    rebuildHeader();
    rebuildBody();
}

// Prefers the VPN's connected server id; a throwing lookup counts as none. With no id it falls
// back to the server the sheet was opened with. The badge is then resolved against the current
// list and whether the session is active.
std::optional<ActiveServerBadgeInfo> ServerSelectionBottomSheet::activeServerBadgeInfo() const
{
    std::optional<QString> active;
    try {
        active = m_sources.vpn->connectedServerId();
    } catch (...) {
        active.reset();
    }
    if (!active && m_args.selectedServer)
        active = m_args.selectedServer->id;
    return C::resolveActiveServerBadge(active, m_servers, C::isVpnSessionActive(m_vpnState));
}

void ServerSelectionBottomSheet::rebuildHeader()
{
    const AppLocalizations& text = l10n();
    QList<QWidget*> actions;
    m_disconnect = nullptr;
    // The disconnect action is offered only when the stored state string is exactly "connected".
    if (m_vpnState == QStringLiteral("connected")) {
        m_disconnect = P::serverPickerIconButton(UiIcon::power(),
                                                 ifAlive(this,
                                                         [this] {
                                                             // The callback is copied out before closeSheet, so
                                                             // it is not read from the sheet after the sheet has
                                                             // been closed.
                                                             auto onDisconnect =
                                                                 m_args.onDisconnect;
                                                             closeSheet();
                                                             if (onDisconnect)
                                                                 onDisconnect();
                                                         }),
                                                 text.disconnect());
        m_disconnect->setAccessibleName(text.disconnect());
        actions << m_disconnect;
    }
    actions << P::serverPickerCloseButton(ifAlive(this, [this] { closeSheet(); }),
                                          *m_sources.localization);
    // A new header is built on every call rather than updated, so the count, badges and actions
    // always reflect current state.
    auto* header = new ServerPickerHeader({.title = text.chooseLocation(),
                                           .titlePixelSize = 24,
                                           .titleWeight = 700,
                                           .availableCount = C::countAvailableServers(m_servers),
                                           .badge = activeServerBadgeInfo(),
                                           .badgeTopSpacing = 8,
                                           .actions = actions},
                                          text);
    // The old header is hidden at once and deleted later, so old and new never show together
    // during the remaining event-loop turn.
    if (m_header) {
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header;
    m_headerSlot->addWidget(header);
}

void ServerSelectionBottomSheet::rebuildBody()
{
    // Pointers into the previous pass are dropped first; the widgets they named are either
    // retained again below or left to m_retained.
    m_refreshRow = nullptr;
    m_clearSearch = nullptr;
    m_retry = nullptr;
    m_recommended = nullptr;
    m_tiles.clear();
    m_sections.clear();
    m_emptyText.clear();
    // The message body is not retained: it is hidden and deleted each pass, and recreated if the
    // list is still empty.
    if (m_message) {
        m_message->hide();
        m_message->deleteLater();
        m_message = nullptr;
    }
    QList<QWidget*> items;
    // Showing a kept row lays out the whole visible column at once; held off, the column is
    // laid out once for the pass. Nothing in the pass deletes or moves the column's children
    // at once (they go through deferred deletes), so the column's records stay whole.
    m_listColumn->setEnabled(false);
    const auto layOutOnce = qScopeGuard([this] { m_listColumn->setEnabled(true); });
    // Opens a retained pass. Widgets taken during it are kept or reused, and the others are
    // handled by finish below.
    m_retained.begin();
    // With no servers, a loading or retry message replaces the scroll area entirely.
    if (m_servers.isEmpty()) {
        m_message = buildMessageBody();
        m_bodySlot->addWidget(m_message);
        m_scroll->hide();
    } else {
        // The spinner row stays at the top for as long as the refresh hold runs, whatever the
        // loading flag says.
        if (m_refreshHold.isActive()) {
            m_refreshRow = m_retained.take<QWidget>(
                QStringLiteral("refresh"), [] { return refreshRow(); },
                [](QWidget*) { return true; });
            items << m_refreshRow;
        }
        buildServerList(items);
        m_scroll->show();
    }
    // Rows a search left out wait hidden for the next keystroke; a new fleet makes them anew.
    m_retained.finish(!std::exchange(m_fleetChanged, false));
    // Puts the pass's widgets into the column in this order.
    placeInOrder(m_listColumn, items);
    // Extra space follows the recommended card only when it is the last item, that is, when no
    // country sections follow it.
    if (m_recommended && items.last() == m_recommended)
        m_listColumn->addSpacing(8);
    m_listColumn->addStretch(1);
}

// Builds the loading body (spinner and text) while any load is active, and otherwise the "no
// servers" body with a retry button. Both set m_emptyText.
QWidget* ServerSelectionBottomSheet::buildMessageBody()
{
    const AppLocalizations& text = l10n();
    if (isLoadingServersNow()) {
        m_emptyText = text.loadingServers();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->addStretch(1);
        column->addWidget(new PickerRowSpinner, 0, Qt::AlignHCenter);
        auto* label = new settings_kit::KitText;
        label->setStyle(TextStyle(PremiumUiTokens::textSecondary(this), 15, 500));
        label->setAlign(settings_kit::KitText::Align::centre);
        label->setText(m_emptyText);
        column->addWidget(label);
        column->addStretch(1);
        return body;
    }
    m_emptyText = text.noServersAvailable();
    m_retry = new SettingsPrimaryButton(
        {.label = text.retry(),
         .onPressed = ifAlive(this, [this] {
             // Loading is set before the rebuild, so the retry at once turns into the loading
             // body. The loader callback handed to onRefresh later switches it off.
             m_loading = true;
             if (m_args.onRefresh) {
                 auto updater = ifAlive(this, [this](QList<VpnServer> l) { updateServerList(l); });
                 auto loader = ifAlive(this, [this](bool on) { setLoading(on); });
                 startDetached(m_args.onRefresh(updater, loader), QStringLiteral("picker retry"));
             }
             rebuildBody();
         })});
    return pickerMessageBody(UiIcon::cloudOff(), m_emptyText, m_retry, 24);
}

QWidget* ServerSelectionBottomSheet::sectionLabel(const QString& text)
{
    // Keyed by its text, so a change of language brings a new one.
    return m_retained.take<QWidget>(
        QStringLiteral("label:") + text,
        [this, text] { return P::serverPickerSectionLabel(this, text); },
        [](QWidget*) { return true; });
}

void ServerSelectionBottomSheet::buildServerList(QList<QWidget*>& items)
{
    const AppLocalizations& text = l10n();
    // Positions in the fleet: a keystroke copies no server.
    const QList<qsizetype> filtered = m_index.matching(m_query);
    // The Favourites tab filters the search hits down to favourites in favourite order; the All
    // tab keeps the index order of the hits.
    const QList<qsizetype> rows =
        m_tab == favoritesTab ? favouriteRows(m_favorites, m_index, filtered) : filtered;
    // "empty" uses fresh rather than take, so the empty body is rebuilt each pass with the current
    // texts and clear-search button.
    if (rows.isEmpty()) {
        items << m_retained.fresh<QWidget>(QStringLiteral("empty"),
                                           [this] { return buildEmptyTabBody(); });
        return;
    }
    if (m_tab == favoritesTab) {
        items << sectionLabel(text.favorites());
        // One retained grid holder; fillGrid reuses its layout and re-places the cards on every
        // pass.
        QWidget* grid = m_retained.take<QWidget>(
            QStringLiteral("favourites grid"), [] { return new QWidget; },
            [](QWidget*) { return true; });
        fillGrid(grid, m_index, rows, 12, QMargins());
        items << grid;
        return;
    }
    // The recommended card is the selected server when it is among the hits, otherwise the first
    // hit. For example, hits [2, 5, 9] with the selected server at 9 give 9.
    qsizetype recommended = rows.first();
    if (m_args.selectedServer)
        for (const qsizetype row : rows)
            if (m_index.at(row).id == m_args.selectedServer->id) {
                recommended = row;
                break;
            }
    items << sectionLabel(text.recommendedServer());
    m_recommended = tile(m_index.at(recommended), true);
    items << m_recommended;
    // Grouped around the recommended server rather than from a copy of the list without it.
    const auto groups = m_index.groups(rows, m_index.at(recommended).id);
    if (groups.isEmpty())
        return;
    items << sectionLabel(text.allServices());
    // The open country comes from the remembered key, the group count, the first group and the
    // query; it is resolved again on every pass.
    const auto open = C::resolveExpandedCountryKey(m_expandedKey, groups.size(), groups.first().key,
                                                   groups.first().rows.size(), m_query);
    for (const ServerPickerSearchIndex::Group& group : groups)
        items << countrySection(group, open == group.key);
}

// On Favourites, "no match" text appears only when favourites exist and a search is active; with
// no favourites the "none yet" text shows even while searching. A clear-search button is added
// whenever a query is set.
QWidget* ServerSelectionBottomSheet::buildEmptyTabBody()
{
    const AppLocalizations& text = l10n();
    const bool searching = !m_query.isEmpty();
    UiIcon icon = UiIcon::search();
    if (m_tab == favoritesTab) {
        icon = UiIcon::heartOutline();
        m_emptyText = !m_favorites.ordered.isEmpty() && searching ? text.noFavoritesMatchSearch()
                                                                  : text.noFavoriteServersYet();
    } else {
        m_emptyText = searching ? text.noServersMatchSearch() : text.noServersAvailable();
    }
    if (searching)
        m_clearSearch = textButton(text.clearSearch(), ifAlive(this, [this] { clearSearch(); }));
    // The gap is 12% of the window height, or of the sheet when it has no window: an 800 px window
    // gives int(96.0) = 96.
    const int gap = int(0.12 * (window() ? window()->height() : height()));
    return pickerMessageBody(icon, m_emptyText, m_clearSearch, gap);
}

void ServerSelectionBottomSheet::fillGrid(QWidget* holder, const ServerPickerSearchIndex& index,
                                          const QList<qsizetype>& rows, int spacing,
                                          QMargins margins)
{
    // The grid is created only the first time. Spacing, margins and the two equal column stretches
    // are set then, so later calls with other values do not change them.
    auto* layout = dynamic_cast<QGridLayout*>(holder->layout());
    if (!layout) {
        layout = new QGridLayout(holder);
        layout->setContentsMargins(margins);
        layout->setSpacing(spacing);
        layout->setColumnStretch(0, 1);
        layout->setColumnStretch(1, 1);
    }
    QList<QWidget*> tiles;
    tiles.reserve(rows.size());
    for (const qsizetype row : rows)
        tiles << tile(index.at(row), false);
    // Lays the cards out two per row.
    placeInGrid(layout, tiles, 2);
}

ServerCard* ServerSelectionBottomSheet::tile(const VpnServer& server, bool recommended)
{
    const TileFlags flags = tileFlagsFor(server);
    // A card that may not be tapped gets no onTap at all, and cardConfig also drops the tap for a
    // dimmed card.
    const bool enabled = isEnabledForTaps(server);
    const ServerPickerTile::CardFlags cardFlags{flags.isConnected, flags.isConnecting,
                                                flags.isDisabled, m_favorites.contains(server.id)};
    auto onFavorite = ifAlive(this, [this, server] { toggleFavorite(server); });
    std::function<void()> onTap;
    if (enabled)
        onTap = ifAlive(this, [this, server] { handleServerTap(server, true); });
    const ServerCard::Config config = ServerPickerTile::cardConfig(
        recommended ? ServerCard::Kind::recommended : ServerCard::Kind::gridTile, cardFlags,
        onFavorite, onTap, server, m_sources.flags);
    // Retained under a key that separates recommended from grid cards, so the same server can have
    // both at once. Whether a kept card is reused depends on what its apply returns.
    ServerCard* card = m_retained.take<ServerCard>(
        (recommended ? QStringLiteral("recommended:") : QStringLiteral("tile:")) + server.id,
        [&config, recommended] {
            auto* made = new ServerCard(config);
            if (!recommended)
                made->setFixedHeight(tileHeight);
            return made;
        },
        [&config](ServerCard* kept) { return kept->apply(config); });
    m_tiles << card;
    return card;
}

PickerCountrySection*
ServerSelectionBottomSheet::countrySection(const ServerPickerSearchIndex::Group& group,
                                           bool expanded)
{
    // A section is marked when any of its servers is the one the sheet was opened with.
    const bool marked = m_args.selectedServer &&
                        std::any_of(group.rows.begin(), group.rows.end(), [&](qsizetype row) {
                            return m_index.at(row).id == m_args.selectedServer->id;
                        });
    const QString key = group.key;
    const int count = int(group.rows.size());
    const VpnServer& primary = m_index.at(group.rows.first());
    // The section's key, size and first server are captured by value for its tap.
    auto onTap = ifAlive(this, [this, key, count, primary] { onSection(key, count, primary); });
    PickerCountrySection::Fill fill;
    // Only sections with more than one server get a body filler; a single-server section acts as a
    // plain row.
    if (count > 1) {
        // The fleet as it is now, shared rather than copied, with this section's positions.
        fill = [this, index = m_index, rows = group.rows](QWidget* body) {
            fillGrid(body, index, rows, 10, QMargins(10, 0, 10, 10));
        };
    }
    const PickerCountrySection::Look look{key,      group.label,           count,  primary,
                                          expanded, expanded && count > 1, marked, onTap,
                                          fill,     m_sources.flags};
    // A kept section is always reused: apply refreshes its look and the keep check returns true.
    auto* section = m_retained.take<PickerCountrySection>(
        QStringLiteral("section:") + key, [&look] { return PickerCountrySection::forGroup(look); },
        [&look](PickerCountrySection* kept) {
            kept->apply(look);
            return true;
        });
    m_sections << section;
    return section;
}

void ServerSelectionBottomSheet::onSection(const QString& key, int serverCount,
                                           const VpnServer& primary)
{
    // A one-server section selects that server (when tappable) instead of expanding.
    if (serverCount <= 1) {
        if (isEnabledForTaps(primary))
            handleServerTap(primary, true);
        return;
    }
    // Toggling may close the open section or open another; the result becomes the key the next
    // pass opens.
    m_expandedKey = toggleCountrySection(m_expandedKey, key, m_sections, m_scroll, this);
}

ServerSelectionBottomSheet::TileFlags
ServerSelectionBottomSheet::tileFlagsFor(const VpnServer& server) const
{
    // Works out, for one card, whether it is connected, connecting, current or disabled. Example:
    // state connected with connectedId "de1". For card "de1": isConnected is true, there is no
    // target so isConnecting stays false, current is "de1", so isCurrent is true.
    const VpnConnectionState state = m_sources.vpn->connectionState();
    const std::optional<QString> connectedId = m_sources.vpn->connectedServerId();
    std::optional<QString> switchTarget;
    std::optional<QString> maskTarget;
    // Switch and mask targets matter only while a change is in flight. The store's UI target wins
    // over its event target.
    if (!isSettled(state)) {
        switchTarget = m_sources.switchStore->uiTargetId();
        if (!switchTarget)
            switchTarget = m_sources.switchStore->eventTargetId();
        if (m_sources.state->switchingMaskActive())
            maskTarget = m_sources.state->switchingTargetServerId();
    }
    // The "current" server falls back from the switch target to the connected id to the server the
    // sheet was opened with.
    std::optional<QString> current = switchTarget;
    if (!current)
        current = connectedId;
    if (!current && m_args.selectedServer)
        current = m_args.selectedServer->id;
    const bool sessionUp =
        state == VpnConnectionState::connected || state == VpnConnectionState::paused;

    TileFlags flags;
    flags.isConnected = sessionUp && connectedId == server.id;
    // A switch in flight marks its target as connecting, and the mask target takes precedence over
    // the switch target. Otherwise a connecting-type state, or any unsettled state with a
    // connecting intent, marks the current server.
    if (maskTarget || switchTarget) {
        flags.isConnecting = (maskTarget ? maskTarget : switchTarget) == server.id;
    } else if (state == VpnConnectionState::connecting || state == VpnConnectionState::preparing ||
               state == VpnConnectionState::waitingConnection ||
               state == VpnConnectionState::authenticating ||
               (!isSettled(state) && m_sources.state->getIsConnectingIntent())) {
        flags.isConnecting = current == server.id;
    }
    flags.isCurrent = (flags.isConnected || flags.isConnecting) && current == server.id;
    // isTileDisabled combines current, session and list-disabled state with the server itself.
    flags.isDisabled = C::isTileDisabled(flags.isCurrent, sessionUp, server,
                                         m_sources.state->serverListDisabled());
    return flags;
}

// Taps are refused while the list is disabled, the server is inactive, or the VPN is connecting or
// disconnecting.
bool ServerSelectionBottomSheet::isEnabledForTaps(const VpnServer& server) const
{
    return !m_sources.state->serverListDisabled() && server.isActive &&
           !m_sources.vpn->isConnecting() && !m_sources.vpn->isDisconnecting();
}

void ServerSelectionBottomSheet::handleServerTap(const VpnServer& server, bool enabled)
{
    if (!server.isActive || !enabled)
        return;
    // When fully disconnected, leftover connection-category locks are released before a new
    // choice; a failure there is ignored.
    if (m_sources.vpn->connectionState() == VpnConnectionState::disconnected && m_sources.locks) {
        try {
            m_sources.locks->releaseCategoryLocks(OperationCategory::connection);
        } catch (...) {
        }
    }
    // The callback is copied before closing, as with disconnect, and receives its own copy of the
    // server.
    auto onSelected = m_args.onServerSelected;
    closeSheet();
    if (onSelected)
        onSelected(server);
}

void ServerSelectionBottomSheet::toggleFavorite(const VpnServer& server)
{
    if (!m_sources.favorites)
        return;
    const QString id = server.id;
    const bool was = m_favorites.contains(id);
    // The local favourites, the snack and the rebuild happen only in the completion callback, with
    // the state the toggle reports.
    startFavoriteToggle(this, *m_sources.favorites, id, was, [this, id](bool nowFavorite) {
        m_favorites.applyToggle(id, nowFavorite);
        showSnack(nowFavorite ? l10n().addedToFavorites() : l10n().removedFromFavorites(),
                  std::chrono::seconds(2));
        rebuildBody();
    });
}

void ServerSelectionBottomSheet::showSnack(const QString& text,
                                           std::optional<std::chrono::milliseconds> duration)
{
    // Does nothing when no snack host is current.
    if (SnackHost* host = SnackHost::current())
        host->showText(text, duration);
}

void ServerSelectionBottomSheet::closeSheet()
{
    OverlayHost::closeHolding(this);
}

void ServerSelectionBottomSheet::pullToRefresh()
{
    // A load already under way blocks a new pull.
    if (m_sources.locks && m_sources.locks->isOperationActive(kLoadServers))
        return;
    try {
        // Loading and the hold are set before the refresh starts, so the rebuild below shows the
        // spinner row.
        m_loading = true;
        m_refreshHold.start();
        if (m_args.onRefresh) {
            auto updater = ifAlive(this, [this](QList<VpnServer> list) { updateServerList(list); });
            auto loader = ifAlive(this, [this](bool on) { setLoading(on); });
            // On a refresh failure, stops the hold, clears loading and shows an error snack with
            // the generic code.
            auto failed = ifAlive(this, [this] {
                m_refreshHold.stop();
                setLoading(false);
                if (SnackHost* host = SnackHost::current())
                    host->showSnackBar(
                        {.message = ErrorCatalog::withGenericCode(l10n().failedToRefreshServers(),
                                                                  QStringLiteral("#006")),
                         .error = true});
            });
            // Wraps the refresh task so an exception ends in the failure callback rather than
            // escaping the detached task.
            auto run = [](QCoro::Task<void> refresh,
                          std::function<void()> onFailure) -> QCoro::Task<void> {
                try {
                    co_await std::move(refresh);
                } catch (...) {
                    onFailure();
                }
            };
            startDetached(run(m_args.onRefresh(updater, loader), failed),
                          QStringLiteral("picker pull to refresh"));
        }
        rebuildBody();
    } catch (...) {
        m_refreshHold.stop();
        setLoading(false);
    }
}

void ServerSelectionBottomSheet::paintEvent(QPaintEvent*)
{
    // The sheet is its own surface: what lies under it on the page must not show through.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PremiumServerPicker::paintSheetBackground(painter, QRectF(rect()), this);
}

// Fills an empty sheet in this order: the caller's list, then the cache, then a fetch; the first
// non-empty source wins.
void ServerSelectionBottomSheet::hydrateServersIfNeeded()
{
    if (!m_servers.isEmpty())
        return;
    if (!m_args.servers.isEmpty()) {
        updateServerList(m_args.servers);
        return;
    }
    if (m_sources.cachedServerList) {
        const QList<VpnServer> cached = m_sources.cachedServerList();
        if (!cached.isEmpty()) {
            updateServerList(cached);
            return;
        }
    }
    if (!m_sources.fetchServerList)
        return;
    // Remembers whether a load was already active, so the fetch clears only the loading state it
    // turned on itself.
    const bool wasLoading = isLoadingServersNow();
    if (!wasLoading)
        setLoading(true);
    startDetached(fetchListTask(
                      this, m_sources.fetchServerList,
                      [this](QList<VpnServer> list) { updateServerList(list); },
                      [this, wasLoading] {
                          if (!wasLoading)
                              setLoading(false);
                      }),
                  QStringLiteral("picker hydrate"));
}

void ServerSelectionBottomSheet::onEvent(const AppEvent& event)
{
    MainScreenStateProvider& state = *m_sources.state;
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // Sign-in, sign-out and a new tunnel session redraw both header and body.
    if (dynamic_cast<const UserSignedOutEvent*>(&event) ||
        dynamic_cast<const UserAuthenticatedEvent*>(&event) ||
        dynamic_cast<const TunnelSessionEstablishedEvent*>(&event)) {
        rebuild();
    } else if (const auto* favourites = dynamic_cast<const FavoritesUpdatedEvent*>(&event)) {
        // Favourites are replaced and redrawn only when the event's ids differ from those held.
        if (m_favorites.differsFrom(favourites->favoriteServerIds())) {
            m_favorites = {favourites->favoriteServerIds(), true};
            rebuildBody();
        }
    } else if (const auto* changed = dynamic_cast<const VpnStateChangedEvent*>(&event)) {
        m_vpnState = changed->newState();
        rebuild();
    } else if (const auto* started = dynamic_cast<const VpnServerSwitchStartedEvent*>(&event)) {
        AppLogger::info(QStringLiteral("UI.BottomSheet: SwitchStarted from=%1 to=%2 name=%3 "
                                       "maskActive=%4")
                            .arg(started->from().value_or(QString()), started->to(),
                                 started->toName(), flag(state.switchingMaskActive())),
                        kLogCategory);
        rebuild();
    } else if (const auto* completed = dynamic_cast<const VpnServerSwitchCompletedEvent*>(&event)) {
        const bool success = completed->success();
        const QString newId = completed->newServerId().value_or(QString());
        // Deferred one event-loop turn. It then clears the switching mask (ignoring a failure),
        // logs the mask before and after, and rebuilds.
        QTimer::singleShot(0, this, [this, success, newId, flag] {
            MainScreenStateProvider& provider = *m_sources.state;
            AppLogger::info(QStringLiteral("UI.BottomSheet: SwitchCompleted success=%1 "
                                           "newServerId=%2 maskActive(before)=%3")
                                .arg(flag(success), newId, flag(provider.switchingMaskActive())),
                            kLogCategory);
            try {
                provider.clearSwitchingMask();
            } catch (...) {
            }
            AppLogger::info(
                QStringLiteral("UI.BottomSheet: SwitchCompleted post-clear maskActive=%1")
                    .arg(flag(provider.switchingMaskActive())),
                kLogCategory);
            rebuild();
        });
    } else if (dynamic_cast<const ActionStartedEvent*>(&event)) {
        setLoading(true);
    } else if (dynamic_cast<const ActionCompletedEvent*>(&event)) {
        setLoading(false);
    } else if (const auto* updated = dynamic_cast<const ServerListUpdatedEvent*>(&event)) {
        // A cached list is preferred. A fetch runs only when the event reports servers and none
        // are cached. Loading is cleared in every case, even while that fetch is still running.
        const QList<VpnServer> cached =
            m_sources.cachedServerList ? m_sources.cachedServerList() : QList<VpnServer>();
        if (!cached.isEmpty()) {
            updateServerList(cached);
        } else if (updated->serverCount() > 0 && m_sources.fetchServerList) {
            startDetached(fetchListTask(this, m_sources.fetchServerList,
                                        [this](QList<VpnServer> list) { updateServerList(list); },
                                        {}),
                          QStringLiteral("picker list update"));
        }
        setLoading(false);
    }
}

} // namespace velmo
