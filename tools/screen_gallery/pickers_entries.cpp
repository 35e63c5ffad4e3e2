// The server picker sheet and the desktop side panel over an in-memory home state.
#include "gallery.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/state/frame_scheduler.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "ui/home/desktop_server_panel.h"
#include "ui/home/server_picker_tile.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace velmo::gallery {

namespace {

// A VPN port that never changes state on its own. It reports whatever `state` and `connectedId`
// the entry sets. Every command completes at once without effect, and the engine is always
// reported not connected.
class StillVpn final : public SwitchVpnPort {
public:
    VpnConnectionState connectionState() const override { return state; }
    bool isConnecting() const override { return false; }
    bool isDisconnecting() const override { return false; }
    bool connectCancelRequested() const override { return false; }
    std::optional<QString> lastDisconnectOrigin() const override { return std::nullopt; }
    std::optional<QString> connectedServerId() const override { return connectedId; }
    void clearConnectCancelFlag() override {}
    QCoro::Task<void> disconnectVpn(QString) override { co_return; }
    QCoro::Task<void> forceDisconnect() override { co_return; }
    QCoro::Task<bool> isEngineConnected() override { co_return false; }

    // These are public so that an entry can set the connection it wants the picker to see before
    // building the picker.
    VpnConnectionState state = VpnConnectionState::disconnected;
    std::optional<QString> connectedId;
};

// Favourites loaded from a fixed list. Add, remove and setAll all report success but leave the
// list as it was, so `load` always returns the starting ids.
class StoredFavorites final : public PickerFavorites {
public:
    explicit StoredFavorites(QStringList ids) : m_ids(std::move(ids)) {}
    QCoro::Task<std::optional<QStringList>> load() override
    {
        // The list is always returned as a value, possibly empty, never as nullopt.
        std::optional<QStringList> ids = m_ids;
        co_return ids;
    }
    QCoro::Task<bool> add(QString) override { co_return true; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
    QCoro::Task<bool> setAll(QStringList) override { co_return true; }

private:
    QStringList m_ids;
};

// The home state's sources; a child of the picker it serves, so it goes after the picker.
struct Stage : QObject {
    explicit Stage(QStringList favourites) : favorites(std::move(favourites)) {}

    // Every source points into this Stage. The sources stay valid only while the Stage lives,
    // which its parenting to the picker ties to the picker's lifetime.
    ServerPickerSources sources(EntryContext& context)
    {
        ServerPickerSources result;
        result.bus = &bus;
        result.state = &provider;
        result.switchStore = &switchStore;
        result.locks = &locks;
        result.vpn = &vpn;
        result.favorites = &favorites;
        result.localization = &hostFor(context);
        return result;
    }

    // Order matters here. The scheduler and bus are declared before the stores constructed from
    // them, and all stores come before the provider, which is given references to them.
    // Destruction runs in reverse.
    FrameScheduler scheduler;
    AppEventBus bus;
    VpnConnectionStateStore vpnStore{scheduler};
    ServerListStore serverList;
    ServerSwitchStateStore switchStore{bus};
    UnifiedLockService locks;
    LoadingStateManager loading;
    MainScreenStateProvider provider{loading,
                                     {&vpnStore, &serverList, &switchStore, &locks, &scheduler}};
    StillVpn vpn;
    StoredFavorites favorites;
};

// The server's name is set to its id. Servers are active unless `active` is passed as false.
VpnServer server(const QString& id, const QString& country, const QString& city,
                 const QString& flag, const QString& ip, bool active = true)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.country = country;
    result.city = city;
    result.flag = flag;
    result.ipAddress = ip;
    result.isActive = active;
    return result;
}

// Eight servers in all. Index 0 is de-1 and index 3 is fr-1; us-2 is the only inactive one.
QList<VpnServer> fleet()
{
    return {server("de-1", "Germany", "Frankfurt", "\U0001F1E9\U0001F1EA", "10.0.0.1"),
            server("de-2", "Germany", "Berlin", "\U0001F1E9\U0001F1EA", "10.0.0.2"),
            server("de-3", "Germany", "Munich", "\U0001F1E9\U0001F1EA", "10.0.0.3"),
            server("fr-1", "France", "Paris", "\U0001F1EB\U0001F1F7", "10.0.1.1"),
            server("es-1", "Spain", "Madrid", "\U0001F1EA\U0001F1F8", "10.0.2.1"),
            server("us-1", "United States", "New York", "\U0001F1FA\U0001F1F8", "10.0.3.1"),
            server("us-2", "United States", "Dallas", "\U0001F1FA\U0001F1F8", "10.0.3.2", false),
            server("ru-1", "Russia", "Moscow", "\U0001F1F7\U0001F1FA", "10.0.4.1")};
}

// A sheet on the dimmed home, as the overlay shows it.
Entry sheetEntry(const QString& name, bool openFavorites, QStringList favourites,
                 QList<VpnServer> servers, bool loading, QString search)
{
    // `[=]` copies the arguments into the setup lambda, so each run starts from the same fixture
    // values.
    return {QStringLiteral("pickers"), name, {420, 842}, [=](EntryContext& context) {
                auto* stage = new Stage(favourites);
                ServerPickerSheetArgs args;
                args.servers = servers;
                args.isLoading = loading;
                args.vpnState = QStringLiteral("connected");
                // Index 3 is fr-1. Every non-empty list passed here is `fleet()`, with eight
                // servers. Empty lists get no selection and no connected id.
                args.selectedServer =
                    servers.isEmpty() ? std::nullopt : std::optional<VpnServer>(servers[3]);
                stage->vpn.state = VpnConnectionState::connected;
                if (!servers.isEmpty())
                    stage->vpn.connectedId = servers[3].id;
                args.openFavorites = openFavorites;
                auto* sheet = new ServerSelectionBottomSheet(args, stage->sources(context));
                // The Stage is parented only after the sheet exists, because the sheet is built
                // from the Stage's sources.
                stage->setParent(sheet);
                fill(context.window, sheet);
                // A search entry types its text and waits until the sheet's query has taken it. A
                // favourites entry waits for the favourites to load. Other entries get no ready
                // check here.
                if (!search.isEmpty()) {
                    sheet->searchField()->editor()->setText(search);
                    context.ready = [sheet, search] { return sheet->query() == search; };
                } else if (!favourites.isEmpty()) {
                    context.ready = [sheet] { return sheet->favorites().loaded; };
                }
            }};
}

// The panel open over a plain home, connected, with favourites and a switch under way;
// `settle`, when given, takes it further once that shows.
Entry panelEntry(const QString& name, const QStringList& favourites,
                 std::function<bool(DesktopServerPanel*)> settle)
{
    return {QStringLiteral("pickers"), name, {1000, 700}, [=](EntryContext& context) {
                auto* stage = new Stage(favourites);
                auto* home = new QWidget;
                home->setAutoFillBackground(true);
                QPalette palette = home->palette();
                // A dark navy home backdrop given as an opaque ARGB value.
                palette.setColor(QPalette::Window, QColor(0xFF0B1F3Au));
                home->setPalette(palette);
                DesktopServerPanel::Inputs inputs;
                inputs.servers = fleet();
                // `fleet()` is called again here and builds a fresh list. Its first server, de-1,
                // is the selected one.
                inputs.selectedServer = fleet()[0];
                inputs.vpnState = QStringLiteral("connected");
                inputs.isConnected = true;
                DesktopServerPanelTimings timings;
                // A zero slide time makes the panel open with no animation to wait through.
                timings.slide = std::chrono::milliseconds(0);
                auto* panel =
                    new DesktopServerPanel(home, inputs, stage->sources(context), timings);
                stage->setParent(panel);
                fill(context.window, panel);
                // Each poll advances one step. It waits for favourites, then opens the panel and
                // returns false once. It then starts a switch and reports ready when a switching
                // row shows. `settle` is called on every poll after that until it returns true.
                context.ready = [panel, stage, settle] {
                    if (!panel->favorites().loaded)
                        return false;
                    if (!panel->isOpen()) {
                        panel->showPanel();
                        return false;
                    }
                    // A switch started while the list is open: its row spins.
                    if (!stage->switchStore.uiTargetId())
                        stage->switchStore.beginUiSwitch(QStringLiteral("fr-1"));
                    const auto rows = panel->rows();
                    const bool shown = panel->favoriteList() != nullptr &&
                                       std::any_of(rows.begin(), rows.end(), [](auto* row) {
                                           return row->config().status.kind ==
                                                  ServerPickerListStatusKind::switching;
                                       });
                    // `settle` runs only once the favourite list exists, because the `&&` stops at
                    // `shown` being false.
                    return shown && (!settle || settle(panel));
                };
            }};
}

} // namespace

std::vector<Entry> pickersEntries()
{
    // Three favourites, in this order. fr-1 is also the switch target and the sheets' selected
    // server.
    const QStringList favourites{"fr-1", "us-1", "de-2"};
    std::vector<Entry> entries{
        sheetEntry(QStringLiteral("sheet-all-services"), false, favourites, fleet(), false, {}),
        sheetEntry(QStringLiteral("sheet-country-open"), false, favourites, fleet(), false,
                   QStringLiteral("Germany")),
        sheetEntry(QStringLiteral("sheet-favorites"), true, favourites, fleet(), false, {}),
        sheetEntry(QStringLiteral("sheet-favorites-empty"), true, {}, fleet(), false, {}),
        sheetEntry(QStringLiteral("sheet-no-match"), false, {}, fleet(), false,
                   QStringLiteral("Atlantis")),
        sheetEntry(QStringLiteral("sheet-loading"), false, {}, {}, true, {}),
        sheetEntry(QStringLiteral("sheet-empty"), false, {}, {}, false, {}),
    };
    // An empty `settle` makes the entry ready as soon as the switching row shows.
    entries.push_back(panelEntry(QStringLiteral("panel-open"), favourites, {}));
    // A favourite held past the second row: it rides the pointer, the second has moved up.
    entries.push_back(panelEntry(
        QStringLiteral("panel-dragging-favourite"), favourites, [](DesktopServerPanel* panel) {
            FavoriteReorderList* list = panel->favoriteList();
            // Once a drag is under way, later polls return true at once without sending more
            // events.
            if (list->draggingIndex())
                return true;
            QWidget* first = list->rowAt(0);
            // The press lands on the vertical centre of the first row.
            const int pressY = first->geometry().center().y();
            // Each event is given in list coordinates and mapped to the target's local and global
            // positions. A move carries no changed button but reports the left button as still
            // held.
            const auto send = [list](QWidget* target, QEvent::Type type, int y) {
                const QPoint inList(list->width() / 2, y);
                QMouseEvent event(type, target->mapFrom(list, QPointF(inList)),
                                  list->mapToGlobal(QPointF(inList)),
                                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &event);
            };
            send(first, QEvent::MouseButtonPress, pressY);
            QElapsedTimer held;
            held.start();
            // The held press is given up to two seconds to turn into a drag, with events handled
            // in slices of at most 20 ms.
            while (!list->draggingIndex() && held.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // If no drag started, this poll fails. The next poll tries again with a new press.
            if (!list->draggingIndex())
                return false;
            // The pointer moves to 10 px below the second row's centre, past that row, while the
            // press is still held.
            send(list, QEvent::MouseMove, list->rowAt(1)->geometry().center().y() + 10);
            return true;
        }));
    return entries;
}

} // namespace velmo::gallery
