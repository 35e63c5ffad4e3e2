/*
 * Builds the card-style dialogs about the tunnel adapter and runs the two coroutine flows that
 * show them. TapAdapterDialogView lays out an optional icon beside the title, caller-supplied body
 * widgets, and a row or column of buttons whose taps report a button name through onButton.
 * openView wires that callback to close the overlay, then awaits the name.
 * showTapAdapterMissingDialog checks and sets a shared flag, and runMissingDialog shows the
 * warning card; on "recreateNow" it hands over to recreate. recreate shows a progress card that
 * cannot be dismissed while the ensure task runs, closes it, then shows a success or failure card.
 */
#include "ui/home/main_screen_tap_dialogs.h"

#include "core/error_handling/error_catalog.h"
#include "core/error_handling/error_handler.h"
#include "core/services/app_service_registry.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "ui/navigation/overlay_host.h"
#include "ui/settings_kit/button_spinner.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <vector>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QColor kOrange{0xFFFF9800u};
const QColor kRed{0xFFF44336u};
const QColor kGreen{0xFF4CAF50u};
const QColor kGrey{0xFF757575u};
const QColor kLightRed{0xFFEF9A9Au};
// Gap between side-by-side buttons; it is also counted once per button when the constructor
// measures whether the row must stack.
constexpr int kTapDialogButtonGap = 8;
// Log category of every message written here.
const QString kCategory = QStringLiteral("TapAdapter");

UiIcon warningIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/warning.svg"));
}

UiIcon checkIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/check_circle.svg"));
}

UiIcon errorIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/error_outline.svg"));
}

// Every failure text shown by these dialogs goes through this, so each one carries the same
// generic VPN connection code.
QString withCode(const QString& message)
{
    return ErrorCatalog::withGenericCode(message, ErrorCatalog::vpnConnectionCode);
}

class TapDialogButton : public settings_kit::KitButton {
public:
    // There are three looks. destructive is tested before raised, so a button with both flags set
    // is filled red.
    TapDialogButton(const TapAdapterDialogView::Button& button, std::function<void()> onPressed,
                    QWidget* parent)
        : KitButton(parent)
    {
        setObjectName(button.name);
        setAccessibleName(button.label);
        Look look;
        look.radius = 10;
        look.verticalPadding = 9;
        if (button.destructive) {
            look.fill = T::destructiveRed;
            look.foreground = Qt::white;
        } else if (button.raised) {
            look.fill = T::yellowAccent;
            look.foreground = T::onYellowText;
        } else {
            look.fill = Qt::transparent;
            look.foreground = T::yellowAccent;
        }
        // onPressed is the view's per-name callback, which forwards the button's name to onButton.
        setUp(button.label, {}, std::move(onPressed), look);
    }
};

// The turning arc of the progress dialog.
class TapSpinner : public QWidget {
public:
    // The spinner helper is bound to this widget. follow is switched on in showEvent and off in
    // hideEvent, so its activity tracks visibility.
    explicit TapSpinner(int side, QWidget* parent = nullptr) : QWidget(parent), m_spinner(*this)
    {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The arc box is inset by 4 px on each side: a 36 px side gives a 28 by 28 box, drawn with
        // stroke width 3.
        m_spinner.paint(painter, QRectF(rect()).adjusted(4, 4, -4, -4), T::yellowAccent, 3);
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_spinner.follow(true);
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_spinner.follow(false);
    }

private:
    settings_kit::ButtonSpinner m_spinner;
};

// The red box of the missing dialog with the check's message and the support code.
class ErrorBox : public QWidget {
public:
    ErrorBox(const QString& text, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("errorBox"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        // The message, support code included, is set at 12 px in a monospace family.
        layout->addWidget(tapDialogText(QStringLiteral("errorText"), text, 12, kLightRed,
                                        QStringLiteral("monospace")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colourAt(kRed, 30), 1));
        painter.setBrush(colourAt(kRed, 10));
        // The half-pixel inset keeps the 1 px border inside the widget instead of half-clipped at
        // its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A host supplier in Parts wins; otherwise the root connect surface is used. runMissingDialog and
// recreate each call this, so recreate sees the host current at its own start.
ConnectSurfaceHost hostOf(const MainScreenTapDialogs::Parts& parts)
{
    return parts.host ? parts.host() : ConnectSurfaceHost::root();
}

bool isMounted(const MainScreenTapDialogs::Parts& parts)
{
    // With no mounted predicate set, the home screen always counts as mounted.
    return !parts.mounted || parts.mounted();
}

// Opens `view` and closes it with the name of the button tapped.
QCoro::Task<QString> openView(ConnectSurfaceHost host, TapAdapterDialogView* view,
                              bool barrierDismissible, QString route)
{
    // Both are held as QPointers, so a tap does nothing once either the overlay host or the view
    // has been destroyed.
    const QPointer<OverlayHost> overlays = host.overlays;
    const QPointer<TapAdapterDialogView> shown(view);
    view->onButton = [overlays, shown](const QString& button) {
        if (overlays && shown)
            overlays->close(shown, button);
    };
    OverlayOptions options;
    options.barrierDismissible = barrierDismissible;
    options.route = std::move(route);
    // Suspends until the overlay closes. toString turns the close value into the button name; a
    // value that is not a string gives an empty name, which matches no button.
    const QVariant closed = co_await overlays->open(view, options);
    co_return closed.toString();
}

// Result card with a single OK button. A success picks the check icon in green; a failure picks
// the error icon in red.
TapAdapterDialogView* resultView(const AppLocalizations& l10n, bool success, QString title,
                                 const QString& text)
{
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("tapAdapterResultDialog");
    config.icon = success ? checkIcon() : errorIcon();
    config.iconColour = success ? kGreen : kRed;
    config.title = std::move(title);
    config.body = {
        tapDialogText(QStringLiteral("resultText"), text, 14, T::textSecondary(nullptr))};
    config.buttons = {{QStringLiteral("ok"), l10n.ok(), false}};
    return new TapAdapterDialogView(config);
}

} // namespace

// The caller owns the returned row; the spinner is centred with 4 px above and below it.
QWidget* tapDialogSpinnerRow(int side)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new TapSpinner(side), 0, Qt::AlignCenter);
    return row;
}

KitText* tapDialogText(const QString& name, const QString& text, double size, QColor colour,
                       const QString& family)
{
    auto* label = new KitText;
    label->setObjectName(name);
    // The style's other values are fixed, so dialog texts differ only in size, colour and font
    // family.
    label->setStyle(TextStyle(colour, size, 400, 0, 1.35), family);
    label->setText(text);
    return label;
}

TapAdapterDialogView::TapAdapterDialogView(Config config, QWidget* parent)
    : QWidget(parent), m_title(new KitText)
{
    setObjectName(config.name);
    // The fixed width of 360 becomes minimumWidth, which both sizeHint and the stacking test below
    // read.
    setFixedWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    if (config.icon) {
        auto* icon = new KitIcon(*config.icon, 24, config.iconColour);
        icon->setObjectName(QStringLiteral("titleIcon"));
        titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    }
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setStyle(TextStyle(T::textPrimary(this), 19, 700));
    m_title->setText(config.title);
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    // Adding a body widget to the layout reparents it to this view, which is how the view takes
    // ownership of config.body.
    for (QWidget* part : config.body)
        layout->addWidget(part);

    // With no buttons, neither the extra spacing nor a button row is added.
    if (config.buttons.isEmpty())
        return;
    layout->addSpacing(4);
    std::vector<TapDialogButton*> made;
    int rowWidth = 0;
    for (const Button& button : config.buttons) {
        const QString name = button.name;
        // Each callback captures its button's name by value and checks onButton only at tap time,
        // so onButton may be set after construction, as openView does.
        made.push_back(new TapDialogButton(
            button,
            [this, name] {
                if (onButton)
                    onButton(name);
            },
            this));
        // Sum of the size hints plus one gap per button; the surplus trailing gap is removed in
        // the test below.
        rowWidth += made.back()->sizeHint().width() + kTapDialogButtonGap;
    }
    // Buttons that do not fit on one row stand one under the other, at the end.
    const QMargins margins = layout->contentsMargins();
    // Available width is 360 - 24 - 24 = 312. Buttons 120 and 180 wide give 120 + 8 + 180 + 8 - 8
    // = 308, so they share a row; with 190 instead of 180 the total is 318 and they stack.
    const bool stacked =
        rowWidth - kTapDialogButtonGap > minimumWidth() - margins.left() - margins.right();
    // The buttons already exist, parented to the view, so they could be measured before the layout
    // direction was chosen.
    QBoxLayout* buttons = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                  : static_cast<QBoxLayout*>(new QHBoxLayout);
    layout->addLayout(buttons);
    buttons->setSpacing(stacked ? 4 : kTapDialogButtonGap);
    // In a row, the leading stretch pushes the buttons to the trailing edge.
    if (!stacked)
        buttons->addStretch(1);
    // Buttons keep config order; stacked ones are each aligned to the trailing edge.
    for (TapDialogButton* button : made)
        buttons->addWidget(button, 0, stacked ? Qt::AlignTrailing : Qt::Alignment());
}

QString TapAdapterDialogView::title() const
{
    return m_title->text();
}

// The height is what the layout needs at the fixed width, so body texts that wrap make the card
// taller.
QSize TapAdapterDialogView::sizeHint() const
{
    const int width = minimumWidth();
    return {width, layout()->heightForWidth(width)};
}

void TapAdapterDialogView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colourAt(T::textTertiary(this), 18), 1));
    painter.setBrush(T::surfaceFor(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

MainScreenTapDialogs::MainScreenTapDialogs(Parts parts) : m_parts(std::move(parts))
{
    // The default ensure task looks up TapAdapterService in the registry only when it is invoked,
    // not at construction.
    if (!m_parts.ensure) {
        m_parts.ensure = []() -> QCoro::Task<InstallationResult> {
            auto& service = AppServiceRegistry::instance().getService<TapAdapterService>();
            auto result = co_await service.ensureAdapterExists();
            co_return result;
        };
    }
}

void MainScreenTapDialogs::showTapAdapterMissingDialog(const QString& message) const
{
    // The flag is shared with the running flow; while it is true, further requests are logged and
    // dropped.
    if (*m_showing) {
        AppLogger::info(QStringLiteral("TAP adapter dialog already open; not shown again"),
                        kCategory);
        return;
    }
    *m_showing = true;
    // Parts and the flag's shared pointer are copied into the coroutine, so the flow keeps its own
    // copies even if this object is destroyed first.
    startDetached(runMissingDialog(m_parts, message, m_showing),
                  QStringLiteral("MainScreenTapDialogs.showTapAdapterMissingDialog"));
}

QCoro::Task<void> MainScreenTapDialogs::recreateTapAdapter() const
{
    // Runs the progress and result flow directly. It skips the missing dialog and neither reads
    // nor sets the showing flag.
    co_await recreate(m_parts);
}

QCoro::Task<void> MainScreenTapDialogs::runMissingDialog(Parts parts, QString message,
                                                         std::shared_ptr<bool> showing)
{
    // Open until the last dialog of the flow has closed, however the flow ends.
    struct Closed {
        std::shared_ptr<bool> flag;
        // The flag is reset in this destructor, so every way out of the flow clears it: an
        // unmounted host, "later", a finished recreation, or an exception.
        ~Closed() { *flag = false; }
    } closed{std::move(showing)};
    const ConnectSurfaceHost host = hostOf(parts);
    // When the host is not mounted, nothing is shown, and the flag is still cleared by closed.
    if (!host.isMounted())
        co_return;
    const AppLocalizations& l10n = host.localization->l10n();
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("tapAdapterMissingDialog");
    config.icon = warningIcon();
    config.iconColour = kOrange;
    config.title = l10n.tapAdapterMissing();
    config.body = {tapDialogText(QStringLiteral("body"), l10n.tapAdapterMissingBody1(), 16,
                                 T::textPrimary(nullptr)),
                   tapDialogText(QStringLiteral("adminPrompt"),
                                 l10n.tapAdapterRecreateAdminPrompt(), 14, kGrey)};
    // The error box is added only when the message has non-whitespace text; it wraps the message
    // in localized wording and appends the code.
    if (!message.trimmed().isEmpty())
        config.body.append(new ErrorBox(withCode(l10n.errorWithMessage(message))));
    config.buttons = {{QStringLiteral("later"), l10n.later(), false},
                      {QStringLiteral("recreateNow"), l10n.recreateNow(), true}};
    // The card is not barrier dismissible, so only a button tap supplies a name.
    const QString chosen = co_await openView(host, new TapAdapterDialogView(config), false,
                                             QString::fromLatin1(missingRoute));
    // Any other name, "later" included, ends the flow here, and closed then clears the flag.
    if (chosen == QLatin1String("recreateNow"))
        co_await recreate(std::move(parts));
}

QCoro::Task<void> MainScreenTapDialogs::recreate(Parts parts)
{
    const ConnectSurfaceHost host = hostOf(parts);
    if (!host.isMounted())
        co_return;
    // Texts are taken now: the host's table stays, whatever happens to the home screen.
    LocalizationHost* localization = host.localization;

    const AppLocalizations& l10n = localization->l10n();
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("tapAdapterProgressDialog");
    config.title = l10n.creatingTapAdapter();
    config.body = {
        tapDialogSpinnerRow(),
        tapDialogText(QStringLiteral("body"), l10n.creatingTapAdapterBody(), 14,
                      T::textPrimary(nullptr)),
        tapDialogText(QStringLiteral("adminPrompt"), l10n.adminPrivilegesPrompt(), 12, kGrey)};
    // Opened detached rather than awaited, because the await would last until the card closes, and
    // the creation has to run meanwhile.
    auto* progressView = new TapAdapterDialogView(config);
    const QPointer<TapAdapterDialogView> progress(progressView);
    const QPointer<OverlayHost> overlays = host.overlays;
    OverlayOptions options;
    options.barrierDismissible = false;
    options.route = QString::fromLatin1(progressRoute);
    startDetached(overlays->open(progressView, options),
                  QStringLiteral("MainScreenTapDialogs.progress"));

    // After the try block, exactly one of result and failure is set.
    std::optional<InstallationResult> result;
    std::exception_ptr failure;
    try {
        auto outcome = co_await parts.ensure();
        result = std::move(outcome);
    } catch (...) {
        failure = std::current_exception();
    }

    // Closed whatever became of the home screen: left open it would block the whole window.
    if (overlays && progress)
        overlays->close(progress);
    // Once the progress card is closed, the result is shown only if the home screen is still
    // mounted and the overlay host still exists.
    if (!isMounted(parts) || !overlays)
        co_return;

    // The texts are read again after the await, so the result card uses the language current at
    // that moment.
    const AppLocalizations& now = localization->l10n();
    TapAdapterDialogView* view = nullptr;
    if (failure) {
        AppLogger::error(QStringLiteral("Creating the TAP adapter failed"), kCategory,
                         describeException(failure));
        const auto converted =
            ErrorHandler::handleException(failure, QStringLiteral("TAP adapter creation"));
        view = resultView(now, false, now.error(),
                          withCode(now.tapAdapterCreateError(converted->userMessage())));
    } else if (result->success) {
        view = resultView(now, true, now.success(), now.tapAdapterReadyToUse());
    } else {
        view = resultView(now, false, now.failed(),
                          withCode(now.failedToCreateTapAdapterDetail(result->message)));
    }
    // The host is rebuilt from the overlays pointer and the localization kept from before the
    // await, not fetched again through hostOf.
    const ConnectSurfaceHost current{overlays, host.snacks, localization};
    const QString closed = co_await openView(current, view, true, QString::fromLatin1(resultRoute));
    // The result card's button name is unused; the flow ends once the card closes.
    Q_UNUSED(closed);
}

} // namespace velmo
