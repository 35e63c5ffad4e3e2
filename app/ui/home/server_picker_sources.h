#pragma once

#include "core/models/vpn_server.h"
#include "core/utils/broadcast_stream.h"
#include "core/services/home/server_picker_controller.h"
#include "ui/theme/ui_icon.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

class QBoxLayout;
class QGridLayout;
class QScrollArea;

namespace velmo {

class AppCacheService;
class AppEventBus;
class ChangeNotifier;
class CountryGroupHeader;
class FlagImageCache;
class LocalizationHost;
class MainScreenStateProvider;
class ServerSwitchStateStore;
class SwitchVpnPort;
class UnifiedLockService;

// The favourite list as the pickers change it. Failures come back as none or false.
class PickerFavorites {
public:
    virtual ~PickerFavorites() = default;
    virtual QCoro::Task<std::optional<QStringList>> load() = 0;
    virtual QCoro::Task<bool> add(QString serverId) = 0;
    virtual QCoro::Task<bool> remove(QString serverId) = 0;
    // Stores the whole ordered list and sends it to the service.
    virtual QCoro::Task<bool> setAll(QStringList serverIds) = 0;
};

class AppCacheFavorites final : public PickerFavorites {
public:
    explicit AppCacheFavorites(AppCacheService& cache) : m_cache(cache) {}
    QCoro::Task<std::optional<QStringList>> load() override;
    QCoro::Task<bool> add(QString serverId) override;
    QCoro::Task<bool> remove(QString serverId) override;
    QCoro::Task<bool> setAll(QStringList serverIds) override;

private:
    AppCacheService& m_cache;
};

// What both pickers read and change besides their inputs. Every pointer but the optional
// ones must be set and outlive the picker, or point into what `keepAlive` holds.
struct ServerPickerSources {
    AppEventBus* bus = nullptr;
    MainScreenStateProvider* state = nullptr;
    ServerSwitchStateStore* switchStore = nullptr;
    UnifiedLockService* locks = nullptr;
    // The VPN service's state, runtime flags and server.
    SwitchVpnPort* vpn = nullptr;
    // Optional: told of every change of the VPN service.
    ChangeNotifier* vpnChanges = nullptr;
    PickerFavorites* favorites = nullptr;
    LocalizationHost* localization = nullptr;
    // Optional: the server-list cache.
    std::function<QList<VpnServer>()> cachedServerList;
    std::function<QCoro::Task<QList<VpnServer>>()> fetchServerList;
    BroadcastStream<QList<VpnServer>>* serverListStream = nullptr;
    FlagImageCache* flags = nullptr;
    // What the pointers above point into when a screen owns it: an open picker outlives its
    // screen until it has closed.
    std::shared_ptr<void> keepAlive;
};

// The favourite identifiers in stored order, and the set for look-ups.
struct PickerFavoriteIds {
    QStringList ordered;
    bool loaded = false;

    bool contains(const QString& id) const { return ordered.contains(id); }
    // True when `ids` differ from what is held (as a set or in order).
    bool differsFrom(const QStringList& ids) const;
    // The favourites among `shown`, as those servers, in favourite order.
    QList<VpnServer> shownOf(const QList<VpnServer>& shown) const;
    void applyToggle(const QString& id, bool nowFavorite);
};

// Moves the favourite shown at `oldIndex` to `newIndex` (the list's drop position, counting
// the dragged row) and returns the whole new stored order; none when the positions make no
// sense. Favourites that are not shown keep their places.
std::optional<QStringList> reorderFavorites(const QStringList& stored, const QStringList& shownIds,
                                            int oldIndex, int newIndex);

// A country's card in a picker: its header and, opened, the body that `fill` fills on first
// opening and again on every later `setFill`. The body's height animates over 240 ms; a marked
// card (holding the selected server) has a green border and glow, and a change of that look
// animates over 220 ms.
class PickerCountrySection : public QWidget {
public:
    static constexpr std::chrono::milliseconds heightChange{240};
    static constexpr std::chrono::milliseconds markChange{220};

    using Fill = std::function<void(QWidget* body)>;

    PickerCountrySection(CountryGroupHeader* header, Fill fill, bool marked, bool expanded,
                         QWidget* parent = nullptr);

    // What a picker shows of one country group.
    struct Look {
        QString key;
        QString label;
        int serverCount = 0;
        VpnServer primary;
        bool headerExpanded = false;
        bool open = false;
        bool marked = false;
        std::function<void()> onTap;
        Fill fill;
        FlagImageCache* flags = nullptr;
    };
    static PickerCountrySection* forGroup(const Look& look);
    // Brings the section to `look` in place: a new header only when it would draw differently,
    // and an opening or closing already under way goes on.
    void apply(const Look& look);

    CountryGroupHeader* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    bool marked() const { return m_marked; }
    // 0 for the plain look, 1 for the marked one, between while it changes.
    qreal markProgress() const { return m_mark; }
    bool expanded() const { return m_expanded; }
    bool heightAnimating() const;
    // The opening and closing animation, for tests to hold it.
    QVariantAnimation* heightAnimation() const { return m_height; }
    void setExpanded(bool expanded);
    void setMarked(bool marked);
    // Takes the place of the header; the old one goes.
    void setHeader(CountryGroupHeader* header);
    // A new filler; an existing body is filled again with it at once.
    void setFill(Fill fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountryGroupHeader* m_header;
    Fill m_fill;
    QWidget* m_body = nullptr;
    QWidget* m_clip;
    bool m_marked;
    qreal m_mark;
    bool m_expanded = false;
    QVariantAnimation* m_height;
    QVariantAnimation* m_markAnimation;
};

// The retained widgets of a picker's list by key (a server id, a country key): each pass takes
// the widgets it shows, updating kept ones in place, and `finish` removes those the pass did not
// take, or hides them for a later pass to take again.
class RetainedWidgets {
public:
    void begin() { m_taken.clear(); }
    // The widget kept under `key` when `update` takes the change in place, else a new one from
    // `make`. A key taken twice in one pass (a duplicate id) gets a widget of its own.
    template <class W, class Make, class Update>
    W* take(const QString& key, Make make, Update update);
    // A widget made anew on every pass (one without state worth keeping).
    template <class W, class Make>
    W* fresh(const QString& key, Make make)
    {
        return take<W>(key, std::move(make), [](W*) { return false; });
    }
    // `keepUnused`: a search that narrows and widens the list meets the same rows again, so
    // the widgets it left out wait hidden rather than being made anew.
    void finish(bool keepUnused = false);
    int size() const { return int(m_widgets.size()); }

private:
    static void discard(QWidget* widget);

    QHash<QString, QPointer<QWidget>> m_widgets;
    QSet<QString> m_taken;
    // Kept widgets that the last pass hid.
    QSet<QString> m_hidden;
};

template <class W, class Make, class Update>
W* RetainedWidgets::take(const QString& key, Make make, Update update)
{
    QString slot = key;
    for (int n = 2; m_taken.contains(slot); ++n)
        slot = key + QStringLiteral("#") + QString::number(n);
    m_taken.insert(slot);
    const bool wasHidden = m_hidden.remove(slot);
    // `update` and `make` may take widgets of their own: no reference into the table here.
    QWidget* kept = m_widgets.value(slot).data();
    if (auto* widget = dynamic_cast<W*>(kept); widget && update(widget)) {
        if (wasHidden)
            widget->show();
        return widget;
    }
    if (kept)
        discard(kept);
    W* made = make();
    m_widgets.insert(slot, made);
    return made;
}

// Puts `widgets` into `layout` in this order and takes out whatever else it held; the widgets
// themselves live on, so their animations and focus are untouched.
void placeInOrder(QBoxLayout* layout, const QList<QWidget*>& widgets);
// The same for a grid of `columns` columns, filled row by row.
void placeInGrid(QGridLayout* layout, const QList<QWidget*>& widgets, int columns);

// Opens the country section keyed `key` (or closes it when it was the open one), closes the
// others and scrolls the opened one into view while `owner` lives; returns the new open key, if
// any.
std::optional<QString> toggleCountrySection(const std::optional<QString>& expandedKey,
                                            const QString& key,
                                            const QList<PickerCountrySection*>& sections,
                                            QScrollArea* scroll, QWidget* owner);

// Runs a favourite change; `done` hears the new state when it worked and `owner` still lives.
// Failures end it silently.
void startFavoriteToggle(QObject* owner, PickerFavorites& favorites, const QString& serverId,
                         bool wasFavorite, std::function<void(bool)> done);
// Loads the favourites; `done` hears them when `owner` still lives. Failures are ignored.
void startFavoritesLoad(QObject* owner, PickerFavorites& favorites,
                        std::function<void(QStringList)> done);

// `colour` with `opacity` as its alpha.
QColor withOpacity(QColor colour, double opacity);
// A centred icon over a text and an optional button, `topGap` below the top.
QWidget* pickerMessageBody(UiIcon icon, const QString& text, QWidget* button, int topGap);

// Calls `action` on the receiver's thread when `guard` still lives.
template <class W, class F>
auto ifAlive(W* widget, F action)
{
    return [guard = QPointer<W>(widget), action = std::move(action)](auto&&... args) {
        if (guard)
            action(std::forward<decltype(args)>(args)...);
    };
}

} // namespace velmo
