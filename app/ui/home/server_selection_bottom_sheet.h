#pragma once

#include "core/services/home/server_picker_search_index.h"
#include "ui/home/server_picker_sources.h"
#include "ui/home/server_selection_presenter.h"
#include "core/state/change_notifier.h"
#include "ui/localized_screen.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QMargins;

namespace velmo {

class AppEvent;
class LocationSearchField;
class PickerIconButton;
class PickerTabs;
class ServerCard;
class ServerPickerHeader;

struct ServerSelectionSheetTimings {
    std::chrono::milliseconds searchDebounce{250};
    std::chrono::milliseconds refreshHold{10000};
    std::chrono::milliseconds focusDelay{400};
};

// The modal server picker of the home screen: title with the available count and the
// active-server badge, search, the Favorites and All Services tabs, and the fleet in country
// sections under a recommended server. A tap on an enabled server closes the sheet and hands
// the server to the home screen.
class ServerSelectionBottomSheet : public QWidget, public LocalizedScreen {
public:
    enum Tab { favoritesTab = 0, allServicesTab = 1 };
    // Dragging down or wheeling up this far at the top of the list refreshes.
    static constexpr int pullDistance = 64;

    ServerSelectionBottomSheet(ServerPickerSheetArgs args, ServerPickerSources sources,
                               ServerSelectionSheetTimings timings = {}, QWidget* parent = nullptr);
    ~ServerSelectionBottomSheet() override;

    // The factory the presenter opens the sheet with.
    static ServerPickerSheetFactory factory(ServerPickerSources sources,
                                            ServerSelectionSheetTimings timings = {});

    const QList<VpnServer>& currentServers() const { return m_servers; }
    const QString& query() const { return m_query; }
    int selectedTab() const { return m_tab; }
    const PickerFavoriteIds& favorites() const { return m_favorites; }
    bool isLoadingServersNow() const;
    bool refreshIndicatorShown() const { return m_refreshHold.isActive(); }
    const QString& vpnState() const { return m_vpnState; }

    LocationSearchField* searchField() const { return m_search; }
    PickerTabs* tabs() const { return m_tabs; }
    ServerPickerHeader* header() const { return m_header; }
    PickerIconButton* disconnectButton() const { return m_disconnect; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The text of the empty or loading body; empty while servers show.
    const QString& emptyText() const { return m_emptyText; }
    QWidget* clearSearchButton() const { return m_clearSearch; }
    QWidget* retryButton() const { return m_retry; }
    ServerCard* recommendedCard() const { return m_recommended; }
    const QList<ServerCard*>& gridTiles() const { return m_tiles; }
    const QList<PickerCountrySection*>& sections() const { return m_sections; }

    // The list's inputs, as the refresh hands them back.
    void updateServerList(const QList<VpnServer>& servers);
    void setLoading(bool loading);
    void selectTab(int tab);
    void clearSearch();
    // What a pull at the top of the list starts.
    void pullToRefresh();

    // The tile flags of one server row.
    struct TileFlags {
        bool isConnected = false;
        bool isConnecting = false;
        bool isCurrent = false;
        bool isDisabled = false;
    };
    TileFlags tileFlagsFor(const VpnServer& server) const;
    bool isEnabledForTaps(const VpnServer& server) const;

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void rebuildHeader();
    void rebuildBody();
    QWidget* buildMessageBody();
    void buildServerList(QList<QWidget*>& items);
    QWidget* buildEmptyTabBody();
    QWidget* sectionLabel(const QString& text);
    PickerCountrySection* countrySection(const ServerPickerSearchIndex::Group& group,
                                         bool expanded);
    void fillGrid(QWidget* holder, const ServerPickerSearchIndex& index,
                  const QList<qsizetype>& rows, int spacing, QMargins margins);
    ServerCard* tile(const VpnServer& server, bool recommended);
    void onSection(const QString& key, int serverCount, const VpnServer& primary);
    void onEvent(const AppEvent& event);
    void handleServerTap(const VpnServer& server, bool enabled);
    void toggleFavorite(const VpnServer& server);
    void closeSheet();
    void hydrateServersIfNeeded();
    void showSnack(const QString& text,
                   std::optional<std::chrono::milliseconds> duration = std::nullopt);
    std::optional<ActiveServerBadgeInfo> activeServerBadgeInfo() const;

    ServerPickerSheetArgs m_args;
    ServerPickerSources m_sources;
    ServerSelectionSheetTimings m_timings;
    QList<VpnServer> m_servers;
    // The same fleet, ready for searching.
    ServerPickerSearchIndex m_index;
    // The next pass drops the rows it leaves out instead of keeping them hidden.
    bool m_fleetChanged = false;
    bool m_loading = false;
    PickerFavoriteIds m_favorites;
    QString m_query;
    int m_tab = allServicesTab;
    std::optional<QString> m_expandedKey;
    QString m_vpnState;

    QTimer m_debounce;
    QTimer m_refreshHold;
    QVBoxLayout* m_headerSlot = nullptr;
    ServerPickerHeader* m_header = nullptr;
    PickerIconButton* m_disconnect = nullptr;
    LocationSearchField* m_search = nullptr;
    PickerTabs* m_tabs = nullptr;
    QVBoxLayout* m_bodySlot = nullptr;
    // The loading or empty-fleet body in the list's place.
    QWidget* m_message = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    RetainedWidgets m_retained;
    QWidget* m_refreshRow = nullptr;
    QString m_emptyText;
    QWidget* m_clearSearch = nullptr;
    QWidget* m_retry = nullptr;
    ServerCard* m_recommended = nullptr;
    QList<ServerCard*> m_tiles;
    QList<PickerCountrySection*> m_sections;

    Subscription m_events;
    Subscription m_listStream;
    ChangeNotifier::Id m_vpnListener = 0;
    ChangeNotifier::Id m_stateListener = 0;
};

} // namespace velmo
