/*
 * Builds the home screen and keeps it up to date. The screen holds the header, the kill switch
 * banner, and a body column with the status block, the connect eye, a slot for the cancel pill, a
 * spacer kept for the joke bubble and the bottom section. The constructor builds everything once;
 * rebuild then reapplies state from a fresh status snapshot on each resize and retranslate. The
 * status widget and cancel pill are replaced only when their kind changes. The joke bubble floats
 * over the body and is placed by placeJoke whenever the body, the eye box or the eye moves or
 * resizes. An application-wide event filter tracks left-button drags and may open the server
 * picker through swipeOpensPicker.
 */
#include "ui/home/main_screen_ui_builder.h"

#include "core/models/vpn_platform_stage.h"
#include "core/utils/country_utils.h"
#include "l10n/app_localizations.h"
#include "ui/settings_kit/kit_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo {

namespace {

// Margin around the eye's global rect within which a drag never opens the picker.
constexpr double kEyeGuard = 28;
// A single move step must go up by more than 8 px (deltaY below -8) to count as a swipe.
constexpr double kSwipeMinDelta = -8;
// Only points more than 200 px below the window's top can start a swipe.
constexpr double kSwipeTopBand = 200;
// The pill slot's fixed height; reserveJokeRoom subtracts it because the slot already sits under
// the eye.
constexpr int kPillSlotHeight = 62;
constexpr int kPillGap = 20;
constexpr int kSideMargin = 24;
// The joke bubble keeps this far from the window's sides and below the eye.
constexpr int kJokeEdge = 12;
constexpr int kJokeEyeGap = 8;

// Deleted later: the old widget may be the one whose event is running right now.
void retire(QWidget* widget)
{
    // Callers drop or replace their own pointer right after this, so the retired widget is never
    // reached through it again.
    QPointer<QWidget> current(widget);
    settings_kit::replaceView(current, nullptr, nullptr);
}

// An empty string counts as absent, so an empty country code falls through to the next source.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

HomePresentation HomePresentation::of(const HomeStatusSources& s)
{
    HomePresentation p;
    // A connect attempt is a UI intent, or a connect lock without a disconnect lock; a
    // disconnecting intent vetoes both.
    const bool connectAttempt =
        (s.connectUiIntent || (s.connectLock && !s.disconnectLock)) && !s.disconnectingIntent;
    // While a presentation transition runs, "connected" is held back even at stage connected, and
    // connecting is shown instead. Example: stage connected with a transition on gives
    // showConnected false, showConnecting true, and phase connecting.
    p.showConnected = s.stage == VpnStage::connected && !s.presentationTransition;
    p.showConnecting = (s.presentationTransition || connectAttempt) && !p.showConnected;
    p.phase = p.showConnecting  ? VpnVisualPhase::connecting
              : p.showConnected ? VpnVisualPhase::connected
                                : VpnVisualPhase::idle;
    // The joke is hidden while connecting, disconnecting or switching servers.
    p.jokeVisible =
        !(p.showConnecting || s.disconnectingIntent || s.switchUiActive || s.switchInProgress);
    return p;
}

std::optional<HomeLocationInfo>
HomeLocationInfo::resolve(const std::optional<Server>& displayServer,
                          const std::optional<VpnServer>& selected,
                          const QString& providerCountryCode, const AppLocalizations& l10n)
{
    // The server itself, not only its country: the eye connects exactly the one named here.
    QString title;
    // The title comes from the displayed server first, and from the selected one only when that
    // gave no text.
    if (displayServer)
        title = CountryUtils::getServerPlaceLabel(displayServer->city, displayServer->name,
                                                  displayServer->country);
    if (title.isEmpty() && selected)
        title =
            CountryUtils::getServerPlaceLabel(selected->city, selected->name, selected->country);

    // The country code comes from the displayed server, then the selected one, then the provider;
    // empty codes are skipped.
    QString code = providerCountryCode;
    if (auto own = nonEmpty(displayServer ? displayServer->countryCode : std::nullopt))
        code = *own;
    else if (auto picked = nonEmpty(selected ? selected->countryCode : std::nullopt))
        code = *picked;

    // No info is returned only when there is no title, no server of either kind, and the code is
    // empty or "XX" in any case. Example: provider code "xx" with no servers gives nullopt;
    // provider code "FR" gives a chooseAServer title.
    if (title.isEmpty() && (code.isEmpty() || code.toUpper() == QLatin1String("XX")) &&
        !displayServer && !selected)
        return std::nullopt;
    if (title.isEmpty())
        title = l10n.chooseAServer();
    return HomeLocationInfo{title, selected, displayServer, code};
}

bool swipeOpensPicker(const HomeSwipeInput& input, const HomeStatusSources& s)
{
    // A drag starting on or near the eye belongs to the eye, not to the picker swipe.
    if (input.eyeRect && input.eyeRect->adjusted(-kEyeGuard, -kEyeGuard, kEyeGuard, kEyeGuard)
                             .contains(input.global))
        return false;
    // Any connect or disconnect in progress, whether from runtime, intent, stage or lock, blocks
    // the swipe.
    const bool busy = s.runtimeConnecting || s.runtimeDisconnecting || s.connectingIntent ||
                      s.disconnectingIntent || s.presentationTransition ||
                      s.stage == VpnStage::disconnecting || s.disconnectLock;
    if (busy)
        return false;
    if (!(input.deltaY < kSwipeMinDelta))
        return false;
    if (!(input.windowY > kSwipeTopBand))
        return false;
    // The server list's disabled flag is checked last; it alone can still refuse an otherwise
    // valid swipe.
    return !s.serverListDisabled;
}

// The rest of the height under the header: its gaps follow its own height.
class MainScreenUIBuilder::Body : public QWidget {
public:
    explicit Body(QWidget* parent = nullptr) : QWidget(parent), m_column(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("homeBody"));
        setAttribute(Qt::WA_TranslucentBackground);
        m_column->setSpacing(0);
        // At construction the height is still 0, so the top and bottom margins start at 0 until
        // the first resize.
        applyGaps();
    }
    QVBoxLayout& column() { return *m_column; }
    std::function<void()> onResized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The gaps are set before the base handler, and onResized runs after it, so the joke is
        // placed against the new height.
        applyGaps();
        QWidget::resizeEvent(event);
        if (onResized)
            onResized();
    }

private:
    void applyGaps()
    {
        const int h = height();
        // Example: a 600 px body gets a top margin of 45 and a bottom margin of qRound(7.2) = 7.
        m_column->setContentsMargins(kSideMargin, qRound(0.075 * h), kSideMargin,
                                     qRound(0.012 * h));
    }

    QVBoxLayout* m_column;
};

// Holds the eye control and gives it at most the room there is, square and centred.
class MainScreenUIBuilder::ConnectBox : public QWidget {
public:
    explicit ConnectBox(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("connectBox"));
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setControl(QWidget* control)
    {
        m_control = control;
        // The control is reparented into the box and placed at once, and the size hint follows the
        // control's.
        control->setParent(this);
        updateGeometry();
        place();
    }
    QSize sizeHint() const override { return m_control ? m_control->sizeHint() : QSize(); }
    // 48 by 48 is the least the layout may give the eye.
    QSize minimumSizeHint() const override { return {48, 48}; }
    void place()
    {
        if (!m_control)
            return;
        const QSize wanted = m_control->sizeHint();
        // Example: a 300 by 250 box and a control wanting 420 by 420 give side 250, placed at x 25
        // and y 0.
        const int side = std::min({width(), height(), wanted.width(), wanted.height()});
        m_control->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    QWidget* m_control = nullptr;
};

MainScreenUIBuilder::MainScreenUIBuilder(MainScreenUiSources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_content(new QWidget), m_body(new Body),
      m_statusHolder(new QWidget), m_connectBox(new ConnectBox), m_pillSlot(new QWidget)
{
    setObjectName(QStringLiteral("mainScreenContent"));
    // The localization pointer is dereferenced unchecked, so the sources must supply one.
    LocalizationHost& localization = *m_sources.localization;
    const AppLocalizations& l10n = localization.l10n();
    const HomeStatusSources status = m_sources.status();

    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = MainScreenUIComponents::buildHeader(m_sources.header);
    column->addWidget(m_header);
    column->addWidget(new KillSwitchActiveBanner);
    column->addWidget(m_body, 1);

    m_statusHolder->setAttribute(Qt::WA_TranslucentBackground);
    auto* statusLayout = new QVBoxLayout(m_statusHolder);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_connect = MainScreenUIComponents::buildConnectButton(
        VelmoConnectButtonConfig::from(connectControlState(status, 420), m_sources.connect),
        m_sources.pulse, m_sources.eyeRandom, m_sources.eyeTimings);
    m_connectBox->setControl(m_connect);
    m_pillSlot->setObjectName(QStringLiteral("cancelPillSlot"));
    m_pillSlot->setAttribute(Qt::WA_TranslucentBackground);
    m_pillSlot->setFixedHeight(kPillSlotHeight);
    auto* pillLayout = new QVBoxLayout(m_pillSlot);
    pillLayout->setContentsMargins(0, kPillGap, 0, 0);
    pillLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_bottom = MainScreenUIComponents::buildBottomSection(m_sources.bottom, localization, {});

    QVBoxLayout& body = m_body->column();
    body.addWidget(m_statusHolder);
    body.addStretch(1);
    body.addWidget(m_connectBox, 0);
    body.addWidget(m_pillSlot);
    // Weight 2, and never less than the joke needs under the pill's slot (placeJoke).
    m_jokeRoom = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    body.addSpacerItem(m_jokeRoom);
    // Stretch 2 here against stretch 1 above the eye, so spare height splits two parts below the
    // pill to one above the status.
    body.setStretch(body.count() - 1, 2);
    body.addWidget(m_bottom);

    // The bubble is a child of the body but not in its column: it floats, and only placeJoke sets
    // its geometry.
    m_joke = new VelmoHomeJokeBubble(true, m_body, m_sources.jokeFetch);
    m_body->onResized = [this] { placeJoke(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainScreenBackground(m_content, nullptr, m_sources.background));

    // Filtering the whole application lets this widget see mouse events of every descendant as
    // well as the eye's moves and resizes; the destructor removes the filter.
    qApp->installEventFilter(this);
    // Set only now, so resize events that arrive during construction do not run rebuild on a
    // half-built screen.
    m_built = true;
    Q_UNUSED(l10n);
    bindLocalization(*this, localization);
}

MainScreenUIBuilder::~MainScreenUIBuilder()
{
    qApp->removeEventFilter(this);
}

QWidget& MainScreenUIBuilder::body()
{
    return *m_body;
}

VpnStatusOverlay& MainScreenUIBuilder::statusOverlay()
{
    // m_statusConnected records which type m_statusWidget holds; both casts rely on rebuildStatus
    // keeping the two in step.
    if (m_statusConnected)
        return static_cast<VpnConnectedStatusOverlay*>(m_statusWidget)->overlay();
    return *static_cast<VpnStatusOverlay*>(m_statusWidget);
}

void MainScreenUIBuilder::retranslate(const AppLocalizations&)
{
    // A language change rebuilds everything, since every visible text comes from l10n inside
    // rebuild.
    rebuild();
}

void MainScreenUIBuilder::rebuild()
{
    // Ignored until the constructor has finished building the parts that rebuild touches.
    if (!m_built)
        return;
    const AppLocalizations& l10n = m_sources.localization->l10n();
    const HomeStatusSources status = m_sources.status();
    // Kept for the pill and joke decisions below.
    m_presentation = HomePresentation::of(status);

    m_header->refresh();
    rebuildStatus(status, l10n);

    // The window's width, not this widget's, feeds the eye's config and the traffic display, which
    // shows from 350 px up.
    const double windowWidth = window()->width();
    m_connect->apply(VelmoConnectButtonConfig::from(connectControlState(status, windowWidth),
                                                    m_sources.connect));
    m_connectBox->updateGeometry();
    m_connectBox->place();

    // The pill is created on the first rebuild that needs it and retired when it is no longer
    // wanted; otherwise the same widget is kept.
    const bool pill = m_presentation.showsCancelPill();
    if (pill && !m_cancelPill) {
        m_cancelPill = new CancelConnectionPill(l10n.cancelConnection(), m_sources.cancel);
        m_pillSlot->layout()->addWidget(m_cancelPill);
    } else if (!pill && m_cancelPill) {
        retire(m_cancelPill);
        m_cancelPill = nullptr;
    }
    if (m_cancelPill) {
        m_cancelPill->setText(l10n.cancelConnection());
        m_cancelPill->setAccessibleName(l10n.cancelConnection());
        // Refixed to its hint after each text change, so the slot's centred alignment holds in any
        // language.
        m_cancelPill->setFixedSize(m_cancelPill->sizeHint());
    }

    HomeBottomServerInputs bottom;
    bottom.stage = status.stage;
    bottom.connectingIntent = status.connectingIntent;
    bottom.currentServer = m_sources.displayServer ? m_sources.displayServer() : std::nullopt;
    bottom.selectedServer = m_sources.selectedServer ? m_sources.selectedServer() : std::nullopt;
    bottom.showTraffic = windowWidth >= 350;
    m_bottom->apply(std::move(bottom));

    m_joke->setChipLabel(l10n.jokeChipLabel());
    m_joke->setJokeVisible(m_presentation.jokeVisible);
    // Placed again after the visibility and label change, since its height may differ.
    placeJoke();
}

void MainScreenUIBuilder::rebuildStatus(const HomeStatusSources& status,
                                        const AppLocalizations& l10n)
{
    const StatusPresentation presentation = chooseStatusPresentation(status, l10n);
    const auto location = HomeLocationInfo::resolve(
        m_sources.displayServer ? m_sources.displayServer() : std::nullopt,
        m_sources.selectedServer ? m_sources.selectedServer() : std::nullopt,
        m_sources.countryCode ? m_sources.countryCode() : QString(), l10n);
    VpnStatusOverlayConfig config;
    config.title = presentation.title;
    config.l10n = &l10n;
    config.subtitle = presentation.subtitle;
    // On a first start the title already says "Choose a server": the row says how.
    const bool firstStartTitle =
        presentation.kind == StatusPresentationKind::idle && !status.hasEverConnected;
    // Location title first. Otherwise, on a first start while idle, a hint on how to choose; else
    // the plain "choose a server".
    config.locationTitle = location          ? location->title
                           : firstStartTitle ? l10n.tapToChooseLocation()
                                             : l10n.chooseAServer();
    if (location) {
        config.vpnServer = location->vpnServer;
        config.server = location->server;
        // The flag is the named place's: while the home names another server than the
        // selected one (a switch on its way), the selected one's flag would not match.
        if (config.server && config.vpnServer && config.server->id != config.vpnServer->id &&
            !config.server->country.trimmed().isEmpty())
            config.vpnServer.reset();
        config.countryCode = location->countryCode;
    }
    // With the server list disabled, no tap handler is set, so the location row does nothing on
    // tap.
    if (!status.serverListDisabled)
        config.onLocationTap = m_sources.openPicker;

    const bool connected = presentation.kind == StatusPresentationKind::connected;
    // A new widget is built only when there is none yet or the kind flips between connected and
    // not; otherwise the config is applied in place.
    if (!m_statusWidget || connected != m_statusConnected) {
        retire(m_statusWidget);
        if (connected)
            m_statusWidget = new VpnConnectedStatusOverlay(config, m_sources.duration);
        else
            m_statusWidget = new VpnStatusOverlay(config);
        m_statusWidget->setObjectName(QStringLiteral("statusBlock"));
        m_statusConnected = connected;
        m_statusHolder->layout()->addWidget(m_statusWidget);
    } else if (connected) {
        static_cast<VpnConnectedStatusOverlay*>(m_statusWidget)->apply(config);
    } else {
        static_cast<VpnStatusOverlay*>(m_statusWidget)->apply(config);
    }
    // A fresh centred row is built on every call and handed to the current overlay.
    auto* centred = new QWidget;
    centred->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(MainScreenUIComponents::buildSelectedLocationRow(
        l10n, config.countryCode.value_or(QString()), config.locationTitle, config.onLocationTap,
        config.server, config.vpnServer));
    row->addStretch(1);
    statusOverlay().setLocationRow(centred);
}

void MainScreenUIBuilder::placeJoke()
{
    const int w = m_body->width();
    const int h = m_body->height();
    // Inside the window with room for the pressed bubble's growth, even at the narrowest width.
    const int width = std::min(std::clamp(qRound(0.72 * w), 240, 340), w - 2 * kJokeEdge);
    const int left =
        std::clamp(qRound(0.22 * w), kJokeEdge, std::max(kJokeEdge, w - kJokeEdge - width));
    const int height =
        m_joke->hasHeightForWidth() ? m_joke->heightForWidth(width) : m_joke->sizeHint().height();
    // The default top puts the bubble's bottom 30% of the body's height above the body's lower
    // edge.
    const int top = h - qRound(0.30 * h) - height;
    // Room is reserved before placing, so the column can make space under the pill for this
    // height.
    reserveJokeRoom(height);
    // The bubble never covers the eye, which is what the user presses, nor the quick row: it
    // sits between them, on its own line where it can. Only a window too short for the eye's
    // smallest size leaves no room there: then beside the eye, or under it.
    const QRect eye(m_connect->mapTo(m_body, QPoint(0, 0)), m_connect->size());
    // With no visible eye, the default position is used.
    if (!m_connect->isVisibleTo(m_body) || eye.isEmpty()) {
        m_joke->setGeometry(left, top, width, height);
        m_joke->raise();
        return;
    }
    // below is the first line clear of the eye plus a gap; floor is the bottom section's top minus
    // a gap.
    const int below = eye.bottom() + 1 + kJokeEyeGap;
    const int floor = m_bottom->mapTo(m_body, QPoint(0, 0)).y() - kJokeEyeGap;
    const int besideWidth = std::min(340, eye.left() - 2 * kJokeEdge);
    if (below + height <= floor) {
        // It fits between the eye and the bottom section, so the default top is clamped into that
        // band.
        m_joke->setGeometry(left, std::clamp(top, below, floor - height), width, height);
    } else if (besideWidth >= 240) {
        const int besideHeight = m_joke->hasHeightForWidth() ? m_joke->heightForWidth(besideWidth)
                                                             : m_joke->sizeHint().height();
        m_joke->setGeometry(eye.left() - kJokeEdge - besideWidth, eye.center().y(), besideWidth,
                            besideHeight);
    } else {
        // With no room anywhere, it goes just under the eye and may overlap the bottom section.
        m_joke->setGeometry(left, below, width, height);
    }
    m_joke->raise();
}

void MainScreenUIBuilder::reserveJokeRoom(int jokeHeight)
{
    // The slot under the eye already gives part of it; the eye scales down for the rest.
    const int room = std::max(0, kJokeEyeGap + jokeHeight + kJokeEyeGap - kPillSlotHeight);
    // An unchanged size returns early. A relayout can resize the body and run placeJoke again.
    if (m_jokeRoom->sizeHint().height() == room)
        return;
    m_jokeRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    m_body->column().invalidate();
}

void MainScreenUIBuilder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize reapplies the full state, including the eye config that depends on window
    // width.
    if (m_built)
        rebuild();
}

bool MainScreenUIBuilder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Any move or resize of the eye box or the eye repositions the joke; the event still passes
    // on.
    if ((type == QEvent::Move || type == QEvent::Resize) &&
        (watched == m_connectBox || watched == m_connect)) {
        placeJoke();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only mouse events on this widget or its descendants are tracked; other windows' events are
    // left alone.
    if (!widget || !(widget == this || isAncestorOf(widget)))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton) {
            // A left press starts tracking and clears openedThisPress, so each press can open the
            // picker at most once.
            m_pressed = true;
            m_openedThisPress = false;
            m_lastGlobal = mouse->globalPosition();
        }
    } else if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() == Qt::LeftButton)
            m_pressed = false;
    } else if (m_pressed && (mouse->buttons() & Qt::LeftButton)) {
        onDragUpdate(mouse->globalPosition());
    }
    // Never consumes an event, so children still handle their own presses and drags.
    return false;
}

void MainScreenUIBuilder::onDragUpdate(QPointF global)
{
    // The delta is measured from the previous move, not the press point, so swipeOpensPicker
    // judges each step alone.
    const double deltaY = global.y() - m_lastGlobal.y();
    m_lastGlobal = global;
    // The last position was already updated, so deltas stay per step even after the picker opened
    // or when there is no picker.
    if (m_openedThisPress || !m_sources.openPicker)
        return;
    HomeSwipeInput input;
    input.global = global;
    input.deltaY = deltaY;
    input.windowY = window()->mapFromGlobal(global).y();
    // The eye rect is given only when the eye has width, so a collapsed eye guards nothing.
    if (m_connect->width() > 0) {
        input.eyeRect =
            QRectF(QRectF(m_connect->mapToGlobal(QPointF(0, 0)), QSizeF(m_connect->size())));
    }
    if (!swipeOpensPicker(input, m_sources.status()))
        return;
    m_openedThisPress = true;
    m_sources.openPicker();
}

} // namespace velmo
