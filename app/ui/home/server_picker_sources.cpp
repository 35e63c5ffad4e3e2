/*
 * Backs the pickers' shared pieces. Favourites are loaded and toggled through the cache service in
 * detached coroutines that report back only while their owner lives, and PickerFavoriteIds keeps
 * the ordered list that reorderFavorites rewrites after a drag. PickerCountrySection wraps a
 * country header and a lazily filled body inside a clip widget. One animation drives the clip's
 * maximum height, and a second blends the marked look in paintEvent. RetainedWidgets keys row
 * widgets across rebuild passes so that begin, take and finish reuse, hide or discard them.
 * placeInOrder and placeInGrid then re-seat those same widgets in a layout without recreating
 * them.
 */
#include "ui/home/server_picker_sources.h"

#include "core/services/cache/app_cache_service.h"
#include "core/utils/async_utils.h"
#include "ui/home/server_picker_tile.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QGridLayout>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

// A failed read becomes none, so callers can tell a failure from an empty list. A successful read
// that carries no data yields an empty list.
QCoro::Task<std::optional<QStringList>> AppCacheFavorites::load()
{
    auto result = co_await m_cache.getFavoriteServerIds();
    if (!result.isSuccess)
        co_return std::nullopt;
    co_return result.data.value_or(QStringList());
}

// Only success comes back, not the resulting list, so the caller has to keep its own copy in step.
QCoro::Task<bool> AppCacheFavorites::add(QString serverId)
{
    auto result = co_await m_cache.addFavoriteServerId(std::move(serverId));
    co_return result.isSuccess;
}

QCoro::Task<bool> AppCacheFavorites::remove(QString serverId)
{
    auto result = co_await m_cache.removeFavoriteServerId(std::move(serverId));
    co_return result.isSuccess;
}

// Hands the whole ordered list to the cache in one call, so a reorder is stored as a single write
// rather than as a series of removes and adds.
QCoro::Task<bool> AppCacheFavorites::setAll(QStringList serverIds)
{
    auto result = co_await m_cache.setFavoriteServerIds(std::move(serverIds), true);
    co_return result.isSuccess;
}

namespace {

// Removes the id when it was a favourite and adds it otherwise. `done` gets the flipped state only
// when the store reported success and `owner` was not destroyed during the await. Exceptions are
// swallowed, so the detached task ends without reaching its runner.
QCoro::Task<void> toggleTask(QPointer<QObject> owner, PickerFavorites* favorites, QString id,
                             bool wasFavorite, std::function<void(bool)> done)
{
    try {
        bool ok = false;
        if (wasFavorite) {
            auto removed = co_await favorites->remove(id);
            ok = removed;
        } else {
            auto added = co_await favorites->add(id);
            ok = added;
        }
        if (ok && owner)
            done(!wasFavorite);
    } catch (...) {
    }
}

// `done` is called only when the load succeeded (not none) and `owner` still exists. On a failed
// load or a thrown exception it is simply not called.
QCoro::Task<void> loadTask(QPointer<QObject> owner, PickerFavorites* favorites,
                           std::function<void(QStringList)> done)
{
    try {
        auto loaded = co_await favorites->load();
        if (loaded && owner)
            done(*loaded);
    } catch (...) {
    }
}

// A fixed 48×48 box that paints the message icon at size 40 in the tertiary text colour, so the
// column layout can centre it like any widget.
class MessageIcon : public QWidget {
public:
    explicit MessageIcon(UiIcon icon) : m_icon(std::move(icon)) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_icon.paint(painter, QRectF(rect()), 40, PremiumUiTokens::textTertiary(this));
    }

private:
    UiIcon m_icon;
};

} // namespace

std::optional<QString> toggleCountrySection(const std::optional<QString>& expandedKey,
                                            const QString& key,
                                            const QList<PickerCountrySection*>& sections,
                                            QScrollArea* scroll, QWidget* owner)
{
    // Each section is then matched against the new key through its `groupKey` property, which
    // forGroup sets. When `next` is none it equals no key, so every section closes and nothing
    // scrolls.
    const std::optional<QString> next =
        ServerPickerController::toggleExpandedCountryKey(expandedKey, key);
    PickerCountrySection* opened = nullptr;
    for (PickerCountrySection* section : sections) {
        const bool open = next == section->property("groupKey").toString();
        section->setExpanded(open);
        // Both the section's body state and its header's own expanded state are set, so the two
        // stay in step.
        section->header()->setExpanded(open);
        if (open)
            opened = section;
    }
    // The scroll is deferred, so its guard checks that `owner` still exists when it finally runs.
    if (opened)
        ServerPickerScroll::ensureExpandedSectionVisible(
            scroll, opened, [guard = QPointer<QWidget>(owner)] { return !guard.isNull(); });
    return next;
}

void startFavoriteToggle(QObject* owner, PickerFavorites& favorites, const QString& serverId,
                         bool wasFavorite, std::function<void(bool)> done)
{
    // startDetached runs the task with no caller awaiting it. The string labels the task.
    startDetached(toggleTask(owner, &favorites, serverId, wasFavorite, std::move(done)),
                  QStringLiteral("picker favourite toggle"));
}

void startFavoritesLoad(QObject* owner, PickerFavorites& favorites,
                        std::function<void(QStringList)> done)
{
    startDetached(loadTask(owner, &favorites, std::move(done)),
                  QStringLiteral("picker favourites load"));
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

// The returned body owns the icon, the label and, when given, the button through its layout, and
// the caller must parent it. The trailing stretch keeps the content at the top, `topGap` pixels
// down.
QWidget* pickerMessageBody(UiIcon icon, const QString& text, QWidget* button, int topGap)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addSpacing(topGap);
    column->addWidget(new MessageIcon(std::move(icon)), 0, Qt::AlignHCenter);
    auto* label = new settings_kit::KitText;
    label->setStyle(TextStyle(PremiumUiTokens::textSecondary(body), 15, 500));
    label->setAlign(settings_kit::KitText::Align::centre);
    label->setText(text);
    column->addWidget(label);
    if (button)
        column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

// The size check is a cheap first exit. Then, for example, ordered [a,b] against ids [b,a] has the
// same size and set but a different order, which gives true.
bool PickerFavoriteIds::differsFrom(const QStringList& ids) const
{
    if (ids.size() != ordered.size())
        return true;
    const QSet<QString> mine(ordered.begin(), ordered.end());
    const QSet<QString> theirs(ids.begin(), ids.end());
    return mine != theirs || ids != ordered;
}

// Indexes `shown` by id, where a later duplicate id replaces an earlier one. It then walks the
// stored order, so results follow favourite order and stored ids not shown are skipped, while
// `seen` drops a repeated stored id. Example: ordered [c,a,x] and shown [a,b,c] give [c,a].
QList<VpnServer> PickerFavoriteIds::shownOf(const QList<VpnServer>& shown) const
{
    QHash<QString, const VpnServer*> byId;
    byId.reserve(shown.size());
    for (const VpnServer& server : shown)
        byId.insert(server.id, &server);
    QList<VpnServer> result;
    QSet<QString> seen;
    for (const QString& id : ordered) {
        const VpnServer* server = byId.value(id);
        if (server && !seen.contains(id)) {
            seen.insert(id);
            result.append(*server);
        }
    }
    return result;
}

// Adding does nothing for an id already held and otherwise appends at the end. Removing takes out
// every copy of the id.
void PickerFavoriteIds::applyToggle(const QString& id, bool nowFavorite)
{
    if (nowFavorite) {
        if (!ordered.contains(id))
            ordered.append(id);
    } else {
        ordered.removeAll(id);
    }
}

// `newIndex` may equal shownCount, which means a drop past the last row. Any other index outside
// the shown range, or a dragged id absent from `stored`, gives none.
std::optional<QStringList> reorderFavorites(const QStringList& stored, const QStringList& shownIds,
                                            int oldIndex, int newIndex)
{
    const int shownCount = int(shownIds.size());
    if (oldIndex < 0 || oldIndex >= shownCount || newIndex < 0 || newIndex > shownCount)
        return std::nullopt;
    const QString dragged = shownIds[oldIndex];
    if (!stored.contains(dragged))
        return std::nullopt;
    QStringList result = stored;
    result.removeAll(dragged);
    // When dropped onto a shown row, the dragged id goes just before that row's id in the stored
    // order, so hidden favourites keep their places. Example: stored [a,h,b,c], shown [a,b,c],
    // oldIndex 2 and newIndex 0 remove c and insert it before a, giving [c,a,h,b].
    if (newIndex < shownCount) {
        const QString anchor = shownIds[newIndex];
        // Dropping a row onto its own position leaves the order as it was.
        if (anchor == dragged)
            return stored;
        result.insert(result.indexOf(anchor), dragged);
        return result;
    }
    // Dropped at the end: after the last shown favourite.
    int insertAt = -1;
    // Example: stored [a,h,b], shown [a,b], oldIndex 0 and newIndex 2 leave result [h,b]. The last
    // shown id, b, sits at index 1, so insertAt is 2 and the result is [h,b,a].
    for (int i = 0; i < result.size(); ++i)
        if (shownIds.contains(result[i]))
            insertAt = i + 1;
    // No other shown favourite remains after removing the dragged one, so the stored order stays
    // as it was.
    if (insertAt < 0)
        return stored;
    result.insert(insertAt, dragged);
    return result;
}

// The body is not built here. The clip starts at zero height, and `m_fill` builds the body on
// first expansion. m_mark starts at its settled value, so no mark animation runs on construction.
PickerCountrySection::PickerCountrySection(CountryGroupHeader* header, Fill fill, bool marked,
                                           bool expanded, QWidget* parent)
    : QWidget(parent), m_header(header), m_fill(std::move(fill)), m_clip(new QWidget),
      m_marked(marked), m_mark(marked ? 1.0 : 0.0), m_height(new QVariantAnimation(this)),
      m_markAnimation(new QVariantAnimation(this))
{
    auto* column = new QVBoxLayout(this);
    // The 1-pixel margin keeps the header and body inside the border that paintEvent draws around
    // the whole card.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(m_header);
    auto* clipLayout = new QVBoxLayout(m_clip);
    clipLayout->setContentsMargins(0, 0, 0, 0);
    m_clip->setMaximumHeight(0);
    column->addWidget(m_clip);
    m_height->setEasingCurve(UiMotion::easeInOut());
    // Each animation frame caps the clip's height, and that cap is what reveals or hides the body.
    connect(m_height, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_clip->setMaximumHeight(value.toInt()); });
    // After an opening, the cap is lifted so the body can later grow or shrink freely. After a
    // closing, the last frame has already left it at 0.
    connect(m_height, &QVariantAnimation::finished, this, [this] {
        if (m_expanded)
            m_clip->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    m_markAnimation->setEasingCurve(UiMotion::easeInOut());
    connect(m_markAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_mark = value.toReal();
        update();
    });
    // Expansion goes through setExpanded once the connections exist. Because m_expanded starts
    // false, the call is not skipped.
    if (expanded)
        setExpanded(true);
}

PickerCountrySection* PickerCountrySection::forGroup(const Look& look)
{
    auto* section = new PickerCountrySection(
        PremiumServerPicker::countryGroupHeader(look.label, look.headerExpanded, look.onTap,
                                                look.serverCount, look.primary, look.flags),
        look.fill, look.marked, look.open);
    // toggleCountrySection matches this property against the open key.
    section->setProperty("groupKey", look.key);
    return section;
}

void PickerCountrySection::apply(const Look& look)
{
    const CountryGroupHeader::Config& shown = m_header->config();
    // The header is left alone when the label, count, flag cache and primary server's shown key
    // all match. Otherwise it is updated in place and replaced only when its own apply refuses.
    // The header's current expanded flag is carried over here and then set from
    // `look.headerExpanded` below.
    const bool same = shown.label == look.label && shown.serverCount == look.serverCount &&
                      shown.cache == look.flags &&
                      serverShownKey(shown.primaryServer) == serverShownKey(look.primary);
    // A search changes counts and primaries of many sections at once: kept in place where the
    // header allows.
    if (!same && !m_header->apply({look.label, shown.expanded, look.onTap, look.serverCount,
                                   look.primary, look.flags}))
        setHeader(PremiumServerPicker::countryGroupHeader(
            look.label, shown.expanded, look.onTap, look.serverCount, look.primary, look.flags));
    // The tap handler and header expansion are refreshed on every call, since they can change
    // while the drawn header stays the same.
    m_header->setOnTap(look.onTap);
    m_header->setExpanded(look.headerExpanded);
    setMarked(look.marked);
    setFill(look.fill);
    // setExpanded returns early when the state is unchanged, so an opening or closing already
    // running is not restarted.
    setExpanded(look.open);
}

bool PickerCountrySection::heightAnimating() const
{
    return m_height->state() == QAbstractAnimation::Running;
}

void PickerCountrySection::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // The body is built once, on the first opening that has a filler. Without a filler there is no
    // body and `full` is 0.
    if (expanded && !m_body && m_fill) {
        m_body = new QWidget;
        m_fill(m_body);
        m_clip->layout()->addWidget(m_body);
    }
    // An opening starts from min(current, full), so a closing that is reversed continues from
    // where it stands. Example: a close caught at 80 of 200 reopens from 80 to 200.
    const int full = m_body ? m_body->sizeHint().height() : 0;
    const int from = std::min(m_clip->height(), full);
    m_height->stop();
    // A hidden section, or motion turned off (duration 0), jumps straight to its end state.
    const int ms = isVisible() ? UiMotion::durationMs(heightChange) : 0;
    if (ms <= 0) {
        m_clip->setMaximumHeight(expanded ? QWIDGETSIZE_MAX : 0);
        return;
    }
    // A closing starts from the clip's actual laid-out height, not from its cap, which may be
    // QWIDGETSIZE_MAX.
    m_height->setStartValue(expanded ? from : m_clip->height());
    m_height->setEndValue(expanded ? full : 0);
    m_height->setDuration(ms);
    m_height->start();
}

void PickerCountrySection::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    // The mark animates from its current value, so a change made midway reverses smoothly.
    // paintEvent reads m_mark on each update.
    UiMotion::animate(*m_markAnimation, m_mark, marked ? 1.0 : 0.0,
                      UiMotion::durationMs(markChange), [this](qreal value) {
                          m_mark = value;
                          update();
                      });
}

void PickerCountrySection::setHeader(CountryGroupHeader* header)
{
    if (header == m_header)
        return;
    // The new header is inserted at index 0 before the old one goes, so the layout always has a
    // header on top. The old one is hidden now and deleted only after the current event, in case
    // it is handling that event.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, header);
    m_header->hide();
    m_header->deleteLater();
    m_header = header;
}

void PickerCountrySection::setFill(Fill fill)
{
    // The filler may be called on a body that already holds content from an earlier call.
    m_fill = std::move(fill);
    if (m_body && m_fill)
        m_fill(m_body);
}

void PickerCountrySection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // `t` blends the plain and marked looks. Fill and border colours mix by t, the border width
    // runs from 1.0 to 1.1, and the glow alpha runs from 0 to 0.10. Example: t 0.5 gives width
    // 1.05 and glow alpha 0.05.
    const qreal t = m_mark;
    const QColor fill = mixColours(PremiumServerPicker::pickerCardColorOf(this),
                                   PremiumServerPicker::pickerCardSelectedOf(this), t);
    const QColor border = mixColours(PremiumUiTokens::borderSubtleFor(this),
                                     withOpacity(ServerPickerTile::connectedColour, 0.32), t);
    const BorderSide side{border, 1.0 + 0.1 * t};
    // The plain look has no shadow and is drawn from the cache.
    if (t <= 0.0) {
        BoxDecoration(fill, side, 16).paintCached(painter, box);
        return;
    }
    const BoxDecoration marked(
        fill, side, 16, BoxShape::rectangle,
        {BoxShadow{withOpacity(ServerPickerTile::connectedColour, 0.10 * t), {0, 0}, 12, 0}});
    // Only the settled look is worth keeping; the frames of its change are drawn once each.
    if (t >= 1.0)
        marked.paintCached(painter, box);
    else
        marked.paint(painter, box);
}

void RetainedWidgets::finish(bool keepUnused)
{
    // For each entry, a taken live widget stays. An untaken live one is hidden and remembered when
    // `keepUnused` is set. Everything else, including a taken entry whose widget was already
    // destroyed (its QPointer turned null), is discarded and erased from both tables.
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        const bool taken = m_taken.contains(it.key());
        if (taken && it.value()) {
            ++it;
        } else if (keepUnused && it.value()) {
            it.value()->hide();
            m_hidden.insert(it.key());
            ++it;
        } else {
            if (it.value())
                discard(it.value());
            m_hidden.remove(it.key());
            it = m_widgets.erase(it);
        }
    }
}

void RetainedWidgets::discard(QWidget* widget)
{
    // The widget may be the one whose click started this pass: it goes after the event.
    widget->hide();
    widget->deleteLater();
}

void placeInOrder(QBoxLayout* layout, const QList<QWidget*>& widgets)
{
    // Deleting the taken layout items frees only the items, not their widgets.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    for (QWidget* widget : widgets) {
        QWidget* parent = widget->parentWidget();
        // A widget still managed by another widget's layout is removed from that layout first, so
        // it is not left in two layouts.
        if (parent && parent != layout->parentWidget() && parent->layout())
            parent->layout()->removeWidget(widget);
        layout->addWidget(widget);
    }
}

void placeInGrid(QGridLayout* layout, const QList<QWidget*>& widgets, int columns)
{
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget* widget = widgets[i];
        QWidget* parent = widget->parentWidget();
        if (parent && parent != layout->parentWidget() && parent->layout())
            parent->layout()->removeWidget(widget);
        // Each widget goes to row i / columns and column i % columns. With 3 columns, the fifth
        // widget (i 4) lands in row 1, column 1. `columns` must be positive.
        layout->addWidget(widget, i / columns, i % columns);
    }
}

} // namespace velmo
