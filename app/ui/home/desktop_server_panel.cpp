/*
 * Lays a server panel over a child widget and slides it in from the right when the pointer rests
 * on a thin edge strip or a header request arrives. The panel shows a header, a collapsible search
 * bar, drag-reorderable favourites and servers grouped by country. Hover events on the strip and
 * the panel start single-shot open and hide timers, and two animations move and fade the panel.
 * Header and list are built only while the panel is open. Each list pass asks m_retained for keyed
 * widgets between begin and finish, passing a maker for new keys and an updater for kept ones,
 * then lays the results out in order.
 */
#include "ui/home/desktop_server_panel.h"

#include "core/preview/premium_layout_rules.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/preview/preview_vpn_servers.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/country_utils.h"
#include "l10n/app_localizations.h"
#include "ui/frame/clickable_widget.h"
#include "ui/home/server_picker_tile.h"
#include "ui/navigation/snack_host.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"
#include "ui/ui_motion.h"
#include "ui/widgets/clear_scroll_area.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

namespace {

using C = ServerPickerController;
using P = PremiumServerPicker;
using T = PremiumUiTokens;

// The panel's frosted surface: the content under it, blurred, under a translucent fill.
class PanelSurface : public QWidget {
public:
    // Keeps a reference, not a copy, to the owner's frost image, so each repaint draws whatever
    // refreshFrost last stored there; the owner must outlive this widget.
    explicit PanelSurface(const QImage& frost) : m_frost(frost) {}

protected:
    // Paints in layers: the blurred frost, then the surface colour at 82%, then a 12 px shade on
    // the left fading from 28% black to clear, then a 1 px border.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The frost stays null until the first refreshFrost, and also when the area under the
        // panel was empty; only the fill shows then.
        if (!m_frost.isNull())
            painter.drawImage(rect(), m_frost);
        painter.fillRect(rect(), withOpacity(P::pickerSurfaceColorOf(this), 0.82));
        QLinearGradient shade(0, 0, 12, 0);
        shade.setColorAt(0, withOpacity(Qt::black, 0.28));
        shade.setColorAt(1, withOpacity(Qt::black, 0));
        painter.fillRect(QRect(0, 0, 12, height()), shade);
        painter.setPen(QPen(withOpacity(T::borderSubtleFor(this), 0.6), 1));
        // The half-pixel x puts the 1 px pen on the centre of the first pixel column, so the line
        // is crisp rather than smeared across two.
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    }

private:
    const QImage& m_frost;
};

// A fixed square holding one icon: boxed, on a green-tinted rounded box in green; otherwise bare
// in the tertiary text colour. The header uses it as a 32 px box with an 18 px globe, the footer
// as a bare 16 px info icon.
class IconBox : public QWidget {
public:
    IconBox(UiIcon icon, int side, int iconSize, bool boxed)
        : m_icon(std::move(icon)), m_iconSize(iconSize), m_boxed(boxed)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px border inside the widget, so its outer edge is not
        // clipped.
        if (m_boxed)
            BoxDecoration(withOpacity(T::green, 0.16), BorderSide{withOpacity(T::green, 0.4), 1},
                          10)
                .paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        m_icon.paint(painter, QRectF(rect()), m_iconSize,
                     m_boxed ? T::green : T::textTertiary(this));
    }

private:
    UiIcon m_icon;
    int m_iconSize;
    bool m_boxed;
};

// The grip at the end of a favourite row: three short bars.
class DragGrip : public QWidget {
public:
    // Fixed at 16x24, so every favourite row reserves the same trailing space.
    DragGrip() { setFixedSize(16, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(T::textTertiary(this), 2, Qt::SolidLine, Qt::RoundCap));
        // Bars at y = 7, 12 and 17, each from x = 3 to 13 with round caps.
        for (int i = 0; i < 3; ++i)
            painter.drawLine(QPointF(3, 7 + 5 * i), QPointF(13, 7 + 5 * i));
    }
};

// Returns an unparented label; the layout it is added to takes ownership.
settings_kit::KitText* text(const QString& value, const TextStyle& style)
{
    auto* label = new settings_kit::KitText;
    label->setStyle(style);
    label->setText(value);
    return label;
}

// A failed store is dropped here; the in-memory order set by onFavoriteReorder stays as it is.
QCoro::Task<void> storeOrderTask(PickerFavorites* favorites, QStringList ids)
{
    try {
        co_await favorites->setAll(std::move(ids));
    } catch (...) {
    }
}

} // namespace

FavoriteReorderList::FavoriteReorderList(std::function<void(int, int)> onReorder, QWidget* parent)
    : QWidget(parent), m_onReorder(std::move(onReorder)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The pressed row keeps the mouse while the button is down, so its moves and release
    // reach this filter; events sent to the list itself are heard too.
    installEventFilter(this);
    // A press becomes a drag only if it is still held when this timer fires; a release in between
    // stops the timer.
    m_delay.setSingleShot(true);
    m_delay.setInterval(dragDelay);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        if (m_pressed)
            startDrag();
    });
}

// A press may land on any child of a row, so the row and every descendant it has now are filtered;
// children added later are not.
void FavoriteReorderList::watch(QWidget* row)
{
    row->installEventFilter(this);
    for (QWidget* child : row->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void FavoriteReorderList::addRow(QWidget* row)
{
    watch(row);
    m_rows << row;
    m_layout->addWidget(row);
}

// An identical list returns at once, so repeated rebuilds do not interrupt a drag. Otherwise any
// drag ends and a pending press is dropped, because indices into the old list would point at the
// wrong rows. Rows that stay keep their existing filters.
void FavoriteReorderList::setRows(const QList<QWidget*>& rows)
{
    if (rows == m_rows)
        return;
    if (m_dragging)
        endDrag();
    m_delay.stop();
    m_pressed.reset();
    for (QWidget* row : rows)
        if (!m_rows.contains(row))
            watch(row);
    m_rows = rows;
    placeInOrder(m_layout, rows);
}

// Counts the rows whose centre lies above y. While dragging it measures the places snapshotted at
// drag start, so rows moved by the preview do not shift the answer. Example: rows at 0, 40 and 80,
// each 40 high, have centres 20, 60 and 100, so y = 70 gives index 2.
int FavoriteReorderList::dropIndexAt(int y) const
{
    int index = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRect place = i < m_slots.size() ? m_slots[i] : m_rows[i]->geometry();
        if (place.center().y() < y)
            ++index;
    }
    return index;
}

// Only meaningful during a drag; nothing otherwise.
std::optional<int> FavoriteReorderList::dropIndex() const
{
    if (!m_dragging)
        return std::nullopt;
    return dropIndexAt(m_pointerY);
}

// Takes the pressed index as the dragged one and snapshots every row's geometry, which movePreview
// and dropIndexAt measure against until the drop.
void FavoriteReorderList::startDrag()
{
    m_dragging = m_pressed;
    m_slots.clear();
    for (QWidget* row : m_rows)
        m_slots << row->geometry();
    m_pointerY = m_pressY;
    // The rows are placed by hand until the drop.
    m_layout->setEnabled(false);
    // Raised so the dragged row paints over the rows it passes.
    m_rows[*m_dragging]->raise();
}

// The drop index counts the dragged row too, so a drop below it lands one place earlier once it is
// taken out. Example: four rows, from = 1, drop = 3 gives landing 2 and order [0, 2, 1, 3].
void FavoriteReorderList::movePreview(int y)
{
    m_pointerY = y;
    const int from = *m_dragging;
    const int drop = dropIndexAt(y);
    const int landing = drop > from ? drop - 1 : drop;
    QList<int> order;
    for (int i = 0; i < m_rows.size(); ++i)
        if (i != from)
            order << i;
    order.insert(landing, from);
    // Stacks the rows from the first slot's top, each with its own slot height; the dragged row's
    // height is reserved at its landing place, but the row itself follows the pointer below.
    int top = m_slots.isEmpty() ? 0 : m_slots.first().top();
    for (int index : order) {
        const QRect place = m_slots[index];
        if (index != from)
            m_rows[index]->setGeometry(place.x(), top, place.width(), place.height());
        top += place.height();
    }
    const QRect dragged = m_slots[from];
    const int lowest = std::max(0, height() - dragged.height());
    // Moves the dragged row by the pointer's travel since the press, kept inside the list.
    // Example: slot top 40, press at 50, pointer at 90 gives top 80.
    const int followed = std::clamp(dragged.top() + y - m_pressY, 0, lowest);
    m_rows[from]->setGeometry(dragged.x(), followed, dragged.width(), dragged.height());
}

// Re-enabling and activating the layout puts every row back in list order; the new order only
// appears once the reorder callback's handler sets the rows again.
void FavoriteReorderList::endDrag()
{
    m_dragging.reset();
    m_slots.clear();
    m_layout->setEnabled(true);
    m_layout->invalidate();
    m_layout->activate();
}

// Press on a watched row: remember its index and y, start the delay. Move while dragging: update
// the preview and consume the event. Release: cancel any pending press, and if a drag was running,
// report from and to and consume it.
bool FavoriteReorderList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !m_dragging) {
        for (int i = 0; i < m_rows.size(); ++i) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == m_rows[i] || m_rows[i]->isAncestorOf(widget))) {
                m_pressed = i;
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Mapped from the global position because the watched object may be any child of
                // the row, whose local coordinates differ.
                m_pressY = mapFromGlobal(mouse->globalPosition().toPoint()).y();
                m_delay.start();
                break;
            }
        }
    } else if (event->type() == QEvent::MouseMove && m_dragging) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        movePreview(mapFromGlobal(mouse->globalPosition().toPoint()).y());
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_delay.stop();
        m_pressed.reset();
        if (m_dragging) {
            const int from = *m_dragging;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Measured before endDrag clears the snapshot, so the drop uses the same places the
            // preview showed.
            const int to = dropIndexAt(mapFromGlobal(mouse->globalPosition().toPoint()).y());
            endDrag();
            if (m_onReorder)
                m_onReorder(from, to);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The child fills the widget, the edge strip sits on its right, and the panel starts hidden.
// Raising the strip keeps it above the child so it still gets hover events.
DesktopServerPanel::DesktopServerPanel(QWidget* child, Inputs inputs, ServerPickerSources sources,
                                       DesktopServerPanelTimings timings, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_sources(std::move(sources)),
      m_timings(timings), m_child(child), m_edge(new QWidget(this)),
      m_panel(new PanelSurface(m_frost)), m_slide(new QVariantAnimation(this)),
      m_fade(new QVariantAnimation(this)), m_searchHeight(new QVariantAnimation(this))
{
    m_child->setParent(this);
    // Hover and mouse tracking make the strip send the enter and leave events the filter reacts
    // to.
    m_edge->setAttribute(Qt::WA_Hover);
    m_edge->setMouseTracking(true);
    m_edge->installEventFilter(this);
    m_panel->setParent(this);
    m_panel->setAttribute(Qt::WA_Hover);
    m_panel->installEventFilter(this);
    m_panel->hide();
    m_edge->raise();

    // All three fire once per start; each start restarts its countdown.
    for (QTimer* timer : {&m_hideTimer, &m_openTimer, &m_startupTimer})
        timer->setSingleShot(true);
    m_openTimer.setInterval(m_timings.openDelay);
    m_hideTimer.setInterval(m_timings.hideDelay);
    m_startupTimer.setInterval(m_timings.startupSuppression);
    // Each timer checks hover again when it fires, so a pointer that left the strip before the
    // open delay ran out, or came back before the hide delay ran out, changes nothing.
    connect(&m_openTimer, &QTimer::timeout, this, [this] {
        if (m_edgeHover || m_panelHover)
            showPanel();
    });
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (!m_edgeHover && !m_panelHover)
            hidePanel();
    });
    // Until this fires, hovering the strip does not open a closed panel; a header request lifts
    // the suppression earlier.
    connect(&m_startupTimer, &QTimer::timeout, this, [this] { m_suppressed = false; });
    // Repeats while the panel is open, so the frost follows the content underneath.
    m_frostTimer.setInterval(m_timings.frostRefresh);
    connect(&m_frostTimer, &QTimer::timeout, this, [this] { refreshFrost(); });

    m_slide->setEasingCurve(UiMotion::easeOutCubic());
    m_fade->setEasingCurve(UiMotion::easeOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_slideValue = value.toReal();
        applySlide();
    });
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fadeValue = value.toReal();
        // The effect renders the whole panel off-screen: only while it fades.
        if (m_fadeValue >= 1.0) {
            m_panel->setGraphicsEffect(nullptr);
            return;
        }
        auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(m_panel->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect;
            m_panel->setGraphicsEffect(effect);
        }
        effect->setOpacity(m_fadeValue);
    });
    // A slide that ends at 0 while still marked open was a hide: this is where the panel actually
    // closes.
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        if (m_slideValue <= 0.0 && m_open) {
            m_open = false;
            m_panel->hide();
            m_frostTimer.stop();
        }
    });

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(8);
    m_headerSlot = new QVBoxLayout;
    m_headerSlot->setContentsMargins(16, 0, 16, 0);
    column->addLayout(m_headerSlot);
    m_searchBar = new QWidget;
    auto* searchLayout = new QVBoxLayout(m_searchBar);
    searchLayout->setContentsMargins(16, 0, 16, 0);
    // Typing rebuilds only the list; the header does not depend on the query.
    m_search = MockupPremiumComponents::searchField(
        [this](const QString& value) {
            m_query = value;
            rebuildList();
        },
        *m_sources.localization, QString());
    searchLayout->addWidget(m_search);
    // The bar starts collapsed; toggleSearch animates its maximum height between 0 and the field's
    // height.
    m_searchBar->setMaximumHeight(0);
    connect(m_searchHeight, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_searchBar->setMaximumHeight(value.toInt()); });
    column->addWidget(m_searchBar);
    auto* content = new QWidget;
    m_listColumn = new QVBoxLayout(content);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(6);
    m_scroll = clearScrollArea(content);
    column->addWidget(m_scroll, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 0);
    footer->addWidget(new IconBox(UiIcon::infoOutline(), 16, 14, false));
    m_footerText = text(QString(), TextStyle(T::textTertiary(this), 11, 500));
    footer->addWidget(m_footerText, 1);
    column->addLayout(footer);

    // Only the state listener is removed in the destructor; it rebuilds only while the panel is
    // open.
    m_events = m_sources.bus->subscribe(ifAlive(this, [this](const AppEvent& e) { onEvent(e); }));
    m_stateListener = m_sources.state->addListener(ifAlive(this, [this] {
        if (m_open)
            rebuild();
    }));
    bindLocalization(*this, *m_sources.localization);
    loadFavorites();
    // Asks once more after the current event is handled, unless the first load has already
    // produced a non-empty list.
    QTimer::singleShot(0, this, [this] {
        if (!(m_favorites.loaded && !m_favorites.ordered.isEmpty()))
            loadFavorites();
    });
    m_startupTimer.start();
}

DesktopServerPanel::~DesktopServerPanel()
{
    m_sources.state->removeListener(m_stateListener);
}

// A list with the same shared data and the same size counts as unchanged. Favourites are reloaded
// only for a changed list, and only while none have loaded or the loaded ones are empty.
void DesktopServerPanel::setInputs(Inputs inputs)
{
    const bool otherList = inputs.servers.constData() != m_inputs.servers.constData() ||
                           inputs.servers.size() != m_inputs.servers.size();
    m_inputs = std::move(inputs);
    if (otherList && !(m_favorites.loaded && !m_favorites.ordered.isEmpty()))
        loadFavorites();
    rebuild();
}

QList<VpnServer> DesktopServerPanel::displayServers() const
{
    // Header counts, list rows and reorder indices all use this one list, so they agree with one
    // another.
    return withPreviewCatalogServers(m_inputs.servers);
}

void DesktopServerPanel::retranslate(const AppLocalizations& l10n)
{
    m_search->setHint(l10n.searchServersHint());
    // The footer was made by text(), so the cast matches the real type.
    static_cast<settings_kit::KitText*>(m_footerText)->setText(l10n.hoverRightEdge());
    rebuild();
}

void DesktopServerPanel::loadFavorites()
{
    // Without a favourites source the list shows no favourites section.
    if (!m_sources.favorites)
        return;
    startFavoritesLoad(this, *m_sources.favorites, [this](const QStringList& ids) {
        m_favorites = {ids, true};
        rebuildList();
    });
}

// A selection request from the main screen header lifts the startup suppression and opens at once.
// A favourites update is applied only when it differs, which avoids needless list rebuilds.
void DesktopServerPanel::onEvent(const AppEvent& event)
{
    if (const auto* request = dynamic_cast<const ServerSelectionRequestEvent*>(&event)) {
        if (request->source() == QStringLiteral("main_screen_header")) {
            m_suppressed = false;
            showPanel();
        }
    } else if (const auto* favourites = dynamic_cast<const FavoritesUpdatedEvent*>(&event)) {
        if (m_favorites.differsFrom(favourites->favoriteServerIds())) {
            m_favorites = {favourites->favoriteServerIds(), true};
            rebuildList();
        }
    }
}

// Moving from the strip onto the panel sends the strip's leave, which schedules a hide, and then
// the panel's enter, which cancels it. The events are passed on unchanged.
bool DesktopServerPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool enter = type == QEvent::Enter || type == QEvent::HoverEnter;
    const bool leave = type == QEvent::Leave || type == QEvent::HoverLeave;
    if (watched == m_edge && (enter || leave)) {
        if (enter) {
            m_edgeHover = true;
            m_hideTimer.stop();
            if (!m_suppressed || m_open)
                scheduleOpen();
        } else {
            m_edgeHover = false;
            m_openTimer.stop();
            scheduleHide();
        }
    } else if (watched == m_panel && (enter || leave)) {
        if (enter) {
            m_panelHover = true;
            m_openTimer.stop();
            m_hideTimer.stop();
        } else {
            m_panelHover = false;
            scheduleHide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopServerPanel::scheduleOpen()
{
    // Suppression only blocks opening a closed panel; hovering an open one still restarts the open
    // delay.
    if (m_suppressed && !m_open)
        return;
    m_openTimer.start();
}

void DesktopServerPanel::scheduleHide()
{
    m_openTimer.stop();
    m_hideTimer.start();
}

// A disabled server list keeps the panel closed. Content and frost are built before showing, so
// the first frame is complete. Both animations start from their current values, so reopening
// during a hide reverses from where it was.
void DesktopServerPanel::showPanel()
{
    m_openTimer.stop();
    if (!m_open) {
        if (m_sources.state->serverListDisabled())
            return;
        m_open = true;
        m_expandedKey.reset();
        rebuild();
        refreshFrost();
        m_panel->show();
        m_panel->raise();
        m_edge->raise();
        m_frostTimer.start();
        const int ms = UiMotion::durationMs(m_timings.slide);
        for (QVariantAnimation* animation : {m_slide, m_fade}) {
            animation->stop();
            animation->setStartValue(animation == m_slide ? m_slideValue : m_fadeValue);
            animation->setEndValue(1.0);
            // The animation needs a positive duration; a zero setting is handled just below by
            // jumping to the end.
            animation->setDuration(std::max(ms, 1));
            animation->start();
        }
        if (ms <= 0) {
            m_slide->stop();
            m_fade->stop();
            m_slideValue = m_fadeValue = 1.0;
            // Stopped animations do not report a final value, so the effect is cleared here rather
            // than by the fade handler.
            m_panel->setGraphicsEffect(nullptr);
            applySlide();
        }
    }
    m_hideTimer.stop();
}

void DesktopServerPanel::hidePanel()
{
    if (!m_open)
        return;
    // With a zero duration the panel closes at once; otherwise the slide's finished handler closes
    // it when the slide reaches 0.
    const int ms = UiMotion::durationMs(m_timings.slide);
    if (ms <= 0) {
        m_slide->stop();
        m_fade->stop();
        m_slideValue = m_fadeValue = 0.0;
        m_open = false;
        m_panel->hide();
        m_frostTimer.stop();
        return;
    }
    for (QVariantAnimation* animation : {m_slide, m_fade}) {
        animation->stop();
        animation->setStartValue(animation == m_slide ? m_slideValue : m_fadeValue);
        animation->setEndValue(0.0);
        animation->setDuration(ms);
        animation->start();
    }
}

void DesktopServerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// The child fills the widget and the strip covers its rightmost edgeWidth pixels.
void DesktopServerPanel::place()
{
    m_child->setGeometry(rect());
    m_edge->setGeometry(width() - edgeWidth, 0, edgeWidth, height());
    applySlide();
}

void DesktopServerPanel::applySlide()
{
    // Slide 0 puts the panel just past the right edge and slide 1 flush with it. Example: with
    // width 1000 and panelWidth 300, slide 0 gives x 1000, 0.5 gives 850, and 1 gives 700.
    const int x = width() - panelWidth + int((1.0 - m_slideValue) * panelWidth);
    m_panel->setGeometry(x, 0, panelWidth, height());
}

void DesktopServerPanel::refreshFrost()
{
    // Grabs the child where the fully open panel sits, whatever the current slide.
    const QRect under(width() - panelWidth, 0, panelWidth, height());
    if (under.isEmpty())
        return;
    // A quarter-size copy blurs in a sixteenth of the time and looks the same once scaled up.
    QImage small = m_child->grab(under)
                       .toImage()
                       .scaled(std::max(1, under.width() / 4), std::max(1, under.height() / 4),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    stackBlur(small, 6);
    m_frost = small.scaled(under.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_panel->update();
}

void DesktopServerPanel::toggleSearch()
{
    m_searchVisible = !m_searchVisible;
    // The start height is capped at the field's height, so the animation never begins above its
    // own end value.
    const int full = m_search->sizeHint().height();
    const int ms = UiMotion::durationMs(m_timings.searchBar);
    m_searchHeight->stop();
    if (ms <= 0) {
        m_searchBar->setMaximumHeight(m_searchVisible ? full : 0);
    } else {
        m_searchHeight->setStartValue(
            m_searchBar->maximumHeight() > full ? full : m_searchBar->maximumHeight());
        m_searchHeight->setEndValue(m_searchVisible ? full : 0);
        m_searchHeight->setDuration(ms);
        m_searchHeight->start();
    }
    if (m_searchVisible)
        QTimer::singleShot(0, this, [this] { m_search->editor()->setFocus(); });
}

void DesktopServerPanel::rebuild()
{
    // The panel's content exists only while it is open: opening builds it afresh, so the
    // fleet's hundreds of rows are not built and held while nobody can see them.
    if (!m_open)
        return;
    rebuildHeader();
    rebuildList();
}

// A new header replaces the old one on each rebuild; the old one is hidden at once so both never
// show together, then deleted later. The active badge counts a session as running when the inputs
// say connected or the VPN state is active.
void DesktopServerPanel::rebuildHeader()
{
    const AppLocalizations& l10n = this->l10n();
    const QList<VpnServer> display = displayServers();
    const bool session = m_inputs.isConnected || C::isVpnSessionActive(m_inputs.vpnState);
    std::optional<QString> selectedId;
    if (m_inputs.selectedServer)
        selectedId = m_inputs.selectedServer->id;
    auto* search = P::serverPickerIconButton(
        UiIcon::search(), ifAlive(this, [this] { toggleSearch(); }), l10n.searchServers());
    search->setAccessibleName(l10n.searchServers());
    auto* header =
        new ServerPickerHeader({.title = l10n.serverLocations(),
                                .titlePixelSize = 16,
                                .titleWeight = 600,
                                .leading = new IconBox(UiIcon::globe(), 32, 18, true),
                                .availableCount = C::countAvailableServers(display),
                                .badge = C::resolveActiveServerBadge(selectedId, display, session),
                                .badgeTopSpacing = 6,
                                .actions = {search}},
                               l10n);
    if (m_header) {
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header;
    m_headerSlot->addWidget(header);
}

// The UI switch target wins over the event target. A row shows connecting when it is the switch
// target, or when there is no target and it is the selected server while connecting. A row is
// disabled when the list is locked, the server is inactive, or a connect is under way and the
// state is not one of the four settled ones.
ServerPickerListRow::Config DesktopServerPanel::rowConfig(const VpnServer& server)
{
    const AppLocalizations& l10n = this->l10n();
    std::optional<QString> switchTarget = m_sources.switchStore->uiTargetId();
    if (!switchTarget)
        switchTarget = m_sources.switchStore->eventTargetId();
    const bool locked = m_sources.state->serverListDisabled();
    const bool isSelectedRow = m_inputs.selectedServer && m_inputs.selectedServer->id == server.id;
    const bool isConnectedRow = m_inputs.isConnected && isSelectedRow;
    const bool isSwitchTarget = switchTarget == server.id;
    const bool isConnectingRow =
        isSwitchTarget || (!switchTarget && m_inputs.isConnecting && isSelectedRow);
    const QString& state = m_inputs.vpnState;
    const bool settledText = state == QStringLiteral("disconnected") ||
                             state == QStringLiteral("connected") ||
                             state == QStringLiteral("paused") || state == QStringLiteral("error");
    const bool disabled = locked || !server.isActive || (m_inputs.isConnecting && !settledText);
    const QString country =
        server.country.trimmed().isEmpty() ? l10n.unknownCountry() : server.country;
    // The callbacks capture a copy, so they do not keep a reference to a server in a list that a
    // rebuild replaces.
    const VpnServer copy = server;
    const auto flag = PremiumLayoutRules::flagBadgeSource(&server, nullptr, {});
    return {.title = CountryUtils::getServerDisplayLabel(server.city, country),
            .isDisabled = disabled,
            .status = C::listRowDisplay(l10n, isConnectedRow, isConnectingRow, !server.isActive,
                                        state == QStringLiteral("paused"), isSwitchTarget),
            .flagText = flag.fallbackText,
            .flagUrl = flag.imageUrl,
            .isFavorite = m_favorites.contains(server.id),
            .margin = std::nullopt,
            .onFavoriteToggle = ifAlive(this, [this, copy] { toggleFavorite(copy); }),
            .onTap = ifAlive(this,
                             [this, copy] {
                                 if (m_inputs.onServerSelected)
                                     m_inputs.onServerSelected(copy);
                             }),
            .tappable = !disabled,
            .cache = m_sources.flags,
            .trailing = nullptr};
}

// Favourite rows use keys starting "fav_" and list rows "row:", so a favourite server keeps two
// separate rows. A kept row keeps its existing trailing widget, so the grip is built only once;
// the updater's result is whatever apply returns.
ServerPickerListRow* DesktopServerPanel::serverRow(const QString& key, const VpnServer& server,
                                                   bool withGrip)
{
    ServerPickerListRow::Config config = rowConfig(server);
    ServerPickerListRow* row = m_retained.take<ServerPickerListRow>(
        key,
        [&] {
            config.trailing = withGrip ? new DragGrip : nullptr;
            auto* made = ServerPickerTile::listRow(config);
            made->setObjectName(key);
            return made;
        },
        [&](ServerPickerListRow* kept) {
            config.trailing = kept->config().trailing;
            return kept->apply(config);
        });
    m_rows << row;
    return row;
}

QWidget* DesktopServerPanel::sectionLabel(const QString& text)
{
    // Keyed by its text, so a change of language brings a new one.
    return m_retained.take<QWidget>(
        QStringLiteral("label:") + text,
        [this, text] { return P::serverPickerSectionLabel(this, text); },
        [](QWidget*) { return true; });
}

// The card is marked when any of its servers is the selected one, and expanded when its key is the
// open key. The fill copies the group's servers and builds their rows into the section body,
// making the body's layout the first time.
QWidget* DesktopServerPanel::countryCard(const VpnServerCountryGroup& group,
                                         const std::optional<QString>& open)
{
    const bool marked =
        m_inputs.selectedServer &&
        std::any_of(group.servers.begin(), group.servers.end(),
                    [&](const VpnServer& s) { return s.id == m_inputs.selectedServer->id; });
    const QString key = group.key;
    const bool expanded = open == key;
    const int count = int(group.servers.size());
    const VpnServer primary = group.primary();
    auto onTap = ifAlive(this, [this, key] { onSection(key); });
    const QList<VpnServer> servers = group.servers;
    PickerCountrySection::Fill fill = [this, servers](QWidget* body) {
        auto* rows = dynamic_cast<QVBoxLayout*>(body->layout());
        if (!rows) {
            rows = new QVBoxLayout(body);
            rows->setContentsMargins(0, 0, 0, 6);
            rows->setSpacing(0);
        }
        QList<QWidget*> placed;
        for (const VpnServer& server : servers)
            placed << serverRow(QStringLiteral("row:") + server.id, server, false);
        placeInOrder(rows, placed);
    };
    const PickerCountrySection::Look look{key,      group.label, count, primary, expanded,
                                          expanded, marked,      onTap, fill,    m_sources.flags};
    // The holder adds 12 px side margins around the section. For a kept holder the new look is
    // applied to its section, and a holder without one reports failure.
    QWidget* holder = m_retained.take<QWidget>(
        QStringLiteral("section:") + key,
        [&look] {
            auto* made = new QWidget;
            auto* layout = new QVBoxLayout(made);
            layout->setContentsMargins(12, 0, 12, 0);
            layout->addWidget(PickerCountrySection::forGroup(look));
            return made;
        },
        [&look](QWidget* kept) {
            auto* section =
                kept->findChild<PickerCountrySection*>(QString(), Qt::FindDirectChildrenOnly);
            if (section)
                section->apply(look);
            return section != nullptr;
        });
    // Collected so toggleCountrySection can reach every section shown in this pass.
    m_sections << holder->findChild<PickerCountrySection*>(QString(), Qt::FindDirectChildrenOnly);
    return holder;
}

// Per-pass pointers are cleared first because the earlier widgets may be dropped by this pass.
// Cases: an empty catalog shows one message, no matches shows another with a clear link, otherwise
// favourites come first, then all servers by country.
void DesktopServerPanel::rebuildList()
{
    if (!m_scroll || !m_open)
        return;
    m_rows.clear();
    m_sections.clear();
    m_favoriteList = nullptr;
    m_clearSearch = nullptr;
    m_emptyText.clear();
    const AppLocalizations& l10n = this->l10n();
    QList<QWidget*> items;
    m_retained.begin();

    const QList<VpnServer> display = displayServers();
    const QList<VpnServer> filtered = C::filterVpnServersByCountry(display, m_query);
    if (display.isEmpty()) {
        m_emptyText = l10n.noServersAvailable();
        items << m_retained.fresh<QWidget>(QStringLiteral("empty"), [this] {
            return pickerMessageBody(UiIcon::globe(), m_emptyText, nullptr, 40);
        });
    } else if (filtered.isEmpty()) {
        m_emptyText = l10n.noServersMatchSearch();
        items << m_retained.fresh<QWidget>(QStringLiteral("empty"), [this, &l10n] {
            // The clear link appears only while there is a query to clear.
            if (!m_query.isEmpty()) {
                auto* label = text(l10n.clearSearch(), TextStyle(T::amber, 14, 600));
                // Clears the field and the query, then rebuilds the list with every server.
                m_clearSearch = new ClickableWidget(label, ifAlive(this, [this] {
                                                        m_search->editor()->clear();
                                                        m_query.clear();
                                                        rebuildList();
                                                    }));
            }
            return pickerMessageBody(UiIcon::search(), m_emptyText, m_clearSearch, 40);
        });
    } else {
        // Favourites are taken from the filtered list, so a search narrows them too.
        const QList<VpnServer> favourites = m_favorites.shownOf(filtered);
        if (!favourites.isEmpty()) {
            items << sectionLabel(l10n.favorites());
            m_favoriteList = m_retained.take<FavoriteReorderList>(
                QStringLiteral("favourites"),
                [this] {
                    return new FavoriteReorderList(
                        ifAlive(this, [this](int from, int to) { onFavoriteReorder(from, to); }));
                },
                [](FavoriteReorderList*) { return true; });
            QList<QWidget*> favouriteRows;
            // Each favourite row gets a drag-start listener carrying its position; a kept row has
            // its listener's index updated instead of getting a second listener.
            for (int i = 0; i < favourites.size(); ++i) {
                const QString key = QStringLiteral("fav_") + favourites[i].id;
                ServerPickerListRow* row = serverRow(key, favourites[i], true);
                HapticReorderableDelayedDragStartListener* listener = nullptr;
                for (QObject* child : row->children())
                    if ((listener =
                             dynamic_cast<HapticReorderableDelayedDragStartListener*>(child)))
                        break;
                if (listener)
                    listener->setIndex(i);
                else
                    new HapticReorderableDelayedDragStartListener(i, row);
                favouriteRows << row;
            }
            m_favoriteList->setRows(favouriteRows);
            items << m_favoriteList;
            items << m_retained.take<QFrame>(
                QStringLiteral("divider"),
                [] {
                    auto* divider = new QFrame;
                    divider->setFrameShape(QFrame::HLine);
                    divider->setStyleSheet(QStringLiteral("color: rgba(148,163,184,60);"));
                    return divider;
                },
                [](QFrame*) { return true; });
        }
        items << sectionLabel(l10n.allServers());
        const auto groups = C::groupVpnServersByCountry(filtered);
        const auto open = C::resolveExpandedCountryKey(m_expandedKey, groups, m_query);
        for (const VpnServerCountryGroup& group : groups) {
            // A country with a single server shows as a plain row instead of a card.
            if (group.servers.size() == 1)
                items << serverRow(QStringLiteral("row:") + group.servers.first().id,
                                   group.servers.first(), false);
            else
                items << countryCard(group, open);
        }
    }
    // Items are placed only after finish, so the layout gets the final set of widgets for this
    // pass.
    m_retained.finish();
    placeInOrder(m_listColumn, items);
    // The bottom spacing is added only when servers are listed; the stretch keeps items packed at
    // the top.
    if (!filtered.isEmpty())
        m_listColumn->addSpacing(12);
    m_listColumn->addStretch(1);
}

void DesktopServerPanel::onSection(const QString& key)
{
    // Keeps the returned key, so the expanded country survives later rebuilds.
    m_expandedKey = toggleCountrySection(m_expandedKey, key, m_sections, m_scroll, this);
}

void DesktopServerPanel::onFavoriteReorder(int oldIndex, int newIndex)
{
    // Recomputed with the same filter as the displayed list, so the drag indices refer to the same
    // rows the user saw.
    const QList<VpnServer> shown =
        m_favorites.shownOf(C::filterVpnServersByCountry(displayServers(), m_query));
    QStringList shownIds;
    for (const VpnServer& server : shown)
        shownIds << server.id;
    const auto reordered = reorderFavorites(m_favorites.ordered, shownIds, oldIndex, newIndex);
    // No usable result, or an unchanged order, writes nothing.
    if (!reordered || *reordered == m_favorites.ordered)
        return;
    // The order changes in memory before the store runs, so the list shows it at once whether or
    // not the store succeeds.
    m_favorites.ordered = *reordered;
    // The rows are kept, so they can take their new places while the drop is handled.
    rebuildList();
    if (m_sources.favorites)
        startDetached(storeOrderTask(m_sources.favorites, *reordered),
                      QStringLiteral("panel favourites order"));
}

void DesktopServerPanel::toggleFavorite(const VpnServer& server)
{
    if (!m_sources.favorites)
        return;
    const QString id = server.id;
    const bool was = m_favorites.contains(id);
    // The callback updates the local set, shows a short note on the current snack host if there is
    // one, then rebuilds the list so the favourites section and the stars match.
    startFavoriteToggle(this, *m_sources.favorites, id, was, [this, id](bool nowFavorite) {
        m_favorites.applyToggle(id, nowFavorite);
        if (SnackHost* host = SnackHost::current())
            host->showText(nowFavorite ? l10n().addedToFavorites() : l10n().removedFromFavorites(),
                           std::chrono::milliseconds(800));
        rebuildList();
    });
}

} // namespace velmo
