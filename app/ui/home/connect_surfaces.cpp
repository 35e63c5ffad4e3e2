/*
 * Builds the connect-related sheets and dialogs on top of a ConnectSurfaceHost, which bundles the
 * overlay host, the snack host and localization. Each show function returns at once when the host
 * is not mounted. Otherwise it creates the widget, gives it an onClose that closes it through
 * guarded pointers, and waits on the overlay host until it closes. File-level flags keep the
 * removed-server notice and the failure dialog to one at a time, and a clock also rate-limits the
 * failure dialog. RootVpnAuthFailurePresenter adapts these functions to the failure handler.
 */
#include "ui/home/connect_surfaces.h"

#include "core/ads/ad_prompt_gate.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/root/app_context.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"
#include "ui/widgets/svg_picture.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo {

using T = PremiumUiTokens;
using settings_kit::KitIcon;
using settings_kit::KitText;

// A kit button whose look, label and busy state the surfaces set directly.
class KitSheetButton : public settings_kit::KitButton {
public:
    // The object name is how buttons are told apart by name lookups; render clears it before
    // discarding old buttons.
    explicit KitSheetButton(const QString& name, QWidget* parent = nullptr) : KitButton(parent)
    {
        setObjectName(name);
    }
    // No action disables the button; busy, it shows a spinner in place of its label.
    void configure(const QString& label, std::function<void()> onPressed, const Look& look,
                   bool busy = false)
    {
        setAccessibleName(label);
        // A busy button gets an empty label so only the spinner shows, while the accessible name
        // keeps the label.
        setUp(busy ? QString() : label, {}, std::move(onPressed), look, busy);
    }
};

namespace {

const QColor kAmber = T::amber;
const QColor kDanger = T::destructiveRed;
const QColor kOnYellow = T::onYellowText;

settings_kit::KitButton::Look filledLook(QColor fill, QColor text)
{
    settings_kit::KitButton::Look look;
    look.fill = fill;
    look.foreground = text;
    // Rounded at the ends: half the button's height.
    look.radius = 22;
    look.labelSize = 15;
    return look;
}

settings_kit::KitButton::Look outlinedLook(const QWidget* context)
{
    settings_kit::KitButton::Look look;
    look.fill = Qt::transparent;
    look.foreground = T::textPrimary(context);
    look.outline = colourAt(T::textTertiary(context), 45);
    look.outlineWidth = 1;
    look.radius = T::radiusButton;
    return look;
}

settings_kit::KitButton::Look textLook(const QWidget* context)
{
    settings_kit::KitButton::Look look;
    look.fill = Qt::transparent;
    look.foreground = T::textTertiary(context);
    look.verticalPadding = 8;
    return look;
}

// Centred alignment is opt-in: the dialogs use it, and the sheet texts keep the default.
KitText* text(QWidget* parent, const QString& name, const TextStyle& style, bool centred = false)
{
    auto* label = new KitText(parent);
    label->setObjectName(name);
    label->setStyle(style);
    if (centred)
        label->setAlign(KitText::Align::centre);
    return label;
}

UiIcon devicesIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/devices.svg"));
}

UiIcon wifiOffIcon()
{
    return UiIcon(QStringLiteral(":/assets/icons/wifi_off.svg"));
}

QString sleepyMascot()
{
    return QStringLiteral(":/assets/onboarding/mascot/sleepy.svg");
}

// Results travel through the overlay host as int, so the enum goes to an int here and is cast back
// in showProfileConnectedElsewhereSheet.
QVariant resultVariant(ProfileTakeoverSheetResult result)
{
    return QVariant::fromValue(static_cast<int>(result));
}

} // namespace

ConnectSurfaceHost ConnectSurfaceHost::root()
{
    // When there is no navigator, no current widget or no app context, the host comes back with no
    // overlays, snacks or localization set.
    ConnectSurfaceHost host;
    const RootNavigator* navigator = RootNavigator::current();
    AppContext* context = AppContext::current();
    if (!navigator || !navigator->currentWidget() || !context)
        return host;
    host.overlays = OverlayHost::current();
    host.snacks = SnackHost::current();
    host.localization = &context->localization();
    return host;
}

ConnectSheetCard::ConnectSheetCard(QWidget* parent) : QWidget(parent), m_body(new QWidget(this))
{
    setObjectName(QStringLiteral("connectSheetCard"));
    auto* layout = new QVBoxLayout(this);
    // The card floats 16 px off the sides and the bottom of the window.
    layout->setContentsMargins(16 + 20, 10, 16 + 20, 16 + 16);
    layout->setSpacing(14);
    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(36, 4);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addWidget(m_body);
    m_body->setLayout(new QVBoxLayout);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    m_body->layout()->setSpacing(10);
}

void ConnectSheetCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(T::surfaceFor(this));
    // The painted card is inset 16 px left, right and bottom to match the float margins the layout
    // reserves, and is flush at the top.
    const QRectF card = QRectF(rect()).adjusted(16, 0, -16, -16);
    painter.drawRoundedRect(card, 16, 16);
    painter.setBrush(T::textTertiary(this));
    // The handle is drawn centred on the card at 36 by 4, the same size as the dragHandle widget
    // the layout reserves space for.
    const QRectF handle(card.center().x() - 18, card.top() + 10, 36, 4);
    painter.drawRoundedRect(handle, 2, 2);
}

// --- Profile connected elsewhere ---

ProfileTakeoverSheet::ProfileTakeoverSheet(ProfileTakeoverContext context, TakeOver takeOver,
                                           Disconnect disconnect, LocalizationHost& localization,
                                           QPointer<SnackHost> snacks, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_takeOver(std::move(takeOver)),
      m_disconnect(std::move(disconnect)), m_snacks(std::move(snacks)),
      m_card(new ConnectSheetCard(this))
{
    setObjectName(QStringLiteral("profileTakeoverSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    bindLocalization(*this, localization);
}

QString ProfileTakeoverSheet::profileLabel(const TakeoverProfile& profile)
{
    const QString name = profile.name.trimmed();
    // A blank or whitespace-only name falls back to the username.
    return name.isEmpty() ? profile.username : name;
}

bool ProfileTakeoverSheet::showsDisconnect(const ProfileTakeoverContext& context)
{
    // Disconnect is offered only when the sheet's own profile is known and has at least one active
    // session.
    return context.profileId.has_value() && context.activeSessionsCount > 0;
}

bool ProfileTakeoverSheet::showsCreate(const ProfileTakeoverContext& context)
{
    // Create is offered when either slot count is missing, or when used slots are below the
    // maximum. With 2 of 3 used it shows; with 3 of 3 it does not.
    return context.canCreateProfile && (!context.usedSlots || !context.maxVpnAccounts ||
                                        *context.usedSlots < *context.maxVpnAccounts);
}

bool ProfileTakeoverSheet::sameAction(const Action& a, const Action& b)
{
    // Different alternatives never match. SwitchAction must also match on profile id; the other
    // alternatives carry no data and match by kind alone.
    if (a.index() != b.index())
        return false;
    if (const auto* left = std::get_if<SwitchAction>(&a))
        return left->profileId == std::get<SwitchAction>(b).profileId;
    return true;
}

void ProfileTakeoverSheet::retranslate(const AppLocalizations&)
{
    render();
}

void ProfileTakeoverSheet::render()
{
    const AppLocalizations& l10n = this->l10n();
    QWidget* body = m_card->body();
    // Rebuilt whole: the sheet is small and changes only on a busy mark or a language.
    // A button may be inside its own click here: the old ones go later, out of sight.
    for (QWidget* child : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Clearing the name keeps lookups by object name from finding a discarded button before
        // deleteLater removes it.
        child->setObjectName(QString());
        child->hide();
        child->deleteLater();
    }
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    // Deleting a layout item frees the item only, not its widget (the loop above handles widgets);
    // spacers go away here.
    while (layout->count() > 0)
        delete layout->takeAt(0);

    auto* header = new QWidget(body);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new KitIcon(devicesIcon(), 24, kAmber, header), 0, Qt::AlignTop);
    auto* title = text(header, QStringLiteral("title"), TextStyle(T::textPrimary(this), 18, 700));
    title->setText(l10n.vpnProfileBusyTitle());
    headerRow->addWidget(title, 1);
    layout->addWidget(header);

    auto* explanation =
        text(body, QStringLiteral("body"), TextStyle(T::textSecondary(this), 14, 400, 0, 1.35));
    explanation->setText(l10n.vpnProfileBusyBody());
    layout->addWidget(explanation);
    layout->addSpacing(6);

    // While any action runs, every button is configured without a handler, so nothing can start a
    // second action. Only the button matching m_busy shows the spinner.
    const bool anyBusy = m_busy.has_value();
    const auto button = [&](const QString& name, const QString& label, Action action,
                            const settings_kit::KitButton::Look& look) {
        auto* widget = new KitSheetButton(name, body);
        const bool busy = m_busy && sameAction(*m_busy, action);
        std::function<void()> onPressed;
        if (!anyBusy)
            onPressed = [this, action] {
                // The action is copied into the lambda, and the coroutine runs detached.
                startDetached(runAction(action), QStringLiteral("profile takeover action"));
            };
        widget->configure(label, std::move(onPressed), look, busy);
        layout->addWidget(widget);
        return widget;
    };

    button(QStringLiteral("takeOver"), l10n.vpnProfileTakeOverHere(), TakeOverAction{},
           filledLook(T::yellowAccent, kOnYellow));
    for (const TakeoverProfile& profile : m_context.availableProfiles) {
        // The sheet's own profile gets no switch button.
        if (m_context.profileId && profile.id == *m_context.profileId)
            continue;
        auto* widget = button(QStringLiteral("switch-%1").arg(profile.id),
                              l10n.vpnProfileSwitchTo(profileLabel(profile)),
                              SwitchAction{profile.id}, outlinedLook(this));
        // A connected profile gets an in-use badge laid out inside its button and pushed to the
        // right edge by the stretch.
        if (profile.isConnected) {
            auto* row = new QHBoxLayout(widget);
            row->setContentsMargins(12, 0, 12, 0);
            row->addStretch(1);
            auto* badge = new QLabel(l10n.vpnProfileInUseBadge(), widget);
            badge->setObjectName(QStringLiteral("inUseBadge"));
            // Plain text, so a translated string is never parsed as rich text.
            badge->setTextFormat(Qt::PlainText);
            badge->setStyleSheet(
                QStringLiteral("QLabel{color:%1;background:%2;border-radius:8px;"
                               "padding:2px 8px;font-size:11px;font-weight:600}")
                    .arg(kAmber.name(QColor::HexArgb), colourAt(kAmber, 15).name(QColor::HexArgb)));
            row->addWidget(badge, 0, Qt::AlignVCenter);
        }
    }
    if (showsDisconnect(m_context))
        button(QStringLiteral("disconnectOther"), l10n.vpnProfileDisconnectOther(),
               DisconnectAction{}, outlinedLook(this));
    if (showsCreate(m_context)) {
        auto* create = new KitSheetButton(QStringLiteral("createProfile"), body);
        // Creating a profile closes the sheet with a result instead of running an action, so it
        // never shows a busy state.
        create->configure(
            l10n.vpnProfileCreateNew(),
            anyBusy ? std::function<void()>()
                    : [this] { close(ProfileTakeoverSheetResult::createProfile); },
            outlinedLook(this));
        layout->addWidget(create);
    }
    auto* cancel = new KitSheetButton(QStringLiteral("cancel"), body);
    cancel->configure(
        l10n.cancel(),
        anyBusy ? std::function<void()>()
                : [this] { close(ProfileTakeoverSheetResult::cancelled); },
        textLook(this));
    layout->addWidget(cancel);
    // The rebuilt content can change height, so the layout system is told to query the size again.
    updateGeometry();
}

QCoro::Task<bool> ProfileTakeoverSheet::callbackFor(Action action)
{
    // Copies: the sheet may close while the callback runs.
    const TakeOver takeOver = m_takeOver;
    const Disconnect disconnect = m_disconnect;
    const std::optional<qint64> ownProfile = m_context.profileId;
    // Takes over the own profile, or id 0 when it is unknown, with the takeover flag set.
    if (std::holds_alternative<TakeOverAction>(action)) {
        const bool done = co_await takeOver(ownProfile.value_or(0), true);
        co_return done;
    }
    if (const auto* pick = std::get_if<SwitchAction>(&action)) {
        const qint64 profileId = pick->profileId;
        bool takeover = false;
        // takeover is true only when the chosen profile is marked connected. If ids repeat, the
        // last matching entry wins.
        for (const TakeoverProfile& profile : m_context.availableProfiles)
            if (profile.id == profileId)
                takeover = profile.isConnected;
        const bool done = co_await takeOver(profileId, takeover);
        co_return done;
    }
    // The only remaining alternative is DisconnectAction.
    const bool done = co_await disconnect(ownProfile.value_or(0));
    co_return done;
}

QCoro::Task<void> ProfileTakeoverSheet::runAction(Action action)
{
    // Guards against a second action starting before the rebuilt buttons have lost their handlers.
    if (m_busy)
        co_return;
    m_busy = action;
    render();
    // If the sheet is destroyed during the await, this guarded pointer turns null and nothing of
    // the sheet may be touched afterwards.
    const QPointer<ProfileTakeoverSheet> shown(this);
    bool done = false;
    std::exception_ptr failure;
    try {
        done = co_await callbackFor(action);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the sheet gone, a failure still propagates to the detached runner, but the busy reset
    // and the snack are skipped.
    if (!shown) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Busy is cleared and the buttons rebuilt before any rethrow, so a failed callback leaves the
    // sheet usable.
    m_busy.reset();
    render();
    if (failure)
        std::rethrow_exception(failure);
    // Success closes the sheet with connected. A false result keeps it open and replaces any
    // current snack with the error text.
    if (done) {
        close(ProfileTakeoverSheetResult::connected);
        co_return;
    }
    if (m_snacks) {
        m_snacks->hideCurrentSnackBar();
        m_snacks->showText(l10n().vpnProfileTakeoverError());
    }
}

void ProfileTakeoverSheet::close(ProfileTakeoverSheetResult result)
{
    // showProfileConnectedElsewhereSheet sets onClose; without it the create and cancel buttons do
    // nothing.
    if (onClose)
        onClose(result);
}

QCoro::Task<std::optional<ProfileTakeoverSheetResult>> showProfileConnectedElsewhereSheet(
    ConnectSurfaceHost host, ProfileTakeoverSheet::Disconnect disconnect,
    ProfileTakeoverSheet::TakeOver takeOver, ProfileTakeoverContext context)
{
    // Not mounted gives nullopt, the same result as a sheet dismissed without a choice.
    if (!host.isMounted())
        co_return std::nullopt;
    auto* sheet = new ProfileTakeoverSheet(std::move(context), std::move(takeOver),
                                           std::move(disconnect), *host.localization, host.snacks);
    const QPointer<OverlayHost> overlays = host.overlays;
    const QPointer<ProfileTakeoverSheet> shown(sheet);
    // The closure holds guarded pointers, so a close after the overlay host or the sheet is gone
    // does nothing.
    sheet->onClose = [overlays, shown](ProfileTakeoverSheetResult result) {
        if (overlays && shown)
            overlays->close(shown, resultVariant(result));
    };
    SheetOptions options;
    options.route = QStringLiteral("profile_connected_elsewhere");
    // The int is the one resultVariant produced. nullopt means the sheet closed without a result
    // and is passed on as nullopt.
    const std::optional<int> result = co_await host.overlays->showSheet<int>(sheet, options);
    if (!result)
        co_return std::nullopt;
    co_return static_cast<ProfileTakeoverSheetResult>(*result);
}

// --- Session limit reached ---

SessionLimitReachedSheet::SessionLimitReachedSheet(LocalizationHost& localization, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionLimitSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new ConnectSheetCard(this);
    layout->addWidget(card);
    QWidget* body = card->body();
    m_title = text(body, QStringLiteral("title"), TextStyle(T::textPrimary(this), 20, 700));
    m_body =
        text(body, QStringLiteral("body"), TextStyle(T::textSecondary(this), 14, 400, 0, 1.35));
    m_notNow = new KitSheetButton(QStringLiteral("notNow"), body);
    body->layout()->addWidget(m_title);
    body->layout()->addWidget(m_body);
    body->layout()->addWidget(m_notNow);
    bindLocalization(*this, localization);
}

// The button is reconfigured on each language change, which also installs its handler again.
void SessionLimitReachedSheet::retranslate(const AppLocalizations& l10n)
{
    m_title->setText(l10n.sessionLimitConnectedElsewhereTitle());
    m_body->setText(l10n.sessionLimitConnectedElsewhereBody());
    m_notNow->configure(
        l10n.notNow(),
        [this] {
            if (onClose)
                onClose();
        },
        textLook(this));
}

QCoro::Task<void> showSessionLimitReachedSheet(ConnectSurfaceHost host, VelmoSessionActionResult)
{
    if (!host.isMounted())
        co_return;
    // A named closure: g++ 12 destroys a temporary built inside an awaited call's arguments
    // twice, and the host's guarded pointers would lose a reference each time.
    const auto present = [host]() -> QCoro::Task<int> {
        auto* sheet = new SessionLimitReachedSheet(*host.localization);
        const QPointer<OverlayHost> overlays = host.overlays;
        const QPointer<SessionLimitReachedSheet> shown(sheet);
        sheet->onClose = [overlays, shown] {
            if (overlays && shown)
                overlays->close(shown);
        };
        SheetOptions options;
        options.route = QStringLiteral("session_limit_reached");
        // The sheet's result is not used; the task completes once the sheet closes.
        const std::optional<int> closed = co_await overlays->showSheet<int>(sheet, options);
        Q_UNUSED(closed);
        co_return 0;
    };
    // The whole presentation, including the wait until the sheet closes, is handed to the gate as
    // one task.
    co_await AdPromptGate::runBlocked(present);
}

// --- Catalog server removed ---

CatalogServerRemovedDialog::CatalogServerRemovedDialog(std::optional<QString> label,
                                                       LocalizationHost& localization,
                                                       QWidget* parent)
    : QWidget(parent), m_label(std::move(label))
{
    setObjectName(QStringLiteral("catalogServerRemovedDialog"));
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 22);
    layout->setSpacing(12);
    layout->addWidget(new SvgPicture(sleepyMascot(), 88, this), 0, Qt::AlignHCenter);
    m_title = text(this, QStringLiteral("title"), TextStyle(kOnYellow, 18, 800), true);
    m_body = text(this, QStringLiteral("body"),
                  TextStyle(colourAt(kOnYellow, 80), 14, 400, 0, 1.35), true);
    m_thanks = text(this, QStringLiteral("thanks"), TextStyle(kOnYellow, 14, 700), true);
    m_gotIt = new KitSheetButton(QStringLiteral("gotIt"), this);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    layout->addWidget(m_thanks);
    layout->addSpacing(4);
    layout->addWidget(m_gotIt);
    bindLocalization(*this, localization);
}

QString CatalogServerRemovedDialog::title(const AppLocalizations& l10n,
                                          const std::optional<QString>& label)
{
    // A missing label and a blank one both give the unnamed title; the named title gets the
    // trimmed label.
    const QString trimmed = label.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? l10n.catalogRemovedTitle() : l10n.catalogRemovedTitleNamed(trimmed);
}

void CatalogServerRemovedDialog::retranslate(const AppLocalizations& l10n)
{
    m_title->setText(title(l10n, m_label));
    m_body->setText(l10n.catalogRemovedBody());
    m_thanks->setText(l10n.catalogRemovedThanks());
    m_gotIt->configure(
        l10n.catalogRemovedGotIt(),
        [this] {
            if (onClose)
                onClose();
        },
        filledLook(kOnYellow, Qt::white));
}

namespace {

// A dialog of fixed width is as tall as its wrapped texts need.
QSize fixedWidthHint(const QWidget& dialog)
{
    // Before the first layout the width is 0, so the minimum width stands in (340 after
    // setFixedWidth). The height then comes from the layout's wrapped texts at that width.
    const int width = dialog.width() > 0 ? dialog.width() : dialog.minimumWidth();
    return {width, dialog.layout()->heightForWidth(width)};
}

} // namespace

QSize CatalogServerRemovedDialog::sizeHint() const
{
    return fixedWidthHint(*this);
}

void CatalogServerRemovedDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Solid yellow with no outline; the dialog's texts and button use the on-yellow colour to stay
    // readable on it.
    painter.setBrush(T::yellowAccent);
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

QCoro::Task<void> showCatalogServerRemovedDialog(ConnectSurfaceHost host,
                                                 std::optional<QString> serverLabel)
{
    if (!host.isMounted())
        co_return;
    auto* dialog = new CatalogServerRemovedDialog(std::move(serverLabel), *host.localization);
    const QPointer<OverlayHost> overlays = host.overlays;
    const QPointer<CatalogServerRemovedDialog> shown(dialog);
    dialog->onClose = [overlays, shown] {
        if (overlays && shown)
            overlays->close(shown);
    };
    OverlayOptions options;
    options.route = QStringLiteral("catalog_server_removed");
    const QVariant closed = co_await overlays->open(dialog, options);
    Q_UNUSED(closed);
}

namespace {

// g_bound makes bind a one-time step, and g_presenting lets only one removed-server notice run at
// a time.
bool g_bound = false;
bool g_presenting = false;

} // namespace

std::function<ConnectSurfaceHost()> CatalogServerRemovedUiBinder::hostSource;
std::function<QCoro::Task<void>(std::chrono::milliseconds)> CatalogServerRemovedUiBinder::sleep;
CatalogServerRemovedTimings CatalogServerRemovedUiBinder::timings;

void CatalogServerRemovedUiBinder::bind()
{
    if (g_bound)
        return;
    g_bound = true;
    // The notifier ignores its first argument and starts each notice detached, so the API service
    // never waits on the UI.
    CatalogFeedbackApiService::serverRemovedNotifier =
        [](const QString&, const std::optional<QString>& serverLabel) {
            startDetached(present(serverLabel), QStringLiteral("catalog server removed notice"));
        };
}

bool CatalogServerRemovedUiBinder::isBound()
{
    return g_bound;
}

bool CatalogServerRemovedUiBinder::isPresenting()
{
    return g_presenting;
}

QCoro::Task<void> CatalogServerRemovedUiBinder::present(std::optional<QString> serverLabel)
{
    if (g_presenting)
        co_return;
    // sleep can be replaced so tests can skip the real delay.
    if (sleep)
        co_await sleep(timings.settleDelay);
    else
        co_await QCoro::sleepFor(timings.settleDelay);
    // Checked again after the delay, because several notices can be sleeping at once. The first to
    // wake sets the flag and the rest return.
    if (g_presenting)
        co_return;
    g_presenting = true;
    // The gate is raised for the dialog's lifetime. It is lowered on every exit path, a throw
    // included, before the failure is rethrown.
    AdPromptGate::raise();
    // Cleared up front, so the notice now showing counts as delivered.
    CatalogFeedbackApiService::serverRemovedNoticePending = false;
    // hostSource lets tests supply a host; otherwise the root host is used.
    const ConnectSurfaceHost host = hostSource ? hostSource() : ConnectSurfaceHost::root();
    if (host.snacks) {
        // Queued and current snack bars are removed so none shows over the notice.
        host.snacks->clearSnackBars();
        host.snacks->hideCurrentSnackBar();
    }
    std::exception_ptr failure;
    try {
        co_await showCatalogServerRemovedDialog(host, serverLabel);
    } catch (...) {
        failure = std::current_exception();
    }
    AdPromptGate::lower();
    g_presenting = false;
    // A request dropped while this notice was up set the flag again; nothing will clear it.
    CatalogFeedbackApiService::serverRemovedNoticePending = false;
    if (failure)
        std::rethrow_exception(failure);
}

void CatalogServerRemovedUiBinder::resetForTests()
{
    // Returns every static to its initial state, so bind installs the notifier again on its next
    // call.
    g_bound = false;
    g_presenting = false;
    hostSource = nullptr;
    sleep = nullptr;
    timings = {};
}

// --- VPN connection failed ---

VpnConnectionFailedDialogView::VpnConnectionFailedDialogView(const QString& title,
                                                             const QString& message,
                                                             const QString& okLabel,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vpnConnectionFailedDialog"));
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 22);
    layout->setSpacing(12);
    auto* well = new QWidget(this);
    well->setObjectName(QStringLiteral("iconWell"));
    well->setFixedSize(52, 52);
    auto* wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    wellLayout->addWidget(new KitIcon(wifiOffIcon(), 26, kDanger, well), 0, Qt::AlignCenter);
    layout->addWidget(well, 0, Qt::AlignHCenter);
    auto* titleText =
        text(this, QStringLiteral("title"), TextStyle(T::textPrimary(this), 20, 700), true);
    titleText->setText(title);
    auto* messageText = text(this, QStringLiteral("message"),
                             TextStyle(T::textSecondary(this), 14, 400, 0, 1.35), true);
    messageText->setText(message);
    auto* ok = new KitSheetButton(QStringLiteral("ok"), this);
    ok->configure(
        okLabel,
        [this] {
            if (onClose)
                onClose();
        },
        filledLook(T::yellowAccent, kOnYellow));
    layout->addWidget(titleText);
    layout->addWidget(messageText);
    layout->addSpacing(4);
    layout->addWidget(ok);
}

QSize VpnConnectionFailedDialogView::sizeHint() const
{
    return fixedWidthHint(*this);
}

void VpnConnectionFailedDialogView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colourAt(T::textTertiary(this), 18), 1));
    painter.setBrush(T::surfaceFor(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The well is found by object name at paint time. Its tinted rounded square is painted by the
    // dialog, behind the icon, rather than by the well.
    if (const auto* well = findChild<QWidget*>(QStringLiteral("iconWell"))) {
        painter.setPen(QPen(colourAt(kDanger, 28), 1));
        painter.setBrush(colourAt(kDanger, 16));
        painter.drawRoundedRect(QRectF(well->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
}

namespace {

bool g_failedOpen = false;
std::optional<qint64> g_failedShownAt;
// Null means the system clock; setClock replaces it.
const Clock* g_failedClock = nullptr;

const Clock& failedClock()
{
    return g_failedClock ? *g_failedClock : Clock::system();
}

} // namespace

QCoro::Task<void> VpnConnectionFailedDialog::show(QString message, QString title)
{
    co_await show(ConnectSurfaceHost::root(), std::move(message), std::move(title));
}

QCoro::Task<void> VpnConnectionFailedDialog::show(ConnectSurfaceHost host, QString message,
                                                  QString title)
{
    // Three gates, in order, each return without showing: a dialog already open, one shown within
    // the last window, or no mounted host.
    if (g_failedOpen)
        co_return;
    const qint64 now = failedClock().monotonicMs();
    // If window were 5000 ms, a dialog shown at 10000 would drop a call at 13000 (3000 < 5000) and
    // allow one at 15000.
    if (g_failedShownAt && now - *g_failedShownAt < window.count())
        co_return;
    if (!host.isMounted())
        co_return;
    g_failedOpen = true;
    // The shown time is recorded before the dialog opens, so the window counts from opening, not
    // from closing.
    g_failedShownAt = now;
    std::exception_ptr failure;
    try {
        auto* dialog =
            new VpnConnectionFailedDialogView(title, message, host.localization->l10n().ok());
        const QPointer<OverlayHost> overlays = host.overlays;
        const QPointer<VpnConnectionFailedDialogView> shown(dialog);
        dialog->onClose = [overlays, shown] {
            if (overlays && shown)
                overlays->close(shown);
        };
        OverlayOptions options;
        options.route = QStringLiteral("vpn_connection_failed");
        const QVariant closed = co_await overlays->open(dialog, options);
        Q_UNUSED(closed);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on both success and failure, so a throwing overlay does not block every later
    // dialog.
    g_failedOpen = false;
    if (failure)
        std::rethrow_exception(failure);
}

bool VpnConnectionFailedDialog::isOpen()
{
    return g_failedOpen;
}

void VpnConnectionFailedDialog::setClock(const Clock* clock)
{
    g_failedClock = clock;
}

void VpnConnectionFailedDialog::resetForTests()
{
    g_failedOpen = false;
    g_failedShownAt.reset();
    g_failedClock = nullptr;
}

// --- The failure handler's presenter ---

RootVpnAuthFailurePresenter::RootVpnAuthFailurePresenter(ConnectSurfaceHost host)
    : m_host(std::move(host))
{
}

bool RootVpnAuthFailurePresenter::isMounted() const
{
    return m_host.isMounted();
}

const AppLocalizations& RootVpnAuthFailurePresenter::localizations() const
{
    // Reads through the host's localization pointer, which ConnectSurfaceHost::root sets only when
    // a navigator, its current widget and an app context exist.
    return m_host.localization->l10n();
}

void RootVpnAuthFailurePresenter::showSnackBar(const QString& message)
{
    // Without a snack host the message is dropped.
    if (m_host.snacks)
        m_host.snacks->showText(message);
}

QCoro::Task<std::optional<ProfileTakeoverSheetResult>>
RootVpnAuthFailurePresenter::showProfileConnectedElsewhereSheet(ProfileTakeoverContext context,
                                                                TakeOver takeOver,
                                                                Disconnect disconnect)
{
    // Qualified so that it calls the free function rather than this member of the same name.
    auto result = co_await velmo::showProfileConnectedElsewhereSheet(
        m_host, std::move(disconnect), std::move(takeOver), std::move(context));
    co_return result;
}

QCoro::Task<void> RootVpnAuthFailurePresenter::pushNamedRoute(QString name)
{
    // Without a navigator nothing is pushed, and the task still completes.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->pushNamed(name);
    co_return;
}

} // namespace velmo
