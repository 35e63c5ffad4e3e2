// The layout pieces, cards and server-picker building blocks, each in its states.
#include "gallery.h"

#include "ui/premium/flag_widget.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_cards.h"
#include "ui/premium/premium_layout.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/providers/localization_host.h"
#include "core/services/catalog/flag_image_cache.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace velmo::gallery {

namespace {

using T = PremiumUiTokens;

// A loopback server answering every request with a striped flag picture, so the badges show
// fetched images without leaving the machine; "/stall" is never answered.
class FlagServer {
public:
    // Listens on the IPv4 loopback address with no port given, so the system picks a free one;
    // every pending connection then gets a handler that answers its request once.
    FlagServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting clients, so the loop drains
            // them all until nextPendingConnection returns null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so the handler goes away with the socket; it
                // answers only once the chunk just read holds the blank line that ends the request
                // headers.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // "/stall" never answers: a flag that keeps its spinner.
                    if (!request.contains("\r\n\r\n") || request.startsWith("GET /stall"))
                        return;
                    // The same picture goes to every path other than "/stall", whatever file name
                    // the URL carries, and it is rendered again for each request.
                    const QByteArray body = picture();
                    // Content-Length tells the client where the body ends, and "Connection: close"
                    // matches the disconnect that follows.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Qt closes only after the pending response bytes are written, so the client
                    // still receives the whole image.
                    socket->disconnectFromHost();
                });
                // deleteLater frees each socket once its peer is gone; deleting it inside its own
                // signal handler would not be sound.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2.png").arg(m_server.serverPort()).arg(name);
    }

private:
    // Draws three 20-pixel bands that together cover the whole 90 by 60 image, so no uninitialised
    // pixel of the ARGB32 image is left. It returns the PNG bytes.
    static QByteArray picture()
    {
        QImage image(90, 60, QImage::Format_ARGB32);
        QPainter painter(&image);
        painter.fillRect(0, 0, 90, 20, QColor(0xFF1F2937u));
        painter.fillRect(0, 20, 90, 20, QColor(0xFFDC2626u));
        painter.fillRect(0, 40, 90, 20, QColor(0xFFFACC15u));
        // Painting must end before the image is saved, or the save could see an image still in use
        // by the painter.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QTcpServer m_server;
};

// Both live until the process ends: their sockets must not outlast the application object.
FlagServer& flagServer()
{
    // The first call creates the listener, so every sample with an image URL starts the loopback
    // server lazily.
    static auto* server = new FlagServer;
    return *server;
}

// In memory only: the gallery leaves nothing in the user's cache folder.
FlagImageCache& flagCache()
{
    // One cache is shared by the flag widgets of all three entries.
    static auto* cache = new FlagImageCache(FlagImageCacheOptions{});
    return *cache;
}

// Builds a server with id country+city, for example "Germany"+"Frankfurt" giving
// "GermanyFrankfurt". Every sample gets the same flag text. The image path is the country, or the
// city when the country is empty; withImage false leaves flagUrl unset.
VpnServer sample(const QString& country, const QString& city, const QString& ip,
                 const QString& load, bool withImage = true)
{
    VpnServer server;
    server.id = country + city;
    server.country = country;
    server.city = city;
    server.flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    if (withImage)
        server.flagUrl = flagServer().url(country.isEmpty() ? city : country);
    server.ipAddress = ip;
    server.loadPercentage = load;
    return server;
}

// Sends a synthetic enter event synchronously, with the local, scene and global positions all at
// (1,1). The widget then takes its hover look without a real pointer.
void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &enter);
}

// The row has no margins, centres its children vertically and ends in a stretch that packs them to
// the left. Anything added later must go before that stretch, at count()-1.
QWidget* row(std::initializer_list<QWidget*> children, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// The column has 16-pixel margins and 14-pixel spacing, with a stretch that pushes the children to
// the top. The local Page class paints its own background, since a plain QWidget paints none.
QWidget* page(std::initializer_list<QWidget*> children, QColor background = T::brandBlue)
{
    class Page : public QWidget {
    public:
        QColor fill;

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill); }
    };
    auto* box = new Page;
    box->fill = background;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    for (QWidget* child : children)
        layout->addWidget(child);
    layout->addStretch(1);
    return box;
}

// Ready once every flag in the window has left its spinner, except those meant to spin.
std::function<bool()> flagsSettled(QWidget& window)
{
    // Captures the window by reference, so the predicate must not be called after the window is
    // gone. A window without flags counts as settled at once.
    return [&window] {
        // The widgets have no meta-object of their own: find them by their C++ type.
        for (QWidget* child : window.findChildren<QWidget*>()) {
            // Only a flag still loading and not named "spinning" holds readiness back; loaded and
            // failed flags both count as settled.
            const auto* flag = dynamic_cast<const FlagWidget*>(child);
            if (flag && flag->state() == FlagWidget::State::loading &&
                flag->objectName() != QStringLiteral("spinning"))
                return false;
        }
        return true;
    };
}

void buildLayoutPieces(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    const VpnServer germany = sample(QStringLiteral("Germany"), QStringLiteral("Frankfurt"),
                                     QStringLiteral("10.0.0.1"), QStringLiteral("20"));
    VpnServer noImage = germany;
    // A copy without a URL, so this badge has no image to fetch.
    noImage.flagUrl.reset();

    QList<QWidget*> badges;
    for (double size : {20.0, 36.0, 38.0, 44.0, 52.0})
        badges << PremiumLayout::flagCircle(&germany, size, nullptr, {}, &flagCache());
    // An empty row holds only its stretch, with count 1. The first badge therefore goes at index
    // 0, the next at 1, and so on, each before the stretch.
    auto* sizes = row({});
    for (QWidget* badge : badges)
        static_cast<QHBoxLayout*>(sizes->layout())
            ->insertWidget(sizes->layout()->count() - 1, badge);

    // Four badges differ only in their inputs: a server with no URL, the code "FR" with the cache,
    // the code "xx" without a cache, and nothing at all.
    auto* sources =
        row({PremiumLayout::flagCircle(&noImage, 44, nullptr, {}, &flagCache()),
             PremiumLayout::flagCircle(nullptr, 44, nullptr, QStringLiteral("FR"), &flagCache()),
             PremiumLayout::flagCircle(nullptr, 44, nullptr, QStringLiteral("xx")),
             PremiumLayout::flagCircle(nullptr, 44)});

    // Kept in its own variable so that hover() can reach this button once it sits in the row.
    auto* hovered = PremiumLayout::headerAction(UiIcon::search(), T::primaryText, [] {});
    auto* actions = row({PremiumLayout::headerAction(UiIcon::globe(), T::primaryText, [] {}),
                         hovered, PremiumLayout::headerAction(UiIcon::heart(), T::amber, [] {}),
                         PremiumLayout::brandChip()});
    hover(hovered);

    auto* brand = row({PremiumLayout::brandWordmark(&context.window, T::primaryText),
                       PremiumLayout::chromePill(new QWidget, QMargins(20, 15, 20, 15))});

    auto* bars = row({});
    // The list puts -1 and 7 beside 1 to 4, so the page shows how the bars take values on both
    // sides of that run.
    for (int level : {-1, 1, 2, 3, 4, 7})
        static_cast<QHBoxLayout*>(bars->layout())
            ->insertWidget(bars->layout()->count() - 1, PremiumLayout::signalBars(level, 12, 2.8));

    // The whole column is painted surfaceBlue in place of the page's default brandBlue.
    fill(context.window,
         page({sizes, sources, actions, brand,
               PremiumLayout::sectionLabel(&context.window, l10n.allServices(),
                                           QStringLiteral("24")),
               PremiumLayout::sectionLabel(&context.window, l10n.favorites(), QString()), bars,
               PremiumCards::speedTilesRow(l10n.download(), QStringLiteral("12.5 MB"),
                                           l10n.upload(), QStringLiteral("0 B")),
               PremiumCards::speedTilesRow(l10n.download(), QStringLiteral("—"), l10n.upload(),
                                           QStringLiteral("1,024.75 KB/s"))},
              T::surfaceBlue));
    // Set only after every flag widget exists, so the check covers them all.
    context.ready = flagsSettled(context.window);
}

void buildFlagStates(EntryContext& context)
{
    const QString emoji = QStringLiteral("\U0001F1E9\U0001F1EA");
    // Every flag built here shares the in-memory cache; the arguments follow FlagWidget's option
    // order.
    auto flag = [](std::optional<QString> url, QString text, double width, double height,
                   double radius) {
        return new FlagWidget(
            {std::move(url), std::move(text), width, height, radius, &flagCache()});
    };
    // The server never answers "/stall", so this flag stays loading. Naming it "spinning" keeps
    // flagsSettled from waiting on it forever.
    auto* spinning = flag(flagServer().url(QStringLiteral("stall")), emoji, 56, 40, 4);
    spinning->setObjectName(QStringLiteral("spinning"));
    fill(context.window,
         page({row({flag(flagServer().url(QStringLiteral("de")), emoji, 56, 40, 4),
                    flag(flagServer().url(QStringLiteral("de")), emoji, 28, 20, 4), spinning}),
               row({flag(std::nullopt, emoji, 56, 40, 4), flag(QString(), emoji, 28, 20, 2),
                    flag(std::nullopt, QStringLiteral("\u2BD1"), 56, 40, 4)}),
               row({flag(QStringLiteral("ftp://127.0.0.1/de.png"), emoji, 56, 40, 4),
                    flag(QStringLiteral("ftp://127.0.0.1/de.png"), QStringLiteral("\u2BD1"), 56, 40,
                         4)})}));
    context.ready = flagsSettled(context.window);
}

void buildPickerPieces(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    LocalizationHost& host = hostFor(context);
    auto noop = [] {};

    const VpnServer germany = sample(QStringLiteral("Germany"), QStringLiteral("Frankfurt"),
                                     QStringLiteral("185.12.40.7"), QStringLiteral("20"));
    const VpnServer busy = sample(QStringLiteral("Netherlands"), QStringLiteral("Amsterdam"),
                                  QStringLiteral("10.20.30.40"), QStringLiteral("80"));
    // The country is a single space rather than empty. There is no IP address, and withImage is
    // false, so the tile has no flag URL.
    const VpnServer blank = sample(QStringLiteral(" "), QStringLiteral("Paris"), QString(),
                                   QStringLiteral("45"), false);

    auto* tiles = new QWidget;
    auto* grid = new QHBoxLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // Each tile takes stretch factor 1 so the three share the width equally, and each gets the
    // same fixed height of 132.
    for (ServerCard* tile :
         {PremiumServerPicker::serverGridTile(false, false, noop, noop, false, germany,
                                              &flagCache()),
          PremiumServerPicker::serverGridTile(false, true, noop, noop, true, busy, &flagCache()),
          PremiumServerPicker::serverGridTile(true, false, noop, noop, false, blank,
                                              &flagCache())}) {
        tile->setFixedHeight(132);
        grid->addWidget(tile, 1);
    }

    auto* searched = MockupPremiumComponents::searchField([](const QString&) {}, host);
    // Starts with text in the editor, so the filled look of the search field shows beside the
    // empty one.
    searched->editor()->setText(QStringLiteral("Frank"));

    auto* controls =
        row({PremiumServerPicker::serverPickerIconButton(UiIcon::search(), noop, {}),
             PremiumServerPicker::serverPickerIconButton(UiIcon::heart(), noop, l10n.favorites()),
             PremiumServerPicker::serverPickerCloseButton(noop, host)});

    auto* expanded = PremiumServerPicker::countryGroupHeader(QStringLiteral("Netherlands"), true,
                                                             noop, 3, busy, &flagCache());

    class Sheet : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), T::brandBlue);
            // The sheet background starts 8 pixels down, the same as the layout's top margin,
            // leaving a strip of plain brandBlue above it.
            PremiumServerPicker::paintSheetBackground(painter, QRectF(rect()).adjusted(0, 8, 0, 0),
                                                      this);
        }
    };
    auto* sheet = new Sheet;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(14, 8, 14, 14);
    layout->setSpacing(10);
    // The casts give the initializer list one element type; without them the mixed pointer types
    // could not be deduced.
    for (QWidget* piece :
         {static_cast<QWidget*>(PremiumServerPicker::serverPickerDragHandle()),
          static_cast<QWidget*>(controls),
          static_cast<QWidget*>(MockupPremiumComponents::segmentedTabs([](int) {}, 0, host)),
          static_cast<QWidget*>(MockupPremiumComponents::segmentedTabs([](int) {}, 1, host)),
          static_cast<QWidget*>(MockupPremiumComponents::searchField([](const QString&) {}, host)),
          static_cast<QWidget*>(searched),
          PremiumServerPicker::serverPickerSectionLabel(sheet, l10n.allServices()),
          static_cast<QWidget*>(PremiumServerPicker::serverRecommendedCard(
              false, true, noop, noop, true, germany, 4, &flagCache())),
          static_cast<QWidget*>(PremiumServerPicker::serverRecommendedCard(
              true, false, noop, noop, false, busy, 2, &flagCache())),
          tiles,
          static_cast<QWidget*>(PremiumServerPicker::countryGroupHeader(
              QStringLiteral("Germany"), false, noop, 1, germany, &flagCache())),
          static_cast<QWidget*>(PremiumServerPicker::countryGroupHeader(
              QStringLiteral("Netherlands"), false, noop, 3, busy, &flagCache())),
          static_cast<QWidget*>(expanded)})
        layout->addWidget(piece);
    layout->addStretch(1);
    fill(context.window, sheet);
    context.ready = flagsSettled(context.window);
}

} // namespace

// Lists three entries in the "widgets" group, each 420 wide and without framing. Their heights
// differ to fit the content each one builds.
std::vector<Entry> widgetsEntries()
{
    return {
        {QStringLiteral("widgets"),
         QStringLiteral("layout_pieces"),
         {420, 760},
         buildLayoutPieces,
         Framing::none},
        {QStringLiteral("widgets"),
         QStringLiteral("flag_states"),
         {420, 260},
         buildFlagStates,
         Framing::none},
        {QStringLiteral("widgets"),
         QStringLiteral("picker_pieces"),
         {420, 1180},
         buildPickerPieces,
         Framing::none},
    };
}

} // namespace velmo::gallery
