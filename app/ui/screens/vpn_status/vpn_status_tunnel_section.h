#pragma once

#include "core/services/vpn/details/tunnel_details.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AppLocalizations;
class LocalizationHost;
class SettingsCardHeader;

namespace settings_kit {
class InkSurface;
class KitIcon;
} // namespace settings_kit

// The tunnel card: what the tunnel's interface looks like, fetched on demand.
class VpnStatusTunnelSection : public QWidget {
public:
    // Where the request for the details stands.
    enum class Request { none, waiting, finished };

    struct Config {
        bool sessionActive = false;
        Request request = Request::none;
        // Set when a finished request found the interface.
        std::optional<TunnelDetails> details{};
        std::function<void()> onRefresh{};
    };

    explicit VpnStatusTunnelSection(LocalizationHost& localization, QWidget* parent = nullptr);
    void apply(Config config, const AppLocalizations& l10n);

    QWidget* refreshButton() const;
    bool refreshEnabled() const;
    // The banner's text, when the card shows one.
    std::optional<QString> banner() const;
    bool showsProgress() const;
    // Label and value of every shown detail row, groups included, in order.
    QList<QPair<QString, QString>> rows() const;
    // The titles of the address and DNS groups.
    QStringList groupTitles() const;

private:
    QWidget* detailsView(const TunnelDetails& details, const AppLocalizations& l10n);

    LocalizationHost& m_localization;
    Config m_config;
    SettingsCardHeader* m_header;
    settings_kit::InkSurface* m_refresh;
    settings_kit::KitIcon* m_refreshIcon;
    QPointer<QWidget> m_content;
    // The table the rows were last built in.
    const AppLocalizations* m_shownIn = nullptr;
};

} // namespace velmo
