#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "ui/home/home_bottom_server_panel.h"
#include "ui/home/main_screen_ui_components.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/velmo_joke_bubble.h"
#include "ui/home/velmo_night_atmosphere.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/home/vpn_status_presentation.h"
#include "ui/localized_screen.h"

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QSpacerItem;

namespace velmo {

class AnimationManager;

// What the home content shows around the eye, from the same sources as the status block.
struct HomePresentation {
    bool showConnecting = false;
    bool showConnected = false;
    VpnVisualPhase phase = VpnVisualPhase::idle;
    bool jokeVisible = true;

    bool operator==(const HomePresentation&) const = default;
    // The cancel pill shows exactly while the content shows connecting.
    bool showsCancelPill() const { return showConnecting; }

    static HomePresentation of(const HomeStatusSources& sources);
};

// The resolved location of the status block.
struct HomeLocationInfo {
    QString title;
    std::optional<VpnServer> vpnServer;
    std::optional<Server> server;
    QString countryCode;

    // None when nothing at all names a place.
    static std::optional<HomeLocationInfo> resolve(const std::optional<Server>& displayServer,
                                                   const std::optional<VpnServer>& selected,
                                                   const QString& providerCountryCode,
                                                   const AppLocalizations& l10n);
};

// Whether a drag update opens the picker (the press's first qualifying update does).
struct HomeSwipeInput {
    QPointF global;
    double deltaY = 0;
    // From the top of the window.
    double windowY = 0;
    // The eye's global rectangle; none before its first layout.
    std::optional<QRectF> eyeRect;
};
bool swipeOpensPicker(const HomeSwipeInput& input, const HomeStatusSources& sources);

// What the home content reads and calls: the home state's bindings and the pieces' sources.
struct MainScreenUiSources {
    LocalizationHost* localization = nullptr;
    // One read of the provider, the locks and the runtime.
    std::function<HomeStatusSources()> status;
    // The home screen's display server, else the runtime's connected server.
    std::function<std::optional<Server>()> displayServer;
    // The store's selection, else the manager's current server, else the fleet's first.
    std::function<std::optional<VpnServer>()> selectedServer;
    // The provider's country code.
    std::function<QString()> countryCode;
    std::function<void()> openPicker;
    std::function<void()> connect;
    std::function<void()> cancel;
    ConnectionDurationSource duration;
    AnimationManager* pulse = nullptr;
    HomeHeaderSources header;
    HomeBottomServerSources bottom;
    VelmoHomeJokeBubble::Fetch jokeFetch;
    EyeRandom eyeRandom = defaultEyeRandom();
    VelmoEyeTimings eyeTimings;
    NightAtmosphereSetup background;
};

// The home content: header, status block, eye with the cancel pill, quick server row and the
// joke, on the night background. `rebuild` brings everything up to the current state; the
// home screen calls it whenever its home key changes. An upward drag on the content opens
// the picker, at most once per press.
class MainScreenUIBuilder : public QWidget, public LocalizedScreen {
public:
    explicit MainScreenUIBuilder(MainScreenUiSources sources, QWidget* parent = nullptr);
    ~MainScreenUIBuilder() override;

    void rebuild();

    const HomePresentation& presentation() const { return m_presentation; }
    MainScreenHeader& header() { return *m_header; }
    // The status block in its current presentation.
    VpnStatusOverlay& statusOverlay();
    VelmoConnectButton& connectButton() { return *m_connect; }
    CancelConnectionPill* cancelPill() const { return m_cancelPill; }
    VelmoHomeJokeBubble& jokeBubble() { return *m_joke; }
    HomeBottomServerPanel& bottomPanel() { return *m_bottom; }
    QWidget& body();

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Body;
    class ConnectBox;

    void rebuildStatus(const HomeStatusSources& status, const AppLocalizations& l10n);
    void placeJoke();
    // Keeps room for a joke this high between the eye's slot and the quick row.
    void reserveJokeRoom(int jokeHeight);
    void onDragUpdate(QPointF global);

    MainScreenUiSources m_sources;
    HomePresentation m_presentation;
    QWidget* m_content;
    MainScreenHeader* m_header;
    Body* m_body;
    QWidget* m_statusHolder;
    QWidget* m_statusWidget = nullptr;
    bool m_statusConnected = false;
    ConnectBox* m_connectBox;
    VelmoConnectButton* m_connect;
    QWidget* m_pillSlot;
    QSpacerItem* m_jokeRoom = nullptr;
    CancelConnectionPill* m_cancelPill = nullptr;
    HomeBottomServerPanel* m_bottom;
    VelmoHomeJokeBubble* m_joke;
    bool m_pressed = false;
    bool m_openedThisPress = false;
    QPointF m_lastGlobal;
    bool m_built = false;
};

} // namespace velmo
