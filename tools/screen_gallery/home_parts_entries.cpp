// The adapter dialog over the home content; the home screen itself in each stage is among the
// assembled entries.
#include "gallery.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/providers/localization_host.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/catalog/server_list_store.h"
#include "core/state/frame_scheduler.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/models/vpn_server_mapper.h"
#include "l10n/app_localizations.h"
#include "platform/motion_preference.h"
#include "platform/preferences_store.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/home/main_screen_ui_builder.h"
#include "ui/navigation/overlay_host.h"

#include <QVBoxLayout>

#include <map>

namespace velmo::gallery {

namespace {

// Keeps preferences only in a std::map in memory, so the home's bottom block can read and write
// them without touching disk. keys() comes back in the map's sorted order, value() gives nullopt
// for an unknown key, and removing a missing key does nothing.
class MemoryPreferences final : public PreferencesStore {
public:
    QStringList keys() const override
    {
        QStringList names;
        for (const auto& [key, value] : m_values)
            names.append(key);
        return names;
    }
    std::optional<nlohmann::json> value(const QString& key) const override
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional(it->second);
    }
    void setValue(const QString& key, const nlohmann::json& value) override
    {
        m_values[key] = value;
    }
    void remove(const QString& key) override { m_values.erase(key); }

private:
    std::map<QString, nlohmann::json> m_values;
};

// Both name and country get the country text; every other field keeps its default.
VpnServer fixtureServer(const char* id, const char* country, const char* code)
{
    VpnServer s;
    s.id = QString::fromLatin1(id);
    s.name = s.country = QString::fromLatin1(country);
    s.countryCode = QString::fromLatin1(code);
    return s;
}

// The home state's stores for the whole run: the entries only read the fleet and traffic.
struct HomeFixtureWorld {
    HomeFixtureWorld()
    {
        // The fleet is committed once, when the world is built; the remembered selection is
        // "fr-1", while the home content below shows "de-1" as selected.
        servers.commit({.servers = QList<VpnServer>{fixtureServer("de-1", "Germany", "DE"),
                                                    fixtureServer("fr-1", "France", "FR"),
                                                    fixtureServer("es-1", "Spain", "ES")}});
        preferences->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("fr-1"));
    }

    // Members are built in declaration order: the scheduler and bus come before the stores that
    // take them, and the provider comes after every store it points at, so reordering these lines
    // would hand out references to unbuilt objects.
    FrameScheduler scheduler;
    AppEventBus bus;
    VpnConnectionStateStore vpnStore{scheduler};
    ServerListStore servers;
    ServerSwitchStateStore switchStore{bus};
    UnifiedLockService locks;
    LoadingStateManager loading;
    MainScreenStateProvider provider{loading,
                                     {&vpnStore, &servers, &switchStore, &locks, &scheduler}};
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    BroadcastStream<std::chrono::milliseconds> ticks;
    FixedMotionPreference still{false};
};

HomeFixtureWorld& world()
{
    // Built on first use, which is inside an entry's build, after QApplication exists. It is
    // shared by every home entry and by both languages.
    static HomeFixtureWorld instance;
    return instance;
}

// set adjusts the status after it starts at stage "disconnected"; selected decides whether "de-1"
// is shown as the chosen server.
struct StageCase {
    QString name;
    std::function<void(HomeStatusSources&, const AppLocalizations&)> set;
    bool selected = true;
};

// Connected before, nothing running: the home under the adapter dialog.
StageCase idleStage()
{
    return {QStringLiteral("idle"), [](auto& s, const auto&) { s.hasEverConnected = true; }};
}

QWidget* homeContent(const StageCase& stage, EntryContext& context)
{
    HomeFixtureWorld& w = world();
    HomeStatusSources status;
    status.stage = QStringLiteral("disconnected");
    stage.set(status, context.l10n);
    // The traffic is set again on each build, so every picture shows the same figures whatever
    // earlier entries left on the shared provider.
    w.provider.sessionTraffic().setValue({48'300'000, 3'100'000});
    const std::optional<VpnServer> selected =
        stage.selected ? std::optional(fixtureServer("de-1", "Germany", "DE")) : std::nullopt;

    MainScreenUiSources s;
    s.localization = &hostFor(context);
    // The lambdas capture copies of status and selected, so they stay valid after this function
    // returns.
    s.status = [status] { return status; };
    s.displayServer = [selected] {
        return selected ? std::optional(VpnServerMapper::toServer(*selected)) : std::nullopt;
    };
    s.selectedServer = [selected] { return selected; };
    s.countryCode = [] { return QStringLiteral("XX"); };
    s.openPicker = [] {};
    s.connect = [] {};
    s.cancel = [] {};
    // The duration is fixed at 754000 ms, which is 12 min 34 s.
    s.duration = {[] { return std::chrono::milliseconds(754000); }, &w.ticks};
    s.header.bus = &w.bus;
    s.header.hasFullAccount = [] { return true; };
    s.bottom.provider = &w.provider;
    s.bottom.servers = &w.servers;
    s.bottom.bus = &w.bus;
    // Hands out the world's shared store, so every build reads the same remembered "fr-1".
    s.bottom.preferences = [&w] { return w.preferences; };
    s.jokeFetch = []() -> QCoro::Task<QString> {
        co_return QStringLiteral("Why did the packet cross the network? To get to the other site.");
    };
    s.eyeRandom = [] { return 0.5; };
    s.background.motion = &w.still;
    return new MainScreenUIBuilder(s);
}

// The adapter-missing dialog over the home content.
QWidget* tapMissingDialog(EntryContext& context, const QString& message)
{
    // The overlay host is parented to the page after the home content is laid out, so the dialog
    // is drawn over that content.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(homeContent(idleStage(), context));
    auto* overlays = new OverlayHost(page);
    LocalizationHost* localization = &hostFor(context);
    MainScreenTapDialogs::Parts parts;
    // The surface host is built on each call from the page's overlays and the language's host; its
    // middle member is left empty.
    parts.host = [overlays, localization] {
        return ConnectSurfaceHost{overlays, {}, localization};
    };
    MainScreenTapDialogs(parts).showTapAdapterMissingDialog(message);
    return page;
}

} // namespace

std::vector<Entry> homePartsEntries()
{
    std::vector<Entry> entries;
    // 420 by 842 is the same as the default size, and framing stays at the default, inside the
    // window frame.
    entries.push_back({QStringLiteral("home"), QStringLiteral("tap-missing"), QSize(420, 842),
                       [](EntryContext& context) {
                           fill(
                               context.window,
                               tapMissingDialog(context, QStringLiteral("VelmoVPN-TAP not found")));
                       }});
    return entries;
}

} // namespace velmo::gallery
