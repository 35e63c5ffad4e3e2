#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "core/utils/broadcast_stream.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace velmo {

class AppLocalizations;
class UnifiedVpnService;

struct VpnStatusOverlayConfig {
    QString title;
    std::chrono::milliseconds duration{0};
    // The table that writes the timer in its language; without one it reads as in English.
    const AppLocalizations* l10n = nullptr;
    std::optional<QString> subtitle;
    QString locationTitle;
    std::optional<VpnServer> vpnServer;
    std::optional<Server> server;
    std::optional<QString> countryCode;
    std::function<void()> onLocationTap;

    // Whether the selected-location row belongs under the texts.
    bool showsLocation() const;
};

// The text part of the home hero: the large timer, the status title, the subtitle line (kept
// even when empty) and the slot of the selected-location row.
class VpnStatusOverlay : public QWidget {
public:
    explicit VpnStatusOverlay(VpnStatusOverlayConfig config = {}, QWidget* parent = nullptr);

    void apply(VpnStatusOverlayConfig config);
    void setDuration(std::chrono::milliseconds duration);
    const VpnStatusOverlayConfig& config() const { return m_config; }

    QString timerText() const;
    // Where the home layout puts the selected-location row; shown only when the block has a
    // location or a tap action.
    QWidget& locationSlot() { return *m_locationSlot; }
    void setLocationRow(QWidget* row);

private:
    class HeroTimer;
    class HeroLine;

    VpnStatusOverlayConfig m_config;
    HeroTimer* m_timer;
    HeroLine* m_title;
    HeroLine* m_subtitle;
    QWidget* m_locationGap;
    QWidget* m_locationSlot;
    QVBoxLayout* m_slotLayout;
};

// Where a live timer reads the connected time: the current value and the ticks.
struct ConnectionDurationSource {
    std::function<std::chrono::milliseconds()> current;
    BroadcastStream<std::chrono::milliseconds>* ticks = nullptr;

    static ConnectionDurationSource of(UnifiedVpnService& service);
};

// Follows the connected time and passes it on at most once per whole second, however often
// the source ticks.
class ConnectionDurationBuilder : public QWidget {
public:
    using Builder = std::function<void(std::chrono::milliseconds)>;

    ConnectionDurationBuilder(ConnectionDurationSource source, Builder builder,
                              QWidget* parent = nullptr);

    void setSource(ConnectionDurationSource source);
    std::chrono::milliseconds duration() const { return m_duration; }
    int rebuilds() const { return m_rebuilds; }

private:
    void subscribe();
    void onTick(std::chrono::milliseconds tick);

    ConnectionDurationSource m_source;
    Builder m_builder;
    std::chrono::milliseconds m_duration{0};
    Subscription m_subscription;
    int m_rebuilds = 0;
};

// The connected presentation: the status block with a live timer.
class VpnConnectedStatusOverlay : public QWidget {
public:
    VpnConnectedStatusOverlay(VpnStatusOverlayConfig config, ConnectionDurationSource source,
                              QWidget* parent = nullptr);

    void apply(VpnStatusOverlayConfig config);
    VpnStatusOverlay& overlay() { return *m_overlay; }
    ConnectionDurationBuilder& timer() { return *m_builder; }

private:
    VpnStatusOverlay* m_overlay;
    ConnectionDurationBuilder* m_builder;
};

// Sits under the home header; draws nothing in any state.
class KillSwitchActiveBanner : public QWidget {
public:
    explicit KillSwitchActiveBanner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
};

} // namespace velmo
