#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "core/state/change_notifier.h"
#include "core/utils/broadcast_stream.h"
#include "ui/premium/premium_pressable.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEventBus;
class FlagCircle;
class LocalizationHost;
class MainScreenStateProvider;
class PreferencesStore;
class ServerListStore;
class SpeedTile;

namespace settings_kit {
class KitText;
}

// An index in [0, count) for count > 0, uniformly drawn.
using QuickServerRandom = std::function<qsizetype(qsizetype count)>;
QuickServerRandom defaultQuickServerRandom();

// The choices behind the Last and Random cards, over the connectable fleet.
namespace quick_server {

// Active servers of the store's list that are neither previews nor catalog placeholders.
QList<VpnServer> connectableFleet(const QList<VpnServer>& servers);

// Trimmed upper-case code unless empty or "XX", else trimmed lower-case country, else none.
std::optional<QString> countryKey(const VpnServer& server);

struct LastServerInputs {
    QList<VpnServer> fleet;
    std::optional<QString> lastServerId;
    std::optional<Server> currentServer;
    std::optional<VpnServer> selectedServer;
};
std::optional<VpnServer> resolveLastServer(const LastServerInputs& inputs, bool connected);
// The server Random moves away from: the current one, else the remembered one, else the
// selected one.
std::optional<VpnServer> currentOrLastServer(const LastServerInputs& inputs);

// Prefers another country, then another server, then servers that have not failed in this
// run, then healthy ones; each filter is dropped when it would leave nothing.
std::optional<VpnServer> pickRandomServer(const QList<VpnServer>& fleet,
                                          const std::optional<QString>& referenceKey,
                                          const std::optional<QString>& referenceId,
                                          const std::function<bool(const QString&)>& failed,
                                          const QuickServerRandom& random);

} // namespace quick_server

// One quick card: a leading view (the server's flag when none), the label over the value.
// Without a tap action it is inert.
class HomeLocationCard : public PremiumPressable {
public:
    HomeLocationCard(const QString& label, const QString& value,
                     const std::optional<VpnServer>& server, QWidget* leading,
                     std::function<void()> onTap, QWidget* parent = nullptr);

    QString label() const;
    QString value() const;
    // The server's flag badge; none when a leading view replaces it.
    FlagCircle* flag() const { return m_flag; }

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    settings_kit::KitText* m_label;
    settings_kit::KitText* m_value;
    FlagCircle* m_flag = nullptr;
};

// The shuffle symbol in the speed-icon well, the Random card's leading view.
class RandomLeadingIcon : public QWidget {
public:
    explicit RandomLeadingIcon(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What the home screen hands the panel on every rebuild.
struct HomeBottomServerInputs {
    QString stage;
    bool connectingIntent = false;
    // The display server, else the runtime's connected one.
    std::optional<Server> currentServer;
    // The store's selection, else the manager's current server, else the fleet's first.
    std::optional<VpnServer> selectedServer;
    // At least 350 wide.
    bool showTraffic = false;
};

// What the panel reads and writes; the process's own when left out.
struct HomeBottomServerSources {
    MainScreenStateProvider* provider = nullptr;
    ServerListStore* servers = nullptr;
    AppEventBus* bus = nullptr;
    std::function<std::shared_ptr<PreferencesStore>()> preferences;
    QuickServerRandom random;
    std::function<bool(const QString&)> isSessionFailed;
};

// The home screen's bottom section: the Last and Random cards and, on wide windows, the
// traffic tiles of the running session. It never connects: it remembers the choice and asks
// for the selection on the event bus.
class HomeBottomServerPanel : public QWidget {
public:
    static constexpr int maxRecentServers = 10;

    HomeBottomServerPanel(HomeBottomServerSources sources, LocalizationHost& localization,
                          HomeBottomServerInputs inputs = {}, QWidget* parent = nullptr);
    ~HomeBottomServerPanel() override;

    void apply(HomeBottomServerInputs inputs);
    const HomeBottomServerInputs& inputs() const { return m_inputs; }

    const std::optional<QString>& lastServerId() const { return m_lastServerId; }
    bool connected() const;
    HomeLocationCard& lastCard() { return *m_lastCard; }
    HomeLocationCard& randomCard() { return *m_randomCard; }
    // The traffic slot, none on narrow windows; the tiles show only while connected.
    QWidget* trafficSlot() const { return m_trafficSlot; }
    SpeedTile* downloadTile() const { return m_download; }
    SpeedTile* uploadTile() const { return m_upload; }

    // What the cards do on a tap.
    void tapLast();
    void tapRandom();

private:
    quick_server::LastServerInputs lastInputs() const;
    void loadLastServerId();
    void selectAndConnect(const VpnServer& server, const QString& source);
    // Throws when the store fails.
    void persistLastSelection(const QString& serverId);
    void onConnectionCompleted(bool success, const std::optional<QString>& serverId);
    void rebuildCards();
    void rebuildTraffic();
    void updateTrafficValues();

    HomeBottomServerSources m_sources;
    LocalizationHost& m_localization;
    HomeBottomServerInputs m_inputs;
    std::optional<QString> m_lastServerId;
    Subscription m_completed;
    ChangeNotifier::Id m_trafficListener = 0;
    QWidget* m_trafficSlot = nullptr;
    SpeedTile* m_download = nullptr;
    SpeedTile* m_upload = nullptr;
    QWidget* m_cards;
    HomeLocationCard* m_lastCard = nullptr;
    HomeLocationCard* m_randomCard = nullptr;
};

} // namespace velmo
