#pragma once

#include "core/state/change_notifier.h"
#include "ui/home/server_picker_sources.h"
#include "ui/home/server_picker_tile.h"
#include "ui/localized_screen.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace velmo {

class AppEvent;
class LocationSearchField;
class ServerPickerHeader;

struct DesktopServerPanelTimings {
    std::chrono::milliseconds openDelay{200};
    std::chrono::milliseconds hideDelay{500};
    std::chrono::milliseconds startupSuppression{1200};
    std::chrono::milliseconds slide{250};
    std::chrono::milliseconds searchBar{200};
    std::chrono::milliseconds frostRefresh{100};
};

// The favourite rows of the side panel: a long press on a row starts dragging it; while it is
// dragged the row follows the pointer and the others make room; dropping reports the old
// position and the new one (counting the dragged row).
class FavoriteReorderList : public QWidget {
public:
    static constexpr std::chrono::milliseconds dragDelay{500};

    explicit FavoriteReorderList(std::function<void(int, int)> onReorder,
                                 QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // Shows `rows` in this order; a drag in flight ends unless the rows stay the same.
    void setRows(const QList<QWidget*>& rows);
    int rowCount() const { return int(m_rows.size()); }
    QWidget* rowAt(int index) const { return m_rows.value(index); }
    std::optional<int> draggingIndex() const { return m_dragging; }
    // Where the dragged row would land if dropped now, as the drop reports it.
    std::optional<int> dropIndex() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int dropIndexAt(int y) const;
    void watch(QWidget* row);
    void startDrag();
    void movePreview(int y);
    void endDrag();

    std::function<void(int, int)> m_onReorder;
    QVBoxLayout* m_layout;
    QList<QWidget*> m_rows;
    QTimer m_delay;
    std::optional<int> m_pressed;
    int m_pressY = 0;
    std::optional<int> m_dragging;
    // The rows' places when the drag began; the preview moves rows away from them.
    QList<QRect> m_slots;
    int m_pointerY = 0;
};

// Wraps the home content and slides a server list in from the window's right edge while the
// pointer rests there; the list closes once the pointer has left both the edge and the list.
class DesktopServerPanel : public QWidget, public LocalizedScreen {
public:
    static constexpr int panelWidth = 320;
    // Wide enough for a mouse to rest on: a strip of a few pixels along a framed window edge
    // is mostly the frame.
    static constexpr int edgeWidth = 10;

    struct Inputs {
        QList<VpnServer> servers;
        std::optional<VpnServer> selectedServer;
        QString vpnState;
        std::function<void(const VpnServer&)> onServerSelected;
        bool isConnected = false;
        bool isConnecting = false;
    };

    DesktopServerPanel(QWidget* child, Inputs inputs, ServerPickerSources sources,
                       DesktopServerPanelTimings timings = {}, QWidget* parent = nullptr);
    ~DesktopServerPanel() override;

    void setInputs(Inputs inputs);

    bool isOpen() const { return m_open; }
    bool startupSuppressed() const { return m_suppressed; }
    bool openPending() const { return m_openTimer.isActive(); }
    bool hidePending() const { return m_hideTimer.isActive(); }
    QWidget* child() const { return m_child; }
    QWidget* edgeStrip() const { return m_edge; }
    QWidget* panel() const { return m_panel; }
    ServerPickerHeader* header() const { return m_header; }
    LocationSearchField* searchField() const { return m_search; }
    bool searchVisible() const { return m_searchVisible; }
    const QString& query() const { return m_query; }
    const PickerFavoriteIds& favorites() const { return m_favorites; }
    FavoriteReorderList* favoriteList() const { return m_favoriteList; }
    const QList<ServerPickerListRow*>& rows() const { return m_rows; }
    const QList<PickerCountrySection*>& sections() const { return m_sections; }
    const QString& emptyText() const { return m_emptyText; }
    QWidget* clearSearchButton() const { return m_clearSearch; }
    const QImage& frost() const { return m_frost; }

    void showPanel();
    void hidePanel();
    void toggleSearch();
    void onFavoriteReorder(int oldIndex, int newIndex);
    void toggleFavorite(const VpnServer& server);

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<VpnServer> displayServers() const;
    void scheduleOpen();
    void scheduleHide();
    void place();
    void applySlide();
    void refreshFrost();
    void rebuild();
    void rebuildHeader();
    void rebuildList();
    ServerPickerListRow::Config rowConfig(const VpnServer& server);
    ServerPickerListRow* serverRow(const QString& key, const VpnServer& server, bool withGrip);
    QWidget* countryCard(const VpnServerCountryGroup& group, const std::optional<QString>& open);
    QWidget* sectionLabel(const QString& text);
    void onSection(const QString& key);
    void loadFavorites();
    void onEvent(const AppEvent& event);

    Inputs m_inputs;
    ServerPickerSources m_sources;
    DesktopServerPanelTimings m_timings;
    QWidget* m_child;
    QWidget* m_edge;
    QWidget* m_panel;

    bool m_open = false;
    bool m_edgeHover = false;
    bool m_panelHover = false;
    bool m_suppressed = true;
    QTimer m_hideTimer;
    QTimer m_openTimer;
    QTimer m_startupTimer;
    QTimer m_frostTimer;
    QVariantAnimation* m_slide;
    QVariantAnimation* m_fade;
    qreal m_slideValue = 0;
    qreal m_fadeValue = 0;
    QImage m_frost;

    PickerFavoriteIds m_favorites;
    QString m_query;
    bool m_searchVisible = false;
    std::optional<QString> m_expandedKey;

    QVBoxLayout* m_headerSlot = nullptr;
    ServerPickerHeader* m_header = nullptr;
    QWidget* m_searchBar = nullptr;
    QVariantAnimation* m_searchHeight;
    LocationSearchField* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    RetainedWidgets m_retained;
    FavoriteReorderList* m_favoriteList = nullptr;
    QList<ServerPickerListRow*> m_rows;
    QList<PickerCountrySection*> m_sections;
    QString m_emptyText;
    QWidget* m_clearSearch = nullptr;
    QWidget* m_footerText = nullptr;

    Subscription m_events;
    ChangeNotifier::Id m_stateListener = 0;
};

} // namespace velmo
