// The design tokens on one board, a bottom sheet over a page, and snack bars at its foot.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/theme/app_themes.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"
#include "ui/theme/tabular_text.h"

#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

using T = PremiumUiTokens;

// Plain text keeps the string from being read as rich text; font and colour come from the style,
// set through the palette.
QLabel* label(const QString& text, const TextStyle& style, QWidget* parent = nullptr)
{
    auto* widget = new QLabel(text, parent);
    widget->setTextFormat(Qt::PlainText);
    widget->setFont(style.font());
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, style.colour);
    widget->setPalette(palette);
    return widget;
}

// Swatches of the palette, the decorations, a glow and the text styles.
class TokenBoard : public QWidget {
public:
    // Both texts are read once here, in the entry's language, and reused on every paint.
    TokenBoard(const AppLocalizations& l10n, QWidget* parent)
        : QWidget(parent), m_connected(l10n.connected()), m_choose(l10n.chooseAServer())
    {
        setObjectName(QStringLiteral("tokenBoard"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), T::brandBlue);
        // Right to left, both the swatch grid and the text alignment are mirrored.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int flags = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;

        const std::vector<QColor> swatches{
            T::brandBlue,    T::deeperBlue,     T::cardBlue,     T::surfaceBlue,  T::wellBlue,
            T::mutedSurface, T::subtleBorder,   T::darkTileFill, T::yellowAccent, T::amber,
            T::green,        T::destructiveRed, T::closeRed,     T::primaryText,  T::secondaryText,
            T::tertiaryText, T::flagRing,       T::onYellowText};
        // Nine swatches to a row, so the eighteen fill two rows; for example i = 10 gives column 1
        // and row 1, a 34-pixel cell at x 62 and y 62, or at x 316 right to left on a 420-wide
        // board.
        for (std::size_t i = 0; i < swatches.size(); ++i) {
            const int column = static_cast<int>(i % 9);
            const int row = static_cast<int>(i / 9);
            const int x = rtl ? width() - 20 - (column + 1) * 42 : 20 + column * 42;
            const QRectF cell(x, 20 + row * 42, 34, 34);
            BoxDecoration{swatches[i], BorderSide{whiteAt(20), 1}, 8}.paint(painter, cell);
        }

        // Two tiles share the width with 20-pixel margins and a 20-pixel gap; at 420 each is 180
        // wide, the left at 20 and the right at 220, ending at 400.
        const double tileWidth = (width() - 60) / 2.0;
        const QRectF left(20, 120, tileWidth, 90);
        const QRectF right(40 + tileWidth, 120, tileWidth, 90);
        T::homeChromeTileDecoration(this, 16).paint(painter, left);
        T::mockupDarkTileDecoration(this).paint(painter, right);
        T::settingsPanelDecoration(this, 16).paint(painter, QRectF(20, 230, width() - 40, 110));
        // Painted after the left tile, so the well sits on top of it.
        T::mockupSpeedIconWellDecoration(this).paint(painter, QRectF(36, 140, 50, 50));

        // The headline and message sit inside the settings panel painted at 230 to 340.
        ShadowText::draw(painter, QRectF(36, 240, width() - 72, 40), flags, m_connected,
                         T::statusHeadline(this));
        TextStyle message = T::connectionStateHeroMessage(this);
        painter.setFont(message.font());
        painter.setPen(message.colour);
        painter.drawText(QRectF(36, 280, width() - 72, 40), flags, m_choose);

        // A glowing primary button.
        const QRectF button(60, 380, width() - 120, 52);
        // The button has no border, and its glow is the token's button glow at 0.65.
        BoxDecoration glow{T::yellowAccent, std::nullopt, T::radiusButton, BoxShape::rectangle,
                           T::buttonGlow(0.65)};
        glow.paint(painter, button);
        TextStyle buttonText{T::onYellowText, 16, 700};
        painter.setFont(buttonText.font());
        painter.setPen(buttonText.colour);
        painter.drawText(button, Qt::AlignCenter, m_choose);

        // The timer stays put digit by digit.
        TextStyle timer = T::connectionTimerHero();
        timer.shadows = T::mainScreenHeroTextShadow();
        // Two different digit strings, drawn on rows 70 pixels apart, so their widths can be
        // compared.
        TabularText::draw(painter, QRectF(0, 480, width(), 60), Qt::AlignCenter,
                          QStringLiteral("01:23:45"), timer);
        TabularText::draw(painter, QRectF(0, 550, width(), 60), Qt::AlignCenter,
                          QStringLiteral("11:11:11"), timer);

        const std::vector<std::pair<QString, TextStyle>> roles{
            {QStringLiteral("Row title"), T::rowTitle()},
            {QStringLiteral("Row subtitle"), T::rowSubtitle(this)},
            {QStringLiteral("SECTION CAPTION"), T::sectionCaption(this)},
            {QStringLiteral("Picker group title"), T::pickerGroupTitle()},
        };
        // The text roles start at 640, each row advancing by its own line height plus 10.
        double y = 640;
        for (const auto& [text, style] : roles) {
            painter.setFont(style.font());
            painter.setPen(style.colour);
            painter.drawText(QRectF(36, y, width() - 72, style.lineHeight()), flags, text);
            y += style.lineHeight() + 10;
        }
    }

private:
    QString m_connected;
    QString m_choose;
};

// A page behind, a sheet with a title row and two rows over it.
void sheetOverPage(EntryContext& context)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(24, 48, 24, 24);
    pageColumn->addWidget(label(context.l10n.appTitle(), T::scaffoldTitle()));
    pageColumn->addWidget(label(context.l10n.disconnected(), T::connectionStateHeroMessage(page)));
    pageColumn->addStretch();
    fill(context.window, page);

    // The overlay host is a child of the page, so the sheet covers the page only and goes with it.
    auto* host = new OverlayHost(page);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("sheet"));
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, AppThemes::theme().modalSheetBackground);
    sheet->setPalette(palette);
    sheet->setMinimumHeight(320);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(label(context.l10n.chooseAServer(), T::pickerGroupTitle()));
    column->addWidget(label(context.l10n.connected(), T::rowTitle()));
    column->addWidget(label(context.l10n.loadingServers(), T::rowSubtitle(sheet)));
    column->addStretch();
    // The sheet is shown under the server picker route and left open; nothing ever reads its
    // QString result.
    startDetached(host->showSheet<QString>(sheet, {.route = QStringLiteral("server_picker")}),
                  QStringLiteral("gallery sheet"));
}

// A page with a bar at its foot: one with an action, or a failure.
void snackBarOverPage(EntryContext& context, bool error)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(24, 48, 24, 24);
    pageColumn->addWidget(label(context.l10n.appTitle(), T::scaffoldTitle()));
    pageColumn->addStretch();
    fill(context.window, page);

    // The snack host lives on the page, so the bar shows at the page's foot.
    auto* snacks = new SnackHost(page);
    SnackBar bar;
    // The error bar shows the loading text with no action; the other shows the choose-a-server
    // text with a retry action.
    bar.message = error ? context.l10n.loadingServers() : context.l10n.chooseAServer();
    bar.actionLabel = error ? QString() : context.l10n.retry();
    bar.error = error;
    snacks->showSnackBar(std::move(bar));
}

} // namespace

// Four entries: the unframed token board in the theme group, then the sheet and the two snack bars
// in the navigation group.
std::vector<Entry> foundationEntries()
{
    return {
        Entry{QStringLiteral("theme"),
              QStringLiteral("tokens"),
              {420, 842},
              [](EntryContext& context) {
                  fill(context.window, new TokenBoard(context.l10n, nullptr));
              },
              Framing::none},
        Entry{QStringLiteral("navigation"),
              QStringLiteral("sheet_over_page"),
              {420, 842},
              &sheetOverPage},
        Entry{QStringLiteral("navigation"),
              QStringLiteral("snack_bar_action"),
              {420, 842},
              [](EntryContext& context) { snackBarOverPage(context, false); }},
        Entry{QStringLiteral("navigation"),
              QStringLiteral("snack_bar_error"),
              {420, 842},
              [](EntryContext& context) { snackBarOverPage(context, true); }},
    };
}

} // namespace velmo::gallery
