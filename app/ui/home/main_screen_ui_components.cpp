/*
 * Builds the home screen's fixed pieces: the header row, the selected-location pill, the cancel
 * pill, and static builders that create them or pass their inputs straight to constructors. The
 * header puts a wordmark on one side, which shrinks to fit, and action chips on the other. Each
 * chip publishes a navigation request on the event bus. The header adds or removes the gift chip
 * whenever the sign-in notifier fires, and it recomputes its padding from the window width on
 * every resize and show.
 */
#include "ui/home/main_screen_ui_components.h"

#include "core/events/app_event_bus.h"
#include "core/services/auth/app_session_identity.h"
#include "l10n/app_localizations.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QColor kCancelBorder{0xFFE19213u};
// Window width in pixels below which the header uses its tighter padding.
constexpr int kNarrowWindow = 350;

UiIcon settingsIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/settings.svg"));
}

// The referrals gift in its own colours.
class GiftImage : public QWidget {
public:
    // Mouse-transparent so presses reach the header action it is placed in, not the image.
    explicit GiftImage(QWidget* parent = nullptr)
        : QWidget(parent), m_svg(QStringLiteral(":/assets/icons/gift_box.svg"))
    {
        setObjectName(QStringLiteral("giftImage"));
        setFixedSize(26, 26);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_svg.render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer m_svg;
};

// The wordmark at its own size while it fits, else drawn scaled down to the width it gets.
class ScaleDownBox : public QWidget {
public:
    // The child is hidden and never paints itself; paintEvent renders a snapshot of it instead, so
    // it must stay hidden.
    explicit ScaleDownBox(QWidget* child, QWidget* parent = nullptr)
        : QWidget(parent), m_child(child)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        m_child->setParent(this);
        m_child->adjustSize();
        m_child->hide();
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QWidget* child() const { return m_child; }
    QSize sizeHint() const override { return m_child->sizeHint(); }
    // A zero minimum width lets the layout squeeze the box below the wordmark's width, while the
    // height stays at the wordmark's natural height.
    QSize minimumSizeHint() const override { return {0, m_child->sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QSize natural = m_child->sizeHint();
        // An empty natural size would also make the scale below divide by zero.
        if (natural.isEmpty())
            return;
        // The child is resized by hand because, while hidden, no layout sizes it.
        m_child->resize(natural);
        // Never shown itself: its layouts are brought up to date by hand.
        if (QLayout* own = m_child->layout())
            own->activate();
        for (QWidget* inner : m_child->findChildren<QWidget*>()) {
            if (QLayout* layout = inner->layout())
                layout->activate();
        }
        // Drawn at its own size first: the effects inside do not follow a scaled painter.
        const qreal ratio = devicePixelRatioF();
        QPixmap picture(natural * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        m_child->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // The scale is capped at 1, so the wordmark is never enlarged. For example, a 200-wide
        // wordmark in a 150-wide box gets scale 0.75 and is drawn 150 wide; in a 300-wide box it
        // stays 200 wide.
        const double scale = std::min(1.0, width() / static_cast<double>(natural.width()));
        const double shownWidth = natural.width() * scale;
        const double shownHeight = natural.height() * scale;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The wordmark hugs the start edge, which is the right edge in right-to-left layouts, and
        // is centred vertically.
        painter.drawPixmap(QRectF(rtl ? width() - shownWidth : 0, (height() - shownHeight) / 2,
                                  shownWidth, shownHeight),
                           picture, QRectF(picture.rect()));
    }

private:
    QWidget* m_child;
};

// Attached to every navigation request the header publishes, so receivers can tell the request
// came from this header.
QVariantMap headerSource()
{
    return {{QStringLiteral("source"), QStringLiteral("main_screen_header")}};
}

bool narrowWindow(const QWidget& widget)
{
    // Reads the top-level window's width, not the header's own width.
    return widget.window()->width() < kNarrowWindow;
}

} // namespace

MainScreenHeader::MainScreenHeader(HomeHeaderSources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_row(new QHBoxLayout(this)),
      m_actions(new QHBoxLayout)
{
    setObjectName(QStringLiteral("homeHeader"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Missing sources fall back to the process-wide bus and the session identity.
    if (!m_sources.bus)
        m_sources.bus = &AppEventBus::instance();
    if (!m_sources.hasFullAccount)
        m_sources.hasFullAccount = [] {
            return AppSessionIdentity::instance().hasFullAccountIdentitySync();
        };

    m_row->setSpacing(8);
    ChromePill* wordmark = PremiumLayout::brandWordmark(this, T::mainScreenHeroText());
    wordmark->setObjectName(QStringLiteral("brandWordmark"));
    m_row->addWidget(new ScaleDownBox(wordmark), 1, Qt::AlignVCenter);
    m_actions->setSpacing(4);
    m_row->addLayout(m_actions);

    // The bell shares the header's bus unless its own sources name one.
    if (!m_sources.bell.bus)
        m_sources.bell.bus = m_sources.bus;
    m_bell = new MainScreenNotificationsButton(T::mainScreenHeroText(), m_sources.bell);
    // The gear publishes "settings" from its first callback and "logs" from its second.
    m_gear = PremiumLayout::headerAction(
        settingsIcon(), T::mainScreenHeroText(), [this] { publish(QStringLiteral("settings")); },
        [this] { publish(QStringLiteral("logs")); });
    m_gear->setObjectName(QStringLiteral("homeGear"));
    m_actions->addWidget(m_bell);
    m_actions->addWidget(m_gear);

    // The listener captures this, so the destructor removes it using the same id.
    if (m_sources.authState)
        m_authListener = m_sources.authState->addListener([this] { refresh(); });
    // The window may not have its final width yet; Show and resize events apply the padding again.
    applyPadding();
    refresh();
}

MainScreenHeader::~MainScreenHeader()
{
    if (m_sources.authState)
        m_sources.authState->removeListener(m_authListener);
}

void MainScreenHeader::refresh()
{
    bool full = false;
    // If the identity check throws, the account counts as not full and no gift is shown.
    try {
        full = m_sources.hasFullAccount();
    } catch (...) {
        // No identity can be read yet: the header shows no gift.
    }
    // The m_gift checks make refresh idempotent: a repeated call with the same answer changes
    // nothing. Inserting at index 0 places the gift before the bell and the gear.
    if (full && !m_gift) {
        m_gift = PremiumLayout::headerAction(
            {}, T::mainScreenHeroText(), [this] { publish(QStringLiteral("referrals")); }, {},
            new GiftImage);
        m_gift->setObjectName(QStringLiteral("homeGift"));
        m_actions->insertWidget(0, m_gift);
    } else if (!full && m_gift) {
        // The gift is handed to replaceView with no replacement, then forgotten so that a later
        // refresh can build a fresh one.
        QPointer<QWidget> gift(m_gift);
        settings_kit::replaceView(gift, nullptr, nullptr);
        m_gift = nullptr;
    }
}

void MainScreenHeader::publish(const QString& destination) const
{
    m_sources.bus->publish(NavigationRequestEvent(destination, headerSource()));
}

void MainScreenHeader::applyPadding()
{
    const bool narrow = narrowWindow(*this);
    const int vertical = narrow ? 4 : 6;
    // For a narrow window the top margin is 6+4=10 and the bottom margin 4. Otherwise they are
    // 8+6=14 and 6. The side margins are always 24.
    m_row->setContentsMargins(24, (narrow ? 6 : 8) + vertical, 24, vertical);
}

void MainScreenHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyPadding();
}

bool MainScreenHeader::event(QEvent* event)
{
    // The window width can change between construction and showing, so the padding is recomputed
    // on Show.
    if (event->type() == QEvent::Show)
        applyPadding();
    return QWidget::event(event);
}

SelectedLocationRow::SelectedLocationRow(const Config& config, const AppLocalizations& l10n,
                                         QWidget* parent)
    : PremiumPressable(parent), m_title(new KitText)
{
    setObjectName(QStringLiteral("selectedLocationRow"));
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An empty optional is passed as a null pointer.
    m_flag =
        PremiumLayout::flagCircle(config.vpnServer ? &*config.vpnServer : nullptr, 20,
                                  config.server ? &*config.server : nullptr, config.countryCode);
    row->addWidget(m_flag, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    const QString title = config.title.trimmed();
    m_title->setObjectName(QStringLiteral("locationTitle"));
    m_title->setStyle(TextStyle(T::mainScreenHeroText(), 15, 600));
    m_title->setMaxLines(1);
    // A title that is blank after trimming shows the "choose a server" text instead.
    m_title->setText(title.isEmpty() ? l10n.chooseAServer() : title);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    // The chevron appears only when there is a tap action, matching hasChevron.
    if (config.onTap) {
        row->addSpacing(2);
        m_chevron = new KitIcon(UiIcon::chevronDown(), 18, T::mainScreenHeroText());
        m_chevron->setObjectName(QStringLiteral("locationChevron"));
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    // The content and the pill ignore the mouse so that presses land on this PremiumPressable
    // itself.
    auto* pill = PremiumLayout::chromePill(content, QMargins(14, 8, 12, 8));
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pill);
    // The Maximum policy keeps the pill no wider than its content.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setOnTap(config.onTap);
}

QString SelectedLocationRow::title() const
{
    return m_title->text();
}

QPainterPath SelectedLocationRow::inkShape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    return path;
}

CancelConnectionPill::CancelConnectionPill(const QString& label, std::function<void()> onTap,
                                           QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("cancelConnectionPill"));
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // The callback is moved into the slot; an empty callback makes clicks do nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize CancelConnectionPill::sizeHint() const
{
    QFont font = TextStyle(T::mainScreenHeroText(), 14, 500).font();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    // The width is 18 padding + 16 icon + 8 gap + text + 18 padding, and the height is 10 + 20 +
    // 10. For example, text 100 wide gives a 160×40 pill.
    return {18 + 16 + 8 + textWidth + 18, 10 + 20 + 10};
}

void CancelConnectionPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel border inside the widget and sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colourAt(kCancelBorder, 55), 1));
    QColor fill = T::surfaceFor(this);
    // The pressed state is checked first, so it wins over hover.
    if (isDown())
        fill = fill.lighter(130);
    else if (underMouse())
        fill = fill.lighter(115);
    painter.setBrush(fill);
    // A corner radius of half the height gives a capsule shape.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    const TextStyle style(T::mainScreenHeroText(), 14, 500);
    const QFont font = style.font();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const double contentWidth = 16 + 8 + textWidth;
    // The icon and text are centred as one group. With width 160 and text 100 wide, the group is
    // 124 wide and starts at 18.
    const double start = (width() - contentWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In left-to-right layouts the icon sits at start and the text at start+24, just past the 8
    // gap. In right-to-left layouts both mirror: with the numbers above, the icon spans 126–142
    // and the text 18–118.
    const QRectF iconBox(rtl ? width() - start - 16 : start, (height() - 16) / 2.0, 16, 16);
    UiIcon::close().paint(painter, iconBox, 16, style.colour);
    const QRectF textBox(rtl ? start : start + 24, 0, textWidth, height());
    painter.setFont(font);
    painter.setPen(style.colour);
    painter.drawText(textBox, Qt::AlignCenter, text());
}

MainScreenHeader* MainScreenUIComponents::buildHeader(HomeHeaderSources sources)
{
    return new MainScreenHeader(std::move(sources));
}

VelmoConnectButton*
MainScreenUIComponents::buildConnectButton(const VelmoConnectButtonConfig& config,
                                           AnimationManager* pulse, EyeRandom random,
                                           VelmoEyeTimings timings)
{
    // The button is created without a parent; the caller must place it.
    auto* button = new VelmoConnectButton(config, pulse, nullptr, std::move(random), timings);
    button->setObjectName(QStringLiteral("connectButton"));
    return button;
}

HomeBottomServerPanel* MainScreenUIComponents::buildBottomSection(HomeBottomServerSources sources,
                                                                  LocalizationHost& localization,
                                                                  HomeBottomServerInputs inputs)
{
    return new HomeBottomServerPanel(std::move(sources), localization, std::move(inputs));
}

SelectedLocationRow* MainScreenUIComponents::buildSelectedLocationRow(
    const AppLocalizations& l10n, const QString& countryCode, const QString& title,
    std::function<void()> onTap, const std::optional<Server>& server,
    const std::optional<VpnServer>& vpnServer)
{
    // The braces fill Config in field order: countryCode, title, onTap, server, vpnServer.
    return new SelectedLocationRow({countryCode, title, std::move(onTap), server, vpnServer}, l10n);
}

} // namespace velmo
