/*
 * Provides the adapter block of the troubleshooting section, plus the two coroutines that its
 * buttons run. Applying the block only sets texts, icons and the two callbacks, which the screen
 * supplies. The status check starts the service if needed, asks for the driver status and shows it
 * as marked lines. The reinstall runs check, confirm, a non-dismissible progress dialog, the
 * reinstall, closing that dialog, then a result message. Both treat a null service as unsupported,
 * check the caller's mounted callback and the host after each await before showing anything, and
 * turn exceptions into a user-facing error dialog.
 */
#include "ui/screens/vpn_status/vpn_status_tap_section.h"

#include "core/error_handling/error_catalog.h"
#include "core/error_handling/error_handler.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "ui/navigation/overlay_host.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_rows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QString kYes = QStringLiteral("✅ ");
const QString kNo = QStringLiteral("❌ ");

// For example, line("A", true, "B") gives "A: " followed by kYes and then "B"; a false flag uses
// kNo.
QString line(const QString& label, bool good, const QString& value)
{
    return label + QStringLiteral(": ") + (good ? kYes : kNo) + value;
}

// The DCO line is always marked negative with not-available text. The error line appears only when
// the status carries an error, after an 8 px gap.
QCoro::Task<void> showStatusDialog(ConnectSurfaceHost host, DriverStatus status)
{
    const AppLocalizations& l10n = host.localization->l10n();
    TapAdapterDialogView::Config config;
    config.name = QString::fromLatin1(VpnStatusTapSection::statusRoute);
    config.title = l10n.tapDriverStatus();
    config.body = {
        vpnStatusDialogText(QStringLiteral("tapLine"),
                            line(l10n.tapAdapter(), status.hasTapAdapter,
                                 status.hasTapAdapter ? l10n.installed() : l10n.notFound())),
        vpnStatusDialogText(QStringLiteral("openVpnLine"),
                            line(l10n.openVpnBinary(), status.hasOpenVpn,
                                 status.hasOpenVpn ? l10n.availableStatus() : l10n.notFound())),
        vpnStatusDialogText(QStringLiteral("dcoLine"),
                            line(l10n.dcoAdapter(), false, l10n.notAvailable()))};
    auto* gap = new QWidget;
    gap->setFixedHeight(8);
    config.body << gap;
    if (status.error)
        config.body << vpnStatusDialogText(QStringLiteral("errorLine"),
                                           l10n.errorWithMessage(*status.error));
    config.body << vpnStatusDialogText(QStringLiteral("fullyInstalledLine"),
                                       line(l10n.fullyInstalled(), status.isFullyInstalled,
                                            status.isFullyInstalled ? l10n.yes() : l10n.no()));
    config.buttons = {{QStringLiteral("ok"), l10n.ok()}};
    co_await openVpnStatusDialog(host, new TapAdapterDialogView(config));
}

// The exception goes through the error handler with the given context, and the converted error is
// formatted for the user as the dialog text.
QCoro::Task<void> showFailure(ConnectSurfaceHost host, std::exception_ptr failure, QString context,
                              QString title)
{
    const auto converted = ErrorHandler::handleException(failure, context);
    co_await showVpnStatusMessageDialog(host, QString::fromLatin1(VpnStatusTapSection::errorRoute),
                                        std::move(title), ErrorCatalog::formatForUser(*converted));
}

// Before the section was first opened there is no service of the screen's own.
QCoro::Task<void> showUnsupported(ConnectSurfaceHost host, std::function<bool()> mounted,
                                  QString (AppLocalizations::*text)() const)
{
    // Nothing is shown once either the screen or the host is gone. The caller picks the message
    // through the member-function pointer.
    if (!mounted() || !host.isMounted())
        co_return;
    const AppLocalizations& l10n = host.localization->l10n();
    co_await showVpnStatusMessageDialog(host, QString::fromLatin1(VpnStatusTapSection::errorRoute),
                                        l10n.unsupported(), (l10n.*text)());
}

// Initializes only when the service is not already initialized, so repeated checks reuse a started
// service.
QCoro::Task<void> ensureStarted(TapAdapterService& service)
{
    if (service.metadata()->state != ServiceState::initialized)
        co_await service.initialize();
}

} // namespace

// Buttons start with empty configs; their labels, icons and callbacks arrive with apply.
VpnStatusTapSection::VpnStatusTapSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vpnStatusTapBlock"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_header = new SettingsCardHeader({vpnStatusIcon("ethernet")});
    layout->addWidget(m_header);
    m_description = new KitText;
    m_description->setStyle(TextStyle(T::textSecondary(this), 12));
    layout->addWidget(m_description);
    m_check = new SettingsOutlinedButton({});
    m_check->setObjectName(QStringLiteral("checkAdapterButton"));
    layout->addWidget(m_check);
    m_reinstall = new SettingsDestructiveButton({});
    m_reinstall->setObjectName(QStringLiteral("reinstallAdapterButton"));
    layout->addWidget(m_reinstall);
}

// Each apply replaces both callbacks with the ones in the config.
void VpnStatusTapSection::apply(Config config, const AppLocalizations& l10n)
{
    m_header->apply({vpnStatusIcon("ethernet"), l10n.tapAdapterManagement()});
    m_description->setText(l10n.tapAdapterManagementDescription());
    m_check->apply({l10n.checkAdapterStatus(), vpnStatusIcon("health"), std::move(config.onCheck)});
    m_reinstall->apply(
        {l10n.reinstallAdapter(), vpnStatusIcon("refresh"), std::move(config.onReinstall)});
}

// The exception is captured and handled after the catch block because co_await is not allowed
// inside a catch handler. status is set whenever no failure was caught.
QCoro::Task<void>
VpnStatusTapSection::checkTapDriverStatus(ConnectSurfaceHost host,
                                          std::shared_ptr<TapAdapterService> service,
                                          std::function<bool()> mounted)
{
    if (!service) {
        co_await showUnsupported(host, std::move(mounted),
                                 &AppLocalizations::tapDriverStatusWindowsOnly);
        co_return;
    }
    std::exception_ptr failure;
    std::optional<DriverStatus> status;
    try {
        co_await ensureStarted(*service);
        status = co_await service->checkDriverStatus();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!mounted() || !host.isMounted())
        co_return;
    if (failure) {
        co_await showFailure(host, failure, QStringLiteral("Driver Status Check"),
                             host.localization->l10n().driverStatusCheckFailed());
        co_return;
    }
    co_await showStatusDialog(host, *status);
}

QCoro::Task<void>
VpnStatusTapSection::reinstallTapAdapter(ConnectSurfaceHost host,
                                         std::shared_ptr<TapAdapterService> service,
                                         std::function<bool()> mounted)
{
    if (!service) {
        co_await showUnsupported(host, std::move(mounted),
                                 &AppLocalizations::tapAdapterManagementWindowsOnly);
        co_return;
    }
    // overlays and progress are QPointers, so the close below touches the host and the view only
    // if both still exist.
    const QPointer<OverlayHost> overlays = host.overlays;
    QPointer<TapAdapterDialogView> progress;
    std::exception_ptr failure;
    std::optional<TapResult> result;
    try {
        co_await ensureStarted(*service);
        const DriverStatus status = co_await service->checkDriverStatus();
        // The screen may have closed during the status check; no confirmation is offered then.
        if (!mounted() || !host.isMounted())
            co_return;
        const bool present = status.hasTapAdapter;
        const AppLocalizations& l10n = host.localization->l10n();
        TapAdapterDialogView::Config confirm;
        confirm.name = QString::fromLatin1(confirmRoute);
        confirm.title = present ? l10n.reinstallTapAdapter() : l10n.installTapAdapter();
        confirm.body = {vpnStatusDialogText(QStringLiteral("message"),
                                            present ? l10n.reinstallTapAdapterConfirm()
                                                    : l10n.installTapAdapterConfirm())};
        confirm.buttons = {
            {QStringLiteral("cancel"), l10n.cancel()},
            {QStringLiteral("confirm"), present ? l10n.reinstall() : l10n.install(), false, true}};
        const QString chosen =
            co_await openVpnStatusDialog(host, new TapAdapterDialogView(confirm));
        // An empty result (barrier dismissal or no place to show) or cancel ends the operation
        // without reinstalling.
        if (chosen != QLatin1String("confirm") || !mounted() || !overlays)
            co_return;

        TapAdapterDialogView::Config busy;
        busy.name = QString::fromLatin1(progressRoute);
        busy.title = present ? l10n.reinstallingTapAdapter() : l10n.installingTapAdapter();
        busy.body = {tapDialogSpinnerRow()};
        auto* progressView = new TapAdapterDialogView(busy);
        progress = progressView;
        OverlayOptions options;
        options.barrierDismissible = false;
        options.route = busy.name;
        // Opened detached so the reinstall runs while the dialog shows; it cannot be dismissed by
        // the barrier and must be closed below.
        startDetached(overlays->open(progressView, options),
                      QStringLiteral("VpnStatusTapSection.progress"));

        result = co_await service->reinstallDriver();
    } catch (...) {
        failure = std::current_exception();
    }
    // Left open, the progress dialog would block the whole window, screen or no screen.
    if (overlays && progress)
        overlays->close(progress);
    // The progress dialog was closed above before this check, so it never stays open when the
    // screen is gone.
    if (!mounted() || !host.isMounted())
        co_return;
    const AppLocalizations& l10n = host.localization->l10n();
    if (failure) {
        co_await showFailure(host, failure, QStringLiteral("TAP Adapter Operation"),
                             l10n.tapAdapterOperationFailed());
        co_return;
    }
    // result is set whenever no failure was caught; its success flag picks the title and its
    // message is the text.
    co_await showVpnStatusMessageDialog(host, QString::fromLatin1(resultRoute),
                                        result->success ? l10n.success() : l10n.failed(),
                                        result->message);
}

} // namespace velmo
